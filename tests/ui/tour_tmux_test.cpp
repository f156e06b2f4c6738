// The tour in a real terminal: kvuitour runs in a tmux pane on the demo kit's files, shows every
// box in turn as keys are sent, ends on Esc, and leaves the pane exactly as it was.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "temp_machine.h"
#include "tmux_pane.h"

namespace {

class TourTmux : public ::testing::Test, public TmuxPane {
  protected:
    void SetUp() override {
        if (!available()) GTEST_SKIP() << "tmux is not installed";
        dir_ = m_.root();
        std::string wrapper =
            "printf 'before the tour\\n'\n"
            "exec 2>/dev/null\n"
            "while [ ! -e GO ]; do sleep 0.02; done\n"
            "LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
            std::string(KV_BIN_DIR) +
            "/kvuitour\n"
            // Made whole under another name first: the test reads it as soon as it is there.
            "echo $? > ENDING; mv ENDING ENDED\n"
            "sleep 600\n";
        write_host_file(dir_ + "/wrapper.sh", wrapper);
        std::string error;
        ASSERT_TRUE(TmuxPane::start("kvtour", dir_, dir_ + "/wrapper.sh", 90, 28, &error)) << error;
        ASSERT_TRUE(wait_for_screen("before the tour")) << capture(false);
    }

    // The pane goes before the machine's folders do.
    void TearDown() override { stop(); }

    TempMachine m_;
    std::string dir_;
};

TEST_F(TourTmux, EveryBoxInTurnAndTheTerminalGivenBack) {
    std::string before = capture(true), cursor_before = cursor();
    write_host_file(dir_ + "/GO", "");
    ASSERT_TRUE(wait_for_screen("Screen frame")) << capture(false);
    // One screen reaches the pane in pieces: each text is waited for, not read at once.
    for (const char* text : {"KV interface tour  Boxes and portals", "Saturday  March  5, 1994",
                             "Enter next box   Up/Down move the bar"})
        EXPECT_TRUE(wait_for_screen(text)) << text << "\n" << capture(false);
    key("F11");  // the legend's next group
    EXPECT_TRUE(wait_for_screen("Esc end the tour (last screen)")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("│ This alert waits: it was laid out")) << capture(false);
    EXPECT_TRUE(wait_for_screen("│             Press any key to continue             │"))
        << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("│ This alert stays on screen while the program works on. │"))
        << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("│ Please wait... │")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("║Not enough memory 24576")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("There is not enough memory for this screen.")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("PANELLIB-601: Window cannot be placed (detail 0)"))
        << capture(false);
    key("Enter");
    // The list: type-ahead, a mark, Enter.
    ASSERT_TRUE(wait_for_screen("A list: type to find, F5 marks")) << capture(false);
    key("n");
    key("e");
    key("t");
    key("F5");
    key("Enter");
    ASSERT_TRUE(wait_for_screen("You chose NET.CFG, 1 marked.")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("A menu: the serial port")) << capture(false);
    key("Down");
    key("Enter");
    ASSERT_TRUE(wait_for_screen("The menu answered 2: COM2.")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("A Yes/No box: is KVCLIENT a good name?")) << capture(false);
    key("Down");
    key("Enter");
    ASSERT_TRUE(wait_for_screen("The box answered No.")) << capture(false);
    key("Enter");
    // The form: typing replaces a path (lower case goes in upper-cased), a number, a choice
    // from its pop-up list, F10 accepts.
    ASSERT_TRUE(wait_for_screen("A form: every kind of field")) << capture(false);
    key("-l 'd:\\kv'");
    key("Enter");
    key("Down");
    key("-l 12");
    key("Enter");
    key("Enter");
    ASSERT_TRUE(wait_for_screen("│ COM4  (2E8h, IRQ 3)")) << capture(false);
    key("Down");
    key("Enter");
    key("F10");
    ASSERT_TRUE(wait_for_screen("IRQ 12, COM2, load high: yes")) << capture(false);
    EXPECT_TRUE(wait_for_screen("Target: D:\\KV ")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("Scrolling portal")) << capture(false);
    EXPECT_TRUE(wait_for_screen("║ An overlapping portal sa┌")) << capture(false);
    key("PageDown");
    key("PageDown");
    EXPECT_TRUE(wait_for_screen("Line 19 of the portal's buffer")) << capture(false);
    key("Escape");
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ + "/ENDED"); }))
        << capture(false);
    EXPECT_EQ(read_host_file(dir_ + "/ENDED"), "0\n");
    // The end's output may still be on its way to the pane when ENDED is there.
    EXPECT_TRUE(wait_for([&] { return capture(true) == before; })) << capture(true);
    EXPECT_TRUE(wait_for([&] { return cursor() == cursor_before; })) << cursor();
}

TEST_F(TourTmux, TheExitKeyAsksAndEndsTheProgramWithZero) {
    std::string before = capture(true), cursor_before = cursor();
    write_host_file(dir_ + "/GO", "");
    ASSERT_TRUE(wait_for_screen("Screen frame")) << capture(false);
    // The exit key's second binding (Ctrl X); No goes on, Yes ends the tour.
    key("C-x");
    ASSERT_TRUE(wait_for_screen("║ Yes")) << capture(false);
    EXPECT_TRUE(wait_for_screen("Up/Down Move   Y/N Go to Yes or No   Enter Choose   Esc Cancel"))
        << capture(false);
    key("Down");
    key("Enter");
    ASSERT_TRUE(wait_for([&] { return capture(false).find("║ Yes") == std::string::npos; }))
        << capture(false);
    key("C-x");
    ASSERT_TRUE(wait_for_screen("║ Yes")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ + "/ENDED"); }))
        << capture(false);
    EXPECT_EQ(read_host_file(dir_ + "/ENDED"), "0\n");
    // The end's output may still be on its way to the pane when ENDED is there.
    EXPECT_TRUE(wait_for([&] { return capture(true) == before; })) << capture(true);
    EXPECT_TRUE(wait_for([&] { return cursor() == cursor_before; })) << cursor();
}

}  // namespace
