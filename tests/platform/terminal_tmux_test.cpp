// The terminal screen in a real terminal: kvpattern runs in a tmux pane, draws the test pattern,
// reads keys, ends; the pane must then be exactly as it was before (text, colours, cursor).

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "temp_machine.h"
#include "tmux_pane.h"

namespace {

class Tmux : public ::testing::Test, public TmuxPane {
  protected:
    void SetUp() override {
        if (!available()) GTEST_SKIP() << "tmux is not installed";
        dir_ = m_.root();
        std::string pattern = std::string(KV_BIN_DIR) + "/kvpattern";
        // Each run waits for GO<n>, then kvpattern takes the pane; PID<n> is its process id.
        std::string wrapper =
            "printf '\\033[1;31mred\\033[0m plain \\033[44mblue\\033[0m\\n'\n"
            "printf 'second line\\n'\n"
            "exec 2>/dev/null\n"  // no word from the shell when a run is ended by a signal
            "for run in 1 2 3 4 5; do\n"
            "  while [ ! -e GO$run ]; do sleep 0.02; done\n"
            "  if [ -e LANG$run ]; then L=$(cat LANG$run); else L=C.UTF-8; fi\n"
            "  if [ -e TERM$run ]; then T=$(cat TERM$run); else T=$TERM; fi\n"
            "  LANG=$L LC_ALL=$L TERM=$T sh -c 'echo $$ > PID'$run'; exec " +
            pattern +
            " --stats STATS'$run\n"
            "  echo $? > ENDING; mv ENDING ENDED$run\n"  // whole when the test sees it
            "done\n"
            "sleep 600\n";
        write_host_file(dir_ + "/wrapper.sh", wrapper);
        std::string error;
        ASSERT_TRUE(TmuxPane::start("kvtest", dir_, dir_ + "/wrapper.sh", 100, 30, &error))
            << error;
        ASSERT_TRUE(wait_for_screen("second line")) << capture(false);
    }

    bool exists(const std::string& name) { return std::filesystem::exists(dir_ + "/" + name); }
    void start(int run, const std::string& lang = "") {
        if (!lang.empty()) write_host_file(dir_ + "/LANG" + std::to_string(run), lang);
        write_host_file(dir_ + "/GO" + std::to_string(run), "");
    }
    bool ended(int run) {
        return wait_for([&] { return exists("ENDED" + std::to_string(run)); });
    }
    long stat(int run, const std::string& name) {
        std::string s = read_host_file(dir_ + "/STATS" + std::to_string(run));
        size_t at = s.find(name + " ");
        return at == std::string::npos ? -1 : std::atol(s.c_str() + at + name.size() + 1);
    }

    // The pane goes before the machine's folders do.
    void TearDown() override { stop(); }

