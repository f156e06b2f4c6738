/*
 * Draws the frame on a test screen and compares the text and colours of its rows with what is
 * expected: the title bar in row 0, key help in rows 22 and 23, the legend in row 24. Texts are
 * passed by number, so a test first stores its strings under negative numbers with
 * msg_set_variable and then calls frame_start. The clock and the key that turns the legend's
 * groups both run through the keyboard module, one as its idle callback, the other as a hot key.
 */
#include "ui/frame.h"

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"

namespace {

class FrameTest : public BoxTest {
  protected:
    UiFrameOptions options() {
        msg_set_variable(-2, "Short title");
        msg_set_variable(-3, "Second");
        UiFrameOptions o;
        o.title_message = -2;
        o.subtitle_message = -3;
        return o;
    }
};

TEST_F(FrameTest, TheTitleBarShowsBothTitlesAndTheClock) {
    ASSERT_EQ(frame_start(options()), 0);
    EXPECT_EQ(screen_rect(0, 0, 1, 80),
              " Short title  Second                           Saturday  March  5, 1994  9:05am\n");
    EXPECT_EQ(screen_cell(0, 0).attribute, 0x71);   // attribute 2 of palette 0
    EXPECT_EQ(screen_cell(0, 79).attribute, 0x71);  // one column spare, in the bar's colour
    int top = 0, bottom = 0;
    ptl_reserves(&top, &bottom);
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 3);
    // The clock is the idle callback: a new minute redraws it, the same minute does not.
    EXPECT_EQ(ui_state().keyboard.idle, &frame_clock_tick);
    // Marks two cells inside the clock. They survive the tick below only if nothing is redrawn
    // while the minute is still 9:05.
    screen_write(0, 70, "xx", 0x07, 2);
    frame_clock_tick();
    EXPECT_EQ(screen_rect(0, 70, 1, 2), "xx\n");
    // The advance is in hundredths of a second, so 100 * 60 is one minute. 9:10 is minute 550 of
    // the day, which the later jump to midnight subtracts.
    dos_clock_advance(100 * 60 * 5);  // 9:10
    frame_clock_tick();
    EXPECT_EQ(screen_rect(0, 40, 1, 40), "       Saturday  March  5, 1994  9:10am\n");
    // A shorter text blanks what the longer one left.
    dos_clock_advance(100 * 60 * (24 * 60 - 550 + 24 * 60));  // Monday 00:00
    // The Saturday text is 32 characters from column 47, the Monday text 31 from column 48, so
    // column 47 has to turn blank.
    frame_clock_tick();
    EXPECT_EQ(screen_rect(0, 40, 1, 40), "        Monday  March  7, 1994  12:00am\n");
    frame_stop();
    EXPECT_EQ(ui_state().keyboard.idle, nullptr);
}

TEST_F(FrameTest, TitlesTooLongTogetherAreShortenedWithAMessage) {
    start_screen("F10\nEnter\n");
    capture_on_f10();
    msg_set_variable(-2, "A rather long first title");  // 25
    msg_set_variable(-3, "And a second one");           // 16
    UiFrameOptions o;
    o.title_message = -2;
    o.subtitle_message = -3;
    ASSERT_EQ(frame_start(o), 0);
    // The first title gives way: one blank, 18 of its 25 characters, two blanks and the 16 of the
    // second title make 37 columns.
    EXPECT_EQ(screen_rect(0, 0, 1, 40), " A rather long firs  And a second one\n");
    ASSERT_EQ(waiting_screens().size(), 1u);
    EXPECT_NE(screen_rect(waiting_screens()[0], 0, 0, 25, 80)
                  .find("The title is too long for the title bar and was shortened."),
              std::string::npos);
}

