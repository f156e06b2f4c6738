// Lists, menus and the Yes/No box driven by key scripts on the headless screen.

#include <gtest/gtest.h>

#include <string>

#include "box_fixture.h"
#include "ui/list.h"
#include "ui/menu.h"

namespace {

class ListTest : public BoxTest {
  protected:
    // A portal of `lines` lines for a list, current.
    int list_portal(int lines, int columns = 20) {
        // The outer size is two larger than the text area in both directions to make room for the
        // frame. With the corner at 2, 2 the text starts at row 3, column 3.
        int p = ptl_create(2, 2, lines + 2, columns + 2, lines, columns, true, nullptr,
                           UI_ATTR_NORMAL, PTL_FRAME_SINGLE, UI_ATTR_NORMAL, false, false);
        ptl_select(p);
        return p;
    }
    // Lists live in shared state, so items left by a test are dropped here before the base class
    // cleans up.
    void TearDown() override {
        lst_reset();
        BoxTest::TearDown();
    }
};

TEST_F(ListTest, TypeAheadMovesTheBarAndAMissLeavesIt) {
    start_screen("\"c\"\n\"X\"\nEnter\n");
    list_portal(5);
    for (const char* t : {"A:", "B:", "C:"}) lst_add(t, nullptr);
    ListItem* current = nullptr;
    int bar = 0, offset = 0;
    testing::internal::CaptureStdout();
    // "c" finds "C:" whatever the case and moves the bar to the third line, index 2. "X" matches
    // no item, so the bar stays and Enter takes "C:".
    EXPECT_EQ(lst_select(0x11, &offset, &current, nullptr, &bar), LST_END_ENTER);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a");  // the miss beeps, once
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->text, "C:");
    EXPECT_EQ(bar, 2);
}

TEST_F(ListTest, TypeAheadBuildsAPrefixAndBackspaceShortensIt) {
    start_screen("\"ne\"\n\"t\"\nBackspace\nBackspace\n\"o\"\nEnter\n");
    list_portal(5);
    for (const char* t : {"NAME", "NEW", "NET", "NOTE"}) lst_add(t, nullptr);
    ListItem* current = nullptr;
    int bar = 0, offset = 0;
    // "ne" stops at NEW and the added "t" moves on to NET. Two Backspaces cut the prefix to "n",
    // and "o" makes it "no", which finds NOTE. Without the shortening, "neto" would match nothing
    // and the bar would stay on NET.
    lst_select(0x11, &offset, &current, nullptr, &bar);
    EXPECT_EQ(current->text, "NOTE");
}

TEST_F(ListTest, PagingAndTheEndsOfTheList) {
    // With 30 items on 5 lines, PgDn moves by 5: five presses reach 25 and the sixth stops at the
    // last item, 29, instead of passing it. PgUp from there gives 24, and Up arrow on the first
    // item stays at 0.
    struct Case {
        const char* keys;
        int index;
    } cases[] = {
        {"PgDn\n", 5},
        {"PgDn\nPgDn\nPgDn\nPgDn\nPgDn\nPgDn\n", 29},
        {"Ctrl PgDn\n", 29},
        {"Ctrl PgDn\nPgUp\n", 24},
        {"Down arrow\nDown arrow\nUp arrow\n", 1},
        {"Up arrow\n", 0},
    };
    for (const Case& c : cases) {
        start_screen(std::string(c.keys) + "Enter\n");
        list_portal(5);
        // Exactly large enough for "Item 29": seven characters and the terminating zero.
        char text[8];
        for (int i = 0; i < 30; ++i) {
            std::snprintf(text, sizeof text, "Item %02d", i);
            lst_add(text, nullptr);
        }
        ListItem* current = nullptr;
        int bar = 0, offset = 0;
        EXPECT_EQ(lst_select(0x11, &offset, &current, nullptr, &bar), LST_END_ENTER) << c.keys;
        std::snprintf(text, sizeof text, "Item %02d", c.index);
        EXPECT_EQ(current->text, text) << c.keys;
        // bar counts lines within the portal, not items, so it stays below 5 even when item 29 is
        // current.
        EXPECT_LT(bar, 5);
        // The bar's line shows the current item.
        EXPECT_NE(screen_rect(3 + bar, 3, 1, 20).find(text), std::string::npos) << c.keys;
        // Without this the next case would add its 30 items to the ones already there.
        lst_reset();
    }
}

