// The closing text's pieces and its wait: join_texts, and the wait that ends at its deadline
// even when the clock passes midnight.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "installer/closing_message.h"
#include "platform/dos/dos_clock.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/screen.h"

TEST(JoinTexts, SkipsNullTextsAndNeedsAFirstOne) {
    char* joined = join_texts("a", nullptr, "bc", "", nullptr, "d");
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined, "abcd");
    std::free(joined);
    EXPECT_EQ(join_texts(nullptr, "x"), nullptr);
    char* ten = join_texts("1", "2", "3", "4", "5", "6", "7", "8", "9", "10");
    EXPECT_STREQ(ten, "12345678910");
    std::free(ten);
}

namespace {

int g_idle_calls = 0;
// Each wait that finds no key moves the clock on by five seconds.
int advance_clock() {
    ++g_idle_calls;
    dos_clock_advance(500);
    return 0;
}

struct WaitCase {
    int hour, minute, second;
    int seconds;
    int idles;  // waits until the deadline
};

}  // namespace

TEST(WaitForKey, EndsAtTheDeadlineAlsoAcrossMidnight) {
    const WaitCase cases[] = {
        {9, 5, 0, 20, 4},     // 09:05:20 is reached after four steps of five seconds
        {23, 59, 50, 20, 4},  // the deadline 00:00:10 lies after midnight
        {23, 59, 55, 5, 1},   // exactly at midnight
    };
    for (const WaitCase& c : cases) {
        ui_state_reset();
        screen_headless_start("idle 100\n");
        DosDateTime t;
        t.year = 1994, t.month = 3, t.day = 5, t.hour = c.hour, t.minute = c.minute,
        t.second = c.second;
        dos_clock_stop_at(t);
        g_idle_calls = 0;
        kbd_set_idle(&advance_clock, false);
        wait_for_key(c.seconds);
        EXPECT_EQ(g_idle_calls, c.idles) << c.hour << ":" << c.minute << ":" << c.second;
        // The idle callback in place before the wait is there again.
        EXPECT_EQ(ui_state().keyboard.idle, &advance_clock);
    }
    screen_reset();
    ui_state_reset();
    dos_clock_run();
}

// The closing text asks for any key: a logical key or a plain character ends the wait, and
// only the one key is taken.
TEST(WaitForKey, AnyKeyEndsIt) {
    for (const char* first : {"Esc", "F3", "\"x\""}) {
        SCOPED_TRACE(first);
        ui_state_reset();
        screen_headless_start(std::string(first) + "\nF4\n");
        DosDateTime t;
        t.year = 1994, t.month = 3, t.day = 5, t.hour = 9, t.minute = 5;
        dos_clock_stop_at(t);
        wait_for_key(3600);
        uint8_t key = 0;
        ASSERT_EQ(kbd_read_key(&key), 1);
        EXPECT_EQ(key, KEY_F4);
        screen_reset();
        ui_state_reset();
        dos_clock_run();
    }
}
