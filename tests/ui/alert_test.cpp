/*
 * Checks alert boxes, the please-wait box and the notice box by what they put on a headless screen
 * of 25 x 80 cells. A key script drives a box that waits: "F10" runs a hot key that stores the
 * screen while the box is open, and "Enter" then answers the box. The stored screen is compared as
 * rectangles of text, and the live screen shows whether the box is gone again. The layout tests
 * call the line-breaking functions directly and compare lines, widths and costs.
 */
#include "ui/alert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "box_fixture.h"
#include "platform/base/exit.h"

namespace {

// Boxes are centred in the rows between the reserves: 25 - 1 - 3 = 21 rows, numbered 1 to 21. The
// box positions expected in these tests depend on that, so changing the reserves moves them.
class AlertTest : public BoxTest {
  protected:
    void SetUp() override {
        BoxTest::SetUp();
        ptl_set_reserves(1, 3);  // the installer's title bar, key-help area and legend line
    }
    // Starts over with a new key script. The reserves are set after the screen start, as in SetUp.
    // The capture hook empties the list of stored screens, so a test counts them from zero after
    // every restart.
    void restart(const std::string& script) {
        start_screen(script);
        ptl_set_reserves(1, 3);
        capture_on_f10();
    }
};

TEST_F(AlertTest, AShortWaitingAlertIsAsWideAsThePressAKeyLineAndCentred) {
    restart("F10\nEnter\n");
    ScreenGrid before = screen_grid();
    EXPECT_EQ(ui_alert(-1, true, 0, 0, 2, msg_library(81)), -1);
    ASSERT_EQ(waiting_screens().size(), 1u);
    const ScreenGrid& shown = waiting_screens()[0];
    // Four rows within rows 1 to 21 start at 1 + (21 - 4) / 2 = 9, rounded down. The press-a-key
    // line has 25 characters; a blank and a frame column on either side make 29, which starts at
    // (80 - 29) / 2 = 25.
    EXPECT_EQ(screen_rect(shown, 9, 25, 4, 29),
              "┌───────────────────────────┐\n"
              "│    Keep your changes?     │\n"
              "│ Press any key to continue │\n"
              "└───────────────────────────┘\n");
    // Palette 2, attribute 2 for the frame and the whole text area.
    EXPECT_EQ(attribute_at(shown, 9, 25), 0x20);
    EXPECT_EQ(attribute_at(shown, 10, 26), 0x20);
    // Column 52 is the blank just inside the right frame, so the colour has to cover the padding
    // as well as the letters.
    EXPECT_EQ(attribute_at(shown, 11, 52), 0x20);
    EXPECT_EQ(screen_rect(before, 0, 0, 25, 80), screen_rect(0, 0, 25, 80));  // gone again
    EXPECT_EQ(ptl_current(), -1);
    EXPECT_EQ(pal_current(), 0);
}

TEST_F(AlertTest, AnAlertLeftOpenStaysUntilClosed) {
    int under = ptl_create(3, 5, 8, 30, 6, 28, true, "Under", 2, 1, 1, false, false);
    ptl_select(under);
    ptl_refresh();
    ScreenGrid before = screen_grid();
    // Without the wait the call returns the box's portal and leaves it current, and the box stays
    // until the caller passes that number to ui_alert_close.
    int box = ui_alert(msg_library(12), false, 0, 0, 2, msg_library(10), "ABCDE");
    ASSERT_GE(box, 0);
    EXPECT_EQ(ptl_current(), box);
    // The text has 72 characters and costs 72 x 1 x 1 = 72 on one line. Two lines would need a
    // width of at least 36 and cost 36 x 2 x 2 = 144, so it is not broken.
    EXPECT_EQ(screen_rect(9, 2, 5, 76),
              "┌──────────────────────────────────────────────────────────────────────────┐\n"
              "│                                 Message                                  │\n"
              "├──────────────────────────────────────────────────────────────────────────┤\n"
              "│ The screen definition file for the machine type \"ABCDE\" cannot be found. │\n"
              "└──────────────────────────────────────────────────────────────────────────┘\n");
    // The portal under it was drawn inactive.
    EXPECT_EQ(screen_grid().cells[3 * 80 + 5].attribute, scr_attr(0));
    ui_alert_close(box);
    EXPECT_EQ(ptl_current(), under);
    EXPECT_EQ(screen_rect(before, 0, 0, 25, 80), screen_rect(0, 0, 25, 80));
    // The rectangles hold characters without their colours, so the frame corner is compared
    // separately to see that the portal is drawn as active again.
    EXPECT_EQ(screen_grid().cells[3 * 80 + 5].attribute, before.cells[3 * 80 + 5].attribute);
    ui_alert_close(-1);  // ignored
}

// The cheapest layout by its own definition, found the long way: every width from the widest
// layout's own width down.
int cheapest_width(const char* text, int widest, int max_lines, int narrowest) {
    // The widest layout is kept as the first candidate before the loop, because laying the text
    // out again at its own width can break it differently: in the tie case below, width 10 gives
    // two lines of 9, but width 9 gives three lines of 4.
    AlertLayout first = ui_alert_layout_at(text, widest);
    int best = first.cost, best_width = first.width;
    for (int w = first.width; w >= narrowest; --w) {
        AlertLayout l = ui_alert_layout_at(text, w);
        // Narrower widths need at least as many lines, so the first one over the limit ends the
        // search.
        if (static_cast<int>(l.lines.size()) > max_lines) break;
        // The strict comparison leaves a tie with the wider layout, which was met first.
        if (l.cost < best) best = l.cost, best_width = l.width;
    }
    return best_width;
}

TEST_F(AlertTest, TheLayoutSearchPicksTheCheapestWidth) {
    std::string text;
    const char* words[] = {"disk", "network", "a", "configuration", "is", "the", "driver"};
    for (int i = 0; static_cast<int>(text.size()) < 300; ++i)
        text += std::string(words[i % 7]) + " ";
    // The cut to 300 characters may fall inside a word; the layout just sees a shorter last word.
    text.resize(300);
    text += "\n";
    AlertLayout best = ui_alert_layout(text.c_str(), 75, 18, 25);
    int h = static_cast<int>(best.lines.size());
    // The longest word has 13 letters and the narrowest width is 25, so no word is cut and the
    // cost is the plain product.
    EXPECT_EQ(best.cost, best.width * h * h);
    EXPECT_EQ(best.width, cheapest_width(text.c_str(), 75, 18, 25));
    // Narrower than the widest, and every line within it.
    EXPECT_LT(best.width, 75);
    for (const std::string& line : best.lines) EXPECT_LE(static_cast<int>(line.size()), best.width);
    // The rule itself on a small case: 12 x 1 x 1 = 12 beats 6 x 2 x 2 = 24.
    AlertLayout small = ui_alert_layout("hello world!\n", 75, 18, 1);
    EXPECT_EQ(small.width, 12);
    EXPECT_EQ(small.lines.size(), 1u);
    // A tie goes to the widest: two lines of 9 (cost 9 x 2 x 2 = 36) laid out at 10, three of 4
    // (4 x 3 x 3 = 36) at every width from 9 down to 4.
    AlertLayout tie = ui_alert_layout("aaaa bbbb cccc\n", 10, 18, 1);
    EXPECT_EQ(tie.width, 9);
    EXPECT_EQ(tie.lines.size(), 2u);
    EXPECT_EQ(tie.cost, 36);
}

TEST_F(AlertTest, AWordThatMustBeCutPaysTwoHundredMore) {
    std::string word(100, 'x');
    AlertLayout l = ui_alert_layout_at((word + "\n").c_str(), 75);
    ASSERT_EQ(l.lines.size(), 2u);
    EXPECT_EQ(l.lines[0].size(), 75u);
    // The word breaks into 75 + 25 characters. The two lines cost 75 x 2 x 2 = 300, and the one
    // forced cut adds ALERT_FORCED_COST.
    EXPECT_EQ(l.cost, 75 * 2 * 2 + ALERT_FORCED_COST);
    AlertLayout plain = ui_alert_layout_at("short words only\n", 75);
    EXPECT_EQ(plain.cost, 16);
}

TEST_F(AlertTest, ATextTooLongEvenAtTheWidestIsCutWithAMark) {
    std::string text;
    // This makes 2000 characters, while 18 lines of 75 hold at most 1350, so no permitted width
    // can show them all.
    for (int i = 0; i < 400; ++i) text += "word ";
    text += "\n";
    AlertLayout l = ui_alert_layout(text.c_str(), 75, 18, 25);
    ASSERT_EQ(l.lines.size(), 18u);
    EXPECT_TRUE(l.cut);
    EXPECT_EQ(l.lines.back().substr(l.lines.back().size() - 3), "...");
    EXPECT_LE(static_cast<int>(l.lines.back().size()), 75);
    // The box shows it.
    restart("F10\nEnter\n");
    msg_set_variable(-2, text.c_str());
    // Message -2 is the variable text set just before. Its 18 lines, two frame rows and the
    // press-a-key line fill the 21 rows exactly.
    EXPECT_EQ(ui_alert(-1, true, 0, 0, 2, -2), -1);
    ASSERT_EQ(waiting_screens().size(), 1u);
    std::string rows = screen_rect(waiting_screens()[0], 1, 0, 21, 80);
    // The mark takes the place of text within the 75 columns: 14 times "word " is 70 characters,
    // "wo" makes 72 and the three dots 75.
    EXPECT_NE(rows.find("wo... │"), std::string::npos) << rows;
    EXPECT_NE(rows.find("Press any key to continue"), std::string::npos);
}

TEST_F(AlertTest, ATitledAlertCountsItsTitleRowsInTheLineLimit) {
    // The application area has 21 rows: a titled box has 2 frame rows, 2 title rows and, when
    // waiting, the press-a-key line, so 16 (waiting) or 17 lines of text fit.
    struct {
        bool wait;
        int lines;
        bool cut;
    } cases[] = {{true, 16, false},  {true, 17, true},  {true, 18, true},
                 {false, 17, false}, {false, 18, true}, {false, 19, true}};
    // The line breaks in the text fix the number of lines, so the expected cut depends on the row
    // limit and not on the chosen width.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lines) + (c.wait ? " waiting" : " left open"));
        restart("F10\nEnter\n");
        std::string text;
        for (int i = 1; i <= c.lines; ++i)
            text += (i > 1 ? "\nline " : "line ") + std::to_string(i);
        msg_set_variable(-2, text.c_str());
        int box = ui_alert(msg_library(12), c.wait, 0, 0, 2, -2);
        std::string rows;
        if (c.wait) {
            EXPECT_EQ(box, -1);
            ASSERT_EQ(waiting_screens().size(), 1u);
            // A waiting box has closed by the time the call returns, so its rows come from the
            // stored screen; a box left open is read from the live one and then closed.
            rows = screen_rect(waiting_screens()[0], 1, 0, 21, 80);
            EXPECT_NE(rows.find("Press any key to continue"), std::string::npos) << rows;
        } else {
            ASSERT_GE(box, 0);
            rows = screen_rect(1, 0, 21, 80);
            ui_alert_close(box);
        }
        EXPECT_NE(rows.find("Message"), std::string::npos) << rows;
        EXPECT_EQ(rows.find("...") != std::string::npos, c.cut) << rows;
        EXPECT_NE(rows.find("line 1 "), std::string::npos) << rows;
    }
}

