/*
 * Exercises the screen calls against a headless screen, whose cells are read back to see what a
 * write, a fill or the initial clear left there. Attributes are passed as logical numbers and
 * turned into display bytes by the current palette, so many checks depend on the palette last
 * selected. The fixture takes the display over and then opens it. A test that swaps the device
 * repeats both steps, and scr_init is left to the tests that need it.
 */
#include "ui/screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/dos_clock.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "ui/internal/ui_state.h"

namespace {

class ScreenFront : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_state_reset();
        screen_headless_start("");
        scr_take_over();
        scr_open();
    }
    void TearDown() override {
        screen_reset();
        ui_state_reset();
    }
};

TEST_F(ScreenFront, LogicalAttributesGoThroughTheCurrentPalette) {
    // The headless screen is a colour display: the colour set of five palettes.
    EXPECT_EQ(scr_attr(UI_ATTR_NORMAL), 0x1F);
    EXPECT_EQ(scr_attr(UI_ATTR_HIGHLIGHT), 0x71);
    EXPECT_EQ(scr_attr(UI_ATTR_EMPHASIS_5), 0xF1);
    pal_select(4);
    EXPECT_EQ(pal_current(), 4);
    EXPECT_EQ(scr_attr(0), 0x75);
    EXPECT_EQ(scr_attr(5), 0xDF);
    pal_select(5);  // at or above the count: palette 0
    EXPECT_EQ(pal_current(), 0);
    EXPECT_EQ(scr_attr(0), 0x1F);
    pal_select(-1);
    EXPECT_EQ(pal_current(), 0);
    scr_write(2, 3, "hi", UI_ATTR_MARKED, 2);
    EXPECT_EQ(screen_cell(2, 3).character, 'h');
    EXPECT_EQ(screen_cell(2, 4).attribute, 0x1E);
    scr_fill(5, 5, 2, 2, '#', UI_ATTR_HIGHLIGHT);
    // The 2 by 2 fill from (5,5) ends at (6,6), so its last cell shows that both extents were
    // honoured.
    EXPECT_EQ(screen_cell(6, 6).attribute, 0x71);
    scr_set_attr(5, 5, 1, 1, UI_ATTR_NORMAL);
    EXPECT_EQ(screen_cell(5, 5).attribute, 0x1F);
}

TEST_F(ScreenFront, AMonochromeDisplayGetsTheMonochromeSet) {
    // The fixture has already opened a colour screen, so take-over and open are repeated for the
    // new display to get its own set.
    screen_headless_start("", false);
    scr_take_over();
    scr_open();
    EXPECT_EQ(scr_attr(0), 0x07);
    EXPECT_EQ(scr_attr(2), 0x70);
    // Index 1 already falls back to 0 here, where the colour set accepts indexes up to 4.
    pal_select(1);
    EXPECT_EQ(pal_current(), 0);
}

TEST_F(ScreenFront, InitBuildsFrameSetsAndClearsTheScreen) {
    // Both the character and the attribute of this cell differ from a cleared one, so the checks
    // below can tell that it was really wiped.
    screen_write(10, 10, "x", 0x4E, 1);
    scr_init();
    const uint8_t single[] = {0xC4, 0xB3, 0xDA, 0xBF, 0xC0, 0xD9, 0xB4, 0xC3};
    const uint8_t dbl[] = {0xCD, 0xBA, 0xC9, 0xBB, 0xC8, 0xBC, 0xB9, 0xCC};
    EXPECT_EQ(std::memcmp(scr_frame_set(true), single, 8), 0);
    EXPECT_EQ(std::memcmp(scr_frame_set(false), dbl, 8), 0);
    EXPECT_EQ(screen_cell(10, 10).character, ' ');
    EXPECT_EQ(screen_cell(10, 10).attribute, 0x1F);  // attribute 0 of palette 0
    EXPECT_EQ(screen_cell(24, 79).attribute, 0x1F);
    EXPECT_EQ(scr_animation_steps(), 0);  // headless: no animation
    EXPECT_EQ(scr_line_char(40), 0x1E);
    EXPECT_EQ(scr_line_char(58), ' ');
}

int g_portal_resets = 0;
void count_reset() {
    ++g_portal_resets;
}

TEST_F(ScreenFront, InitEmptiesThePortalLayerAndUsesTheBackgroundCharacter) {
    g_portal_resets = 0;
    ui_state().screen.on_init = &count_reset;
    ui_state().screen.background_char = 0xB0;
    scr_init();
    EXPECT_EQ(g_portal_resets, 1);
    EXPECT_EQ(screen_cell(0, 0).character, 0xB0);
}

TEST_F(ScreenFront, AnimationStepsFromTheMeasure) {
    EXPECT_EQ(scr_animation_steps_from_reads(0), 0);
    EXPECT_EQ(scr_animation_steps_from_reads(109'999), 0);
    EXPECT_EQ(scr_animation_steps_from_reads(150'000), 5);
    // In proportion to the line above this would be over 1,600 steps; 16 shows that the count is
    // bounded.
    EXPECT_EQ(scr_animation_steps_from_reads(50'000'000), 16);  // a fast host stays short
}

// A device that leaves the measure to the library.
class MeasuringDevice : public ScreenDevice {
  public:
    void begin() override {}
    void end() override {}
    bool colour() override { return true; }
    // SCREEN_ANIMATION_MEASURE asks the library to time the screen itself; an ordinary count such
    // as 9 is taken as it is.
    int animation_steps() override { return steps; }
    void present(const ScreenGrid&) override {}
    int read_byte(uint8_t*, bool) override { return 0; }
    int steps = SCREEN_ANIMATION_MEASURE;
};

TEST_F(ScreenFront, MeasureOnAStoppedClockEndsWithNoAnimation) {
    MeasuringDevice device;
    screen_use_device(&device);
    scr_take_over();
    scr_open();
    // A measure that only waited for the clock to move would never return here.
    dos_clock_stop_at(DosDateTime{});
    scr_init();
    EXPECT_EQ(scr_animation_steps(), 0);
    dos_clock_run();
    device.steps = 9;
    scr_open();
    scr_init();
    EXPECT_EQ(scr_animation_steps(), 9);
    // The device is a local and is gone before TearDown runs, so it must be withdrawn here.
    screen_use_device(nullptr);
}

TEST_F(ScreenFront, ClockSecondsSinceMidnight) {
    DosDateTime t;
    t.year = 1994, t.month = 3, t.day = 5, t.hour = 9, t.minute = 5, t.second = 7;
    dos_clock_stop_at(t);
    EXPECT_EQ(clk_seconds(), 9 * 3600 + 5 * 60 + 7);
    // The step is in hundredths of a second: 53 seconds take 9:05:07 to 9:06:00, carrying into the
    // minute.
    dos_clock_advance(100 * 53);
    EXPECT_EQ(clk_seconds(), 9 * 3600 + 6 * 60);
    dos_clock_run();
}

TEST_F(ScreenFront, BeepIsTheBellOnStandardOutput) {
    testing::internal::CaptureStdout();
    ui_beep();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\a");
}

TEST_F(ScreenFront, ASetWithoutPalettesGivesGreyOnBlack) {
    // With a palette count of 0 even index 0 is out of range, yet scr_attr must still give a
    // readable value.
    ui_state().overlay.colour_set[0] = 0;
    pal_select(0);
    EXPECT_EQ(scr_attr(0), 0x07);
}

}  // namespace