    TempMachine m_;
    std::string dir_;
};

TEST_F(Tmux, PatternKeysAndTheTerminalGivenBackAsItWas) {
    std::string before = capture(true), cursor_before = cursor();
    start(1);
    ASSERT_TRUE(wait_for_screen("KV screen test pattern")) << capture(false);
    // The pattern reaches the pane in pieces: each part is waited for, not read at once.
    for (const char* glyphs : {"╔════════════════╗", "║ ☺☻♥♦♣♠•◘○◙♂♀♪♫☼║", "║ÇüéâäàåçêëèïîìÄÅ║",
                               "║░▒▓│┤╡╢╖╕╣║╗╝╜╛┐║", "║≡±≥≤⌠⌡÷≈°∙·√ⁿ²■ ║", "bg 7 0123456789ABCDEF"})
        EXPECT_TRUE(wait_for_screen(glyphs)) << glyphs << "\n" << capture(false);
    auto colours_shown = [&] {
        std::string colours = capture(true);
        int distinct = 0;
        for (const char* sgr : {"44m", "41m", "42m", "46m", "45m", "43m", "47m", "40m"})
            distinct += colours.find(sgr) != std::string::npos;
        return distinct == 8 && colours.find("\033[5m") != std::string::npos;  // and blink
    };
    EXPECT_TRUE(wait_for(colours_shown)) << capture(true);
    tmux("send-keys -t kv F1");
    EXPECT_TRUE(wait_for_screen("Keys: 00 3B")) << capture(false);
    tmux("send-keys -t kv C-Left M-F10 S-F5 Home BSpace");
    EXPECT_TRUE(wait_for_screen("Keys: 00 3B 00 73 00 71 00 58 00 47 08")) << capture(false);
    tmux("send-keys -t kv g");  // given back and taken again: the picture comes back whole
    tmux("send-keys -t kv F2");
    EXPECT_TRUE(wait_for_screen("00 47 08 00 3C")) << capture(false);
    EXPECT_TRUE(wait_for_screen("╚════════════════╝")) << capture(false);
    tmux("send-keys -t kv c");
    tmux("send-keys -t kv r");
    tmux("send-keys -t kv Escape");
    ASSERT_TRUE(ended(1)) << capture(false);
    // The end's output may still be on its way to the pane when ENDED is there.
    EXPECT_TRUE(wait_for([&] { return capture(true) == before; })) << capture(true);
    EXPECT_TRUE(wait_for([&] { return cursor() == cursor_before; })) << cursor();
    long one_cell = stat(1, "one_cell_bytes"), full = stat(1, "full_repaint_bytes");
    EXPECT_GT(one_cell, 0);
    EXPECT_LT(one_cell, 64);
    EXPECT_GT(full, 2000);
    std::printf("bytes sent: first paint %ld, one changed cell %ld, full repaint %ld\n",
                stat(1, "first_paint_bytes"), one_cell, full);
}

TEST_F(Tmux, ASignalGivesTheTerminalBack) {
    std::string before = capture(true), cursor_before = cursor();
    start(1);
    ASSERT_TRUE(wait_for_screen("KV screen test pattern"));
    int pid = std::atoi(read_host_file(dir_ + "/PID1").c_str());
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(ended(1));
    // The end's output may still be on its way to the pane when ENDED is there.
    EXPECT_TRUE(wait_for([&] { return capture(true) == before; })) << capture(true);
    EXPECT_TRUE(wait_for([&] { return cursor() == cursor_before; })) << cursor();
}

TEST_F(Tmux, AStopGivesTheTerminalBackAndAContinueTakesItAgain) {
    std::string before = capture(true);
    start(1);
    ASSERT_TRUE(wait_for_screen("KV screen test pattern"));
    int pid = std::atoi(read_host_file(dir_ + "/PID1").c_str());
    ASSERT_GT(pid, 0);
    // The pane's shell has no job control, so the stop passes at once; the terminal is given
    // back and taken again all the same.
    kill(pid, SIGTSTP);
    kill(pid, SIGCONT);
    tmux("send-keys -t kv F3");
    EXPECT_TRUE(wait_for_screen("Keys: 00 3D")) << capture(false);
    EXPECT_TRUE(wait_for_screen("KV screen test pattern")) << capture(false);
    tmux("send-keys -t kv Escape");
    ASSERT_TRUE(ended(1));
    EXPECT_TRUE(wait_for([&] { return capture(true) == before; })) << capture(true);
}

TEST_F(Tmux, WithoutUtf8TheLinesArePlainAscii) {
    start(1, "C");
    ASSERT_TRUE(wait_for_screen("KV screen test pattern"));
    EXPECT_TRUE(wait_for_screen("+================+")) << capture(false);
    EXPECT_TRUE(wait_for_screen("|:%#|++++++|+++++|")) << capture(false);
    tmux("send-keys -t kv Escape");
    ASSERT_TRUE(ended(1));
}

TEST_F(Tmux, ASmallTerminalGetsAMessageUntilItGrowsAndKeysMeanwhileAreDropped) {
    tmux("resize-window -t kv -x 60 -y 20");
    start(1);
    ASSERT_TRUE(wait_for_screen("needs a terminal of 80 x 25")) << capture(false);
    EXPECT_EQ(capture(false).find("KV screen test pattern"), std::string::npos);
    tmux("send-keys -t kv F1 x Escape");  // Esc would end the pattern, were it taken
    tmux("resize-window -t kv -x 100 -y 30");
    ASSERT_TRUE(wait_for_screen("KV screen test pattern")) << capture(false);
    tmux("send-keys -t kv F2");
    EXPECT_TRUE(wait_for_screen("Keys: 00 3C")) << capture(false);
    EXPECT_EQ(capture(false).find("00 3B"), std::string::npos) << capture(false);
    EXPECT_FALSE(exists("ENDED1"));
    tmux("send-keys -t kv Escape");
    ASSERT_TRUE(ended(1));
}

TEST_F(Tmux, ATerminalThatCannotMoveItsCursorIsRefused) {
    std::string before = capture(false);
    write_host_file(dir_ + "/TERM1", "dumb");
    start(1);
    ASSERT_TRUE(ended(1)) << capture(false);
    EXPECT_EQ(read_host_file(dir_ + "/ENDED1"), "1\n");
    // The reason goes to standard error, which the pane's shell sends nowhere; the screen was
    // never taken.
    EXPECT_EQ(capture(false), before);
    EXPECT_FALSE(exists("STATS1"));
}

}  // namespace