TEST_F(AlertTest, ThePleaseWaitBoxIsOneAtATimeAndAnAlertClosesIt) {
    restart("F10\nEnter\n");
    int current = ptl_create(2, 2, 5, 10, 3, 8, true, nullptr, 0, 1, 0, false, false);
    ptl_select(current);
    ASSERT_EQ(ui_wait_box(0, 0), 0);
    EXPECT_TRUE(ui_wait_box_shown());
    EXPECT_EQ(ptl_current(), current);  // the portal that was current is current again
    EXPECT_EQ(screen_rect(9, 31, 5, 18),
              "┌────────────────┐\n"
              "│                │\n"
              "│ Please wait... │\n"
              "│                │\n"
              "└────────────────┘\n");
    EXPECT_EQ(screen_grid().cells[11 * 80 + 33].attribute, 0x9E);  // attribute 4 of palette 0
    EXPECT_EQ(screen_grid().cells[9 * 80 + 31].attribute, 0x1E);   // the frame, attribute 1
    int count = 0;
    // Counts the portals in use, so that the second call can be seen to leave the number as it was
    // rather than stack another box.
    for (int i = 0; i < UI_PORTAL_COUNT; ++i) count += ptl_record(i) != nullptr;
    ASSERT_EQ(ui_wait_box(0, 0), 0);
    int again = 0;
    for (int i = 0; i < UI_PORTAL_COUNT; ++i) again += ptl_record(i) != nullptr;
    EXPECT_EQ(again, count);
    ui_alert(-1, true, 0, 0, 2, msg_library(81));
    EXPECT_FALSE(ui_wait_box_shown());
    // Trailing blanks are cut from a rectangle's rows, so an empty row comes back as a bare line
    // end.
    EXPECT_EQ(screen_rect(11, 31, 1, 18), "\n");
}