TEST_F(FrameTest, KeyHelpStackShowsTheTopEntry) {
    ASSERT_EQ(frame_start(options()), 0);
    // Two rows of 80 hold 160 characters, so the last 40 are not shown.
    std::string long_text(200, 'k');
    msg_set_variable(-4, long_text.c_str());
    msg_set_variable(-5, "Esc leaves.");
    ASSERT_EQ(keyhelp_push(0, -4), 0);
    EXPECT_EQ(screen_rect(22, 0, 2, 80), std::string(80, 'k') + "\n" + std::string(80, 'k') + "\n");
    ASSERT_EQ(keyhelp_push(0, -5), 0);
    EXPECT_EQ(screen_rect(22, 0, 2, 80), "Esc leaves.\n\n");
    ASSERT_EQ(keyhelp_push(-2, -2), 0);  // leaves the area as it is
    EXPECT_EQ(screen_rect(22, 0, 2, 80), "Esc leaves.\n\n");
    ASSERT_EQ(keyhelp_push(-1, -1), 0);
    EXPECT_EQ(screen_rect(22, 0, 2, 80), "\n\n");
    // These two pops remove the blanking entry and the one that left the area alone, so the -5
    // text has to be drawn again.
    keyhelp_pop();
    keyhelp_pop();
    EXPECT_EQ(screen_rect(22, 0, 2, 80), "Esc leaves.\n\n");
    keyhelp_pop();
    EXPECT_EQ(screen_rect(22, 0, 1, 80), std::string(80, 'k') + "\n");
    keyhelp_pop();
    EXPECT_EQ(keyhelp_pop(), -1);
    EXPECT_EQ(screen_rect(22, 0, 2, 80), "\n\n");
    EXPECT_EQ(screen_cell(22, 0).attribute, 0x1F);  // palette 5 is past the set: palette 0
}

TEST_F(FrameTest, TheLegendLineShowsGroupsAndKey34ShowsTheNext) {
    ASSERT_EQ(frame_start(options()), 0);
    msg_set_variable(-6, "a description of thirty chars.");
    msg_set_variable(-7, "Last");
    // The first two items take 7 + 3 + 34 = 44 columns. The third needs 3 + 36 more and would end
    // at 83, past the row's 80, so it opens a second group.
    const LegendItem items[] = {{0, 122, 123}, {0, 106, -6}, {0, 485, -6}, {0, 176, -7}};
    ASSERT_EQ(legend_push(4, items), 0);
    EXPECT_EQ(screen_rect(24, 0, 1, 80), "F1 Help   Esc a description of thirty chars.\n");
    EXPECT_EQ(kbd_state(FRAME_NEXT_GROUP_KEY), KBD_HOT);
    EXPECT_EQ(screen_cell(24, 0).attribute, 0x1E);  // the label in attribute 1
    EXPECT_EQ(screen_cell(24, 3).attribute, 0x1F);
    kbd_push_back(KBD_PUSH_KEY, FRAME_NEXT_GROUP_KEY);
    EXPECT_EQ(kbd_pending(), 0);  // the hot key runs: the next group
    EXPECT_EQ(screen_rect(24, 0, 1, 80), "Enter a description of thirty chars.   Space Last\n");
    kbd_push_back(KBD_PUSH_KEY, FRAME_NEXT_GROUP_KEY);
    EXPECT_EQ(kbd_pending(), 0);  // and back to the first
    EXPECT_EQ(screen_rect(24, 0, 1, 10), "F1 Help\n");
    const LegendItem few[] = {{0, 122, 123}};
    // With a single group there is nothing to turn to, so the key drops from hot to enabled until
    // legend_pop brings the longer legend back.
    ASSERT_EQ(legend_push(1, few), 0);
    EXPECT_EQ(screen_rect(24, 0, 1, 80), "F1 Help\n");
    EXPECT_EQ(kbd_state(FRAME_NEXT_GROUP_KEY), KBD_ENABLED);
    ASSERT_EQ(legend_pop(), 0);
    EXPECT_EQ(kbd_state(FRAME_NEXT_GROUP_KEY), KBD_HOT);
    EXPECT_EQ(legend_push(21, items), -1);
}

}  // namespace
