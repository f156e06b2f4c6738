#pragma once
// A headless screen with the library up as far as the boxes need it: the kit's message files
// and error file on a temporary machine, the screen driver open, the error screen made, a
// stopped clock. Screens are compared as small rectangles of text.

#include <gtest/gtest.h>

#include <string>

#include "fresh_world.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos_clock.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "temp_machine.h"
#include "ui/error_screen.h"
#include "ui/keyboard.h"
#include "ui/portal.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

// Rows of a screen from (row, column), `height` x `width` cells, as UTF-8 lines with the
// trailing blanks cut.
inline std::string screen_rect(const ScreenGrid& g, int row, int column, int height, int width) {
    std::string out;
    for (int r = row; r < row + height; ++r) {
        std::string line;
        for (int c = column; c < column + width; ++c) {
            char utf8[4];
            size_t n = cp437_utf8(g.cells[static_cast<size_t>(r * g.columns + c)].character, utf8);
            line.append(utf8, n);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

class BoxTest : public ::testing::Test {
  protected:
    void SetUp() override {
        machine_ = std::make_unique<TempMachine>(std::vector<std::string>{"C"});
        put_kit_messages(*machine_);
        msg_reset();
        ASSERT_NO_FATAL_FAILURE(open_kit_messages());
        stop_clock_at_kit_time();
        ui_state_reset();
        start_screen("");
    }
    void TearDown() override {
        world_reset(WORLD_SCREEN | WORLD_UI | WORLD_MESSAGES | WORLD_CLOCK);
    }
    // The screen again with a key script (and the error screen made anew).
    void start_screen(const std::string& script) {
        ASSERT_NO_FATAL_FAILURE(start_text_screen(script));
    }
    std::unique_ptr<TempMachine> machine_;
};

inline std::string screen_rect(int row, int column, int height, int width) {
    return screen_rect(screen_grid(), row, column, height, width);
}
inline uint8_t attribute_at(const ScreenGrid& g, int row, int column) {
    return g.cells[static_cast<size_t>(row * g.columns + column)].attribute;
}

// Screens taken while the library waits for a key: a script's "F10" is a hot key that keeps
// the screen as it is, then the next entry answers the wait.
inline std::vector<ScreenGrid>& waiting_screens() {
    static std::vector<ScreenGrid> screens;
    return screens;
}
inline void capture_screen(int) {
    waiting_screens().push_back(screen_grid());
}
inline void capture_on_f10() {
    waiting_screens().clear();
    kbd_set_hotkey(33, &capture_screen);
}