TEST_F(AlertTest, TheNoticeBoxShowsThreeLinesAndWaits) {
    restart("F10\nEnter\n");
    EXPECT_EQ(ui_notice("Not enough memory %ld", 12345L), 0);
    ASSERT_EQ(waiting_screens().size(), 1u);
    EXPECT_EQ(screen_rect(waiting_screens()[0], 10, 1, 7, 78),
              "╔════════════════════════════════════════════════════════════════════════════╗\n"
              "║                                  Message                                   ║\n"
              "╠════════════════════════════════════════════════════════════════════════════╣\n"
              "║Not enough memory 12345                                                     ║\n"
              "║                                                                            ║\n"
              "║                                                                            ║\n"
              "╚════════════════════════════════════════════════════════════════════════════╝\n");
    // This is 420 characters, more than three lines of 76 can hold; the rest is dropped.
    std::string long_text;
    for (int i = 0; i < 60; ++i) long_text += "memory ";
    std::vector<std::string> lines = ui_notice_lines(long_text.c_str());
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 76u);
        EXPECT_EQ(line.back(), 'y');  // broken at the last space
    }
}

// The exit handler must not return to its caller. Throwing the code leaves the ending call and
// lets the test catch it and go on.
[[noreturn]] void throw_exit(int code) {
    throw code;
}

TEST_F(AlertTest, ANoticeThatCannotBeShownEndsTheProgramWithItsText) {
    // Takes up every portal, so the notice box cannot get one and has to fall back to plain
    // output.
    for (int i = 0; i < UI_PORTAL_COUNT; ++i)
        ptl_create(0, 0, 3, 3, 1, 1, false, nullptr, 0, 1, 0, false, false);
    platform_set_exit_handler(&throw_exit);
    testing::internal::CaptureStdout();
    int code = 0;
    try {
        ui_notice("Not enough memory %ld", 4096L);
    } catch (int c) {
        code = c;
    }
    std::string out = testing::internal::GetCapturedStdout();
    platform_set_exit_handler(nullptr);
    // The code starts at 0, so a 1 also proves that the exit handler was reached.
    EXPECT_EQ(code, 1);
    EXPECT_EQ(out, "Message box failure:\r\nNot enough memory 4096\r\n");
    EXPECT_FALSE(msg_slot_in_use(0));  // the message files are closed
}

}  // namespace