TEST_F(ListTest, EndingKeysNeedTheirFlagsAndMarksToggle) {
    start_screen("Enter\nF5\nDown arrow\nF5\nF7\nF5\nF2\n");
    list_portal(5);
    for (const char* t : {"one", "two", "three"}) lst_add(t, nullptr);
    ListItem* current = nullptr;
    int bar = 0, offset = 0;
    // Without 0x10 Enter does nothing; F7 clears the marks before the last F5.
    EXPECT_EQ(lst_select(0x200 | 0x20, &offset, &current, nullptr, &bar), LST_END_F2);
    // F5 marks "one" and then "two", F7 clears both, and the last F5 marks "two" again, where the
    // bar still is. So the first item ends unmarked and the second marked.
    EXPECT_EQ(lst_first()->flags & LST_MARKED, 0);
    EXPECT_EQ(lst_first()->next->flags & LST_MARKED, LST_MARKED);
}

TEST_F(ListTest, ContextStackOfEleven) {
    start_screen("Enter\nEnter\n");  // the error screens wait for a key
    // A push or pop answers 1 on success and 0 when refused. One push too many and one pop too
    // many each raise an error screen, which is why the script has two Enters.
    for (int i = 0; i < LST_STACK_SIZE; ++i) EXPECT_EQ(lst_push(), 1);
    EXPECT_EQ(lst_push(), 0);
    for (int i = 0; i < LST_STACK_SIZE; ++i) EXPECT_EQ(lst_pop(), 1);
    EXPECT_EQ(lst_pop(), 0);
}

TEST_F(ListTest, MenuEnterAnswersTheValueAndEscMinusOne) {
    // The values 3 and 7 differ from the positions 0 and 1, so an answer that was merely the index
    // would fail.
    struct Case {
        const char* keys;
        int answer;
    } cases[] = {{"Enter\n", 3}, {"Down arrow\nEnter\n", 7}, {"Esc\n", MENU_ESC}};
    for (const Case& c : cases) {
        start_screen(c.keys);
        menu_add(msg_library(14), 3);
        menu_add(msg_library(9), 7);
        EXPECT_EQ(menu_run(msg_library(12), 0, 0, nullptr), c.answer) << c.keys;
        // The items stay in the current list after menu_run; emptying it lets the next case start
        // with just its own two.
        lst_free();
    }
}

TEST_F(ListTest, MenuShowsItsItemsInADoubleFrameAndGoes) {
    start_screen("F10\nEnter\n");
    capture_on_f10();
    // Kept for the last check: the menu must put back what it covered.
    std::string before = screen_rect(0, 0, 25, 80);
    menu_add(msg_library(14), 1);
    menu_add(msg_library(9), 0);
    menu_run(msg_library(12), 0, 0, nullptr);
    ASSERT_EQ(waiting_screens().size(), 1u);
    // Searches the screen captured by F10, since the live one no longer shows the menu once
    // menu_run has returned.
    std::string shown = screen_rect(waiting_screens()[0], 0, 0, 25, 80);
    EXPECT_NE(shown.find("║ Yes"), std::string::npos) << shown;
    EXPECT_NE(shown.find("║ No"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Message"), std::string::npos) << shown;
    EXPECT_EQ(screen_rect(0, 0, 25, 80), before);
    lst_free();
}

TEST_F(ListTest, MenuActionKeepsTheMenuOpenWhileItAnswersMinusOne) {
    start_screen("Enter\nDown arrow\nEnter\n");
    menu_add(msg_library(14), 1);
    menu_add(msg_library(9), 2);
    int calls = 0;
    // The lambda captures nothing, so the counter reaches it through the argument pointer. It
    // answers -1 for value 1, which keeps the menu open, and 0 for value 2, which lets it close.
    auto action = [](int value, void* argument) {
        ++*static_cast<int*>(argument);
        return value == 1 ? -1 : 0;
    };
    // The result is the chosen item's value, 2, and not the 0 that the action answered.
    EXPECT_EQ(menu_run(-1, 0, 0, nullptr, action, &calls), 2);
    EXPECT_EQ(calls, 2);
    lst_free();
}

TEST_F(ListTest, YesNoDefaultAndEsc) {
    // The default only decides where the bar starts: Enter alone confirms it, and Up arrow from No
    // reaches Yes. Esc answers MENU_ESC even when Yes is the default.
    struct Case {
        int default_yes;
        const char* keys;
        int answer;
    } cases[] = {
        {1, "Enter\n", 1},
        {0, "Enter\n", 0},
        {0, "Up arrow\nEnter\n", 1},
        {1, "Esc\n", MENU_ESC},
    };
    for (const Case& c : cases) {
        start_screen(c.keys);
        EXPECT_EQ(ui_yes_no(msg_library(81), 0, 0, c.default_yes), c.answer) << c.keys;
        // The box must leave no context on the stack and no items in the list, whichever way it
        // was closed.
        EXPECT_EQ(lst_state().depth, 0);
        EXPECT_EQ(lst_first(), nullptr);
    }
}

}  // namespace
