#include "ui/portal.h"

#include <gtest/gtest.h>

#include <cstring>

#include "box_fixture.h"
#include "locale/country.h"
#include "ui/internal/ui_state.h"
#include "ui/palette_stack.h"

namespace {

class PortalTest : public BoxTest {};

struct PlaceCase {
    int top, bottom, row_hint, column_hint, height, width;
    int result, row, column;
};

TEST_F(PortalTest, PlacementTable) {
    const PlaceCase cases[] = {
        // The title bar of one line and three at the bottom, as the installer has them.
        {1, 3, 19, 0, 5, 20, 0, 17, 30},     // centred on row 19
        {1, 3, 19, 0, 21, 20, 0, 1, 30},     // as tall as the area: its first row
        {1, 3, 0, 0, 5, 20, 0, 9, 30},       // hint 0: the middle of the area and of the screen
        {1, 3, 1, 0, 5, 20, 0, 2, 30},       // raised below the title bar
        {1, 3, 24, 0, 5, 20, 0, 17, 30},     // lowered above the bottom reserve
        {1, 3, 0x85, 0x83, 5, 20, 0, 5, 3},  // bit 7: the row and column themselves
        {1, 3, 0, 1, 5, 20, 0, 9, 1},        // a column of 0 or less becomes 1
        {1, 3, 0, 79, 5, 20, 0, 9, 59},      // kept one column off the right edge
        {1, 3, 0, 0, 5, 79, 0, 9, 0},        // as wide as the screen but one: column 0
        {1, 3, 0, 0, 22, 20, -1, 0, 0},      // taller than the area
        {1, 3, 0, 0, 5, 81, -1, 0, 0},       // wider than the screen
        {0, 0, 0, 0, 18, 70, 0, 3, 5},       // no frame: the middle of the screen
    };
    for (const PlaceCase& c : cases) {
        ptl_set_reserves(c.top, c.bottom);
        int row = 0, column = 0;
        ASSERT_EQ(ptl_place(c.row_hint, c.column_hint, c.height, c.width, &row, &column), c.result)
            << c.row_hint << " " << c.height;
        if (c.result != 0) continue;
        EXPECT_EQ(row, c.row) << "row hint " << c.row_hint << " height " << c.height;
        EXPECT_EQ(column, c.column) << "column hint " << c.column_hint << " width " << c.width;
    }
}

TEST_F(PortalTest, TheFiftyFirstPortalHasNoEntryAndMemoryRunsOutAsAResult) {
    ptl_reset();
    for (int i = 0; i < UI_PORTAL_COUNT; ++i)
        ASSERT_EQ(ptl_create(0, 0, 3, 3, 1, 1, false, nullptr, 0, 1, 0, false, false), i);
    EXPECT_EQ(ptl_create(0, 0, 3, 3, 1, 1, false, nullptr, 0, 1, 0, false, false), PTL_NO_ENTRY);
    ptl_remove(7);
    EXPECT_EQ(ptl_create(0, 0, 3, 3, 1, 1, false, nullptr, 0, 1, 0, false, false), 7);
    ptl_reset();
    ui_state().portals.byte_limit = 100;
    EXPECT_EQ(ptl_create(0, 0, 10, 10, 8, 8, false, nullptr, 0, 1, 0, false, false), PTL_NO_MEMORY);
    EXPECT_EQ(ptl_create(0, 0, 3, 3, 1, 1, false, nullptr, 0, 1, 0, false, false), 0);
    EXPECT_EQ(ptl_create(0, 0, 10, 10, 1, 1, true, nullptr, 0, 1, 0, false, false),
              PTL_NO_MEMORY);  // the screen save does not fit
    EXPECT_EQ(ptl_record(1), nullptr);
}

TEST_F(PortalTest, ATitledFramedPortalDrawsItsFrameTitleAndBuffer) {
    int p = ptl_create(2, 4, 6, 16, 3, 14, true, "Title", UI_ATTR_HIGHLIGHT, PTL_FRAME_DOUBLE,
                       UI_ATTR_MARKED, false, false);
    ASSERT_GE(p, 0);
    Portal* r = ptl_record(p);
    EXPECT_EQ(r->interior_row, 5);
    EXPECT_EQ(r->interior_column, 5);
    EXPECT_EQ(r->interior_height, 2);
    EXPECT_EQ(r->interior_width, 14);
    ptl_select(p);
    ptl_put(0, 0, "first", UI_ATTR_NORMAL, 5);
    ptl_put(1, 10, "cut here", UI_ATTR_NORMAL, 8);  // clipped at the buffer's edge
    ptl_put(2, 0, "unseen", UI_ATTR_NORMAL, 6);     // below the interior until scrolled to
    EXPECT_EQ(screen_cell(5, 5).character, ' ');    // nothing shows before the refresh
    ptl_refresh();
    EXPECT_EQ(screen_rect(2, 4, 6, 16),
              "╔══════════════╗\n"
              "║    Title     ║\n"
              "╠══════════════╣\n"
              "║first         ║\n"
              "║          cut ▼\n"  // more of the buffer lies below
              "╚══════════════╝\n");
    EXPECT_EQ(screen_cell(3, 9).attribute, scr_attr(UI_ATTR_HIGHLIGHT));
    EXPECT_EQ(screen_cell(2, 4).attribute, scr_attr(UI_ATTR_MARKED));
    // The view follows the cursor.
    ptl_cursor(2, 0);
    ptl_cursor_on();
    ptl_refresh();
    EXPECT_EQ(screen_rect(5, 5, 2, 14), "          cut\nunseen\n");
    EXPECT_EQ(screen_rect(5, 19, 2, 1), "▲\n║\n");  // scrolled: more lies above, none below
    EXPECT_EQ(screen_grid().cursor_row, 6);
    EXPECT_EQ(screen_grid().cursor_column, 5);
    EXPECT_TRUE(screen_cursor_visible());
    // Inactive: the frame's colours fall back.
    EXPECT_EQ(ptl_deactivate(), p);
    EXPECT_EQ(screen_cell(2, 4).attribute, scr_attr(UI_ATTR_NORMAL));
    EXPECT_EQ(screen_cell(3, 9).attribute, scr_attr(UI_ATTR_HIGHLIGHT));
    ptl_activate(p);
    EXPECT_EQ(screen_cell(2, 4).attribute, scr_attr(UI_ATTR_MARKED));
}

TEST_F(PortalTest, RemovingScreenSavingPortalsInReverseOrderRestoresTheScreen) {
    for (int r = 0; r < 25; ++r)
        for (int c = 0; c < 80; ++c) {
            char ch = static_cast<char>('a' + (r * 7 + c) % 26);
            screen_write(r, c, &ch, static_cast<uint8_t>(r + c), 1);
        }
    ScreenGrid before = screen_grid();
    int a = ptl_create(3, 3, 10, 30, 8, 28, true, "A", 2, 1, 2, false, false);
    ptl_select(a);
    ptl_fill(0, 0, 8, 28, '#', 1);
    ptl_refresh();
    int b = ptl_create(6, 20, 8, 30, 6, 28, true, nullptr, 2, 2, 2, true, false);
    ptl_select(b);
    ptl_refresh();
    EXPECT_NE(screen_rect(before, 0, 0, 25, 80), screen_rect(0, 0, 25, 80));
    ptl_remove(b);
    ptl_remove(a);
    for (size_t i = 0; i < before.cells.size(); ++i) {
        ASSERT_EQ(screen_grid().cells[i].character, before.cells[i].character) << i;
        ASSERT_EQ(screen_grid().cells[i].attribute, before.cells[i].attribute) << i;
    }
    EXPECT_EQ(ptl_current(), -1);
}

TEST_F(PortalTest, WrappedTextStopsWhenTheRowsRunOut) {
    start_screen("F10\nEnter\n");
    capture_on_f10();
    int p = ptl_create(0, 0, 5, 14, 3, 12, false, nullptr, 0, 1, 0, false, false);
    ptl_select(p);
    EXPECT_EQ(ptl_text(0, 0, "one two three four\nfive", 0), 3);
    ptl_refresh();
    EXPECT_EQ(screen_rect(1, 1, 3, 12), "one two\nthree four\nfive\n");
    ptl_clear();
    EXPECT_EQ(ptl_text(1, 2, "alpha beta gamma delta epsilon", 0), PTL_TEXT_OUT_OF_ROWS);
    ptl_refresh();
    // "alpha beta" is as long as the line, but the space after it lies past the width.
    EXPECT_EQ(screen_rect(1, 1, 3, 12), "\n  alpha\n  beta\n");
    // A word longer than the line is cut at the width.
    ptl_clear();
    EXPECT_EQ(ptl_text(0, 0, "abcdefghijklmnopq", 0), 2);
    ptl_refresh();
    EXPECT_EQ(screen_rect(1, 1, 2, 12), "abcdefghijkl\nmnopq\n");
    ptl_select(-1);
    EXPECT_EQ(ptl_text(0, 0, "x", 0), PTL_TEXT_NO_PORTAL);
    ASSERT_EQ(waiting_screens().size(), 1u);
    EXPECT_EQ(screen_rect(waiting_screens()[0], 6, 7, 3, 60),
              "PANELLIB-608: No current window (detail 0)\n"
              "\n"
              "Text was written while no window was selected.\n");
}

struct BreakCase {
    const char* text;
    int start, width;
    int length, next;
    bool forced;
};

TEST_F(PortalTest, LineBreakingTable) {
    const BreakCase cases[] = {
        {"short", 0, 10, 5, 5, false},
        {"one two three", 0, 9, 7, 8, false},    // before the last space within the width
        {"one  two three", 0, 6, 4, 5, false},   // the break's space and one more are skipped
        {"one   two", 0, 8, 5, 6, false},        // only two of three spaces
        {"one\ntwo three", 0, 20, 3, 4, false},  // a line feed ends the line
        {"one \ntwo", 0, 4, 3, 5, false},        // a space then the line feed
        {"abcdefghij", 0, 4, 4, 4, true},        // hard at the width
        {"abcd efg", 0, 4, 4, 5, true},          // a space just past the width is not seen
        {"\n\nx", 0, 5, 0, 1, false},            // an empty line
        {"abc def", 0, 8, 7, 7, false},          // fewer than the width: the rest
        {"abc def", 0, 7, 3, 4, false},          // exactly the width: still broken at a space
    };
    for (const BreakCase& c : cases) {
        int next = 0;
        bool forced = false;
        int length = ptl_break_line(c.text, static_cast<int>(std::strlen(c.text)), c.start, c.width,
                                    &next, &forced);
        EXPECT_EQ(length, c.length) << c.text;
        EXPECT_EQ(next, c.next) << c.text;
        EXPECT_EQ(forced, c.forced) << c.text;
    }
    // A hard break moves back rather than split a double-byte character.
    machine_->load("[machine]\ncountry = 81\n");
    ASSERT_NE(locale_load(LOCALE_ALL, ""), nullptr);
    const char* wide = "ab\x82\x40\x82\x40";
    int next = 0;
    bool forced = false;
    EXPECT_EQ(ptl_break_line(wide, 6, 0, 3, &next, &forced), 2);
    EXPECT_EQ(next, 2);
    EXPECT_EQ(ptl_break_line(wide, 6, 2, 3, &next, &forced), 2);
    EXPECT_EQ(ptl_break_line(wide, 6, 2, 1, &next, &forced), 2);  // never half of one
    int p = ptl_create(0, 0, 5, 5, 3, 3, false, nullptr, 0, 1, 0, false, false);
    ptl_select(p);
    EXPECT_EQ(ptl_text(0, 0, wide, 0), 3);
    ptl_refresh();
    EXPECT_EQ(screen_cell(1, 3).character, ' ');
    EXPECT_EQ(screen_cell(2, 1).character, 0x82);
    EXPECT_EQ(screen_cell(2, 2).character, 0x40);
    locale_reset();
}

TEST_F(PortalTest, ScrollFillAndAttributesStayInsideTheBuffer) {
    int p = ptl_create(0, 0, 6, 6, 4, 4, false, nullptr, 0, 1, 0, false, false);
    ptl_select(p);
    const char* rows[] = {"aaaa", "bbbb", "cccc", "dddd"};
    for (int r = 0; r < 4; ++r) ptl_put(r, 0, rows[r], 0, 4);
    ptl_scroll(0, 0, 4, 4, 0, 1, PTL_SCROLL_UP);
    ptl_fill(-2, 3, 10, 10, '*', 1);  // clipped to the buffer
    ptl_attr(-1, 0, 1, 2, 2);         // the cursor's row
    ptl_refresh();
    EXPECT_EQ(screen_rect(1, 1, 4, 4), "bbb*\nccc*\nddd*\n   *\n");
    EXPECT_EQ(screen_cell(1, 1).attribute, scr_attr(2));
    EXPECT_EQ(screen_cell(1, 5).character, 0xB3);  // the frame is untouched
    ptl_scroll(0, 0, 4, 4, 0, 2, 7);
    ptl_refresh();
    EXPECT_EQ(screen_rect(1, 1, 4, 4), "\n\nbbb*\nccc*\n");
    ptl_put_raw(0, 0, "xy", 2);
    ptl_refresh();
    EXPECT_EQ(screen_cell(1, 1).character, 'x');
}

TEST_F(PortalTest, PaletteStackOverflowAndUnderflowShowTheInternalErrorBox) {
    start_screen("F10\nEnter\nF10\nEnter\n");
    capture_on_f10();
    for (int i = 0; i < PAL_STACK_SIZE; ++i) ASSERT_EQ(pal_push(i % 3), 0);
    EXPECT_EQ(pal_push(1), -1);
    for (int i = 0; i < PAL_STACK_SIZE; ++i) ASSERT_EQ(pal_pop(), 0);
    EXPECT_EQ(pal_current(), 0);
    EXPECT_EQ(pal_pop(), -1);
    ASSERT_EQ(waiting_screens().size(), 2u);
    EXPECT_EQ(screen_rect(waiting_screens()[0], 6, 7, 1, 30), "Palette stack overflow.\n");
    EXPECT_EQ(screen_rect(waiting_screens()[1], 6, 7, 1, 30), "Palette stack underflow.\n");
}

TEST_F(PortalTest, GrowDrawsItsStepsAndEndsOnTheOutline) {
    ui_state().screen.animation_steps = 4;
    int p = ptl_create(5, 10, 9, 21, 7, 19, false, nullptr, 0, 1, 0, false, false);
    ptl_select(p);
    ptl_grow('.', 1);
    EXPECT_EQ(screen_cell(5, 10).character, '.');
    EXPECT_EQ(screen_cell(13, 30).character, '.');
    EXPECT_EQ(screen_cell(4, 10).character, ' ');
    EXPECT_EQ(screen_cell(13, 31).character, ' ');
}

}  // namespace
