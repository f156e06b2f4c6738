// The whole interactive installation of the demo kit on a real terminal: kvinstall runs in a
// tmux pane, the keys a user would press are sent, each screen is checked as it comes, and the
// pane is exactly as it was at the end. The bytes the terminal gets are recorded (tmux's
// pipe-pane) for the first paint and for one keystroke in an edit field.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "demo_kit.h"
#include "tmux_pane.h"

namespace {

// The text without the blank lines and blanks at its end.
std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

class InstallTmux : public ::testing::Test, public TmuxPane {
  protected:
    void SetUp() override {
        if (!available()) GTEST_SKIP() << "tmux is not installed";
        dir_ = kit_.root();
        std::string wrapper =
            "printf 'before the installation\\n'\n"
            "exec 2>/dev/null\n"
            "while [ ! -e GO ]; do sleep 0.02; done\n"
            "KVDOS_MACHINE=" +
            kit_.root() +
            "/machine.ini KVLANGUAGE= windir= TZ=UTC "
            "LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
            std::string(KV_BIN_DIR) +
            "/kvinstall\n"
            // Made whole under another name first: the test reads it as soon as it is there.
            "echo $? > ENDING; mv ENDING ENDED\n"
            "sleep 600\n";
        write_host_file(dir_ + "/wrapper.sh", wrapper);
        std::string error;
        // The size of the DOS screen: the first paint is measured as a user of such a terminal gets
        // it.
        ASSERT_TRUE(TmuxPane::start("kvinst", dir_, dir_ + "/wrapper.sh", 80, 25, &error)) << error;
        ASSERT_TRUE(wait_for_screen("before the installation")) << capture(false);
    }
    void TearDown() override { stop(); }

    // The bytes the terminal has been sent since the recording began.
    long sent() {
        struct stat st {};
        return ::stat((dir_ + "/SENT").c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    }
    // The count once the program has stopped writing (the same over several polls).
    long settled() {
        long last = -1;
        int same = 0;
        wait_for([&] {
            long now = sent();
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 5;
        });
        return last;
    }

    DemoKit kit_;
    std::string dir_;
};

TEST_F(InstallTmux, AWholeInstallationAndTheTerminalGivenBack) {
    // The pane shows the wrapper's one line, the cursor below it.
    ASSERT_EQ(trimmed(capture(false)), "before the installation");
    ASSERT_EQ(cursor(), "0,1\n");
    tmux("pipe-pane -t kv -o 'cat >> " + dir_ + "/SENT'");
    write_host_file(dir_ + "/GO", "");
    ASSERT_TRUE(wait_for_screen("Target directory (the client's tools")) << capture(false);
    for (const char* text : {"KV Client Install  DOS and Windows", "║   C:\\NET\\", "MEMX386",
                             "[ ]     Remote?        25K", "Esc Leave   Enter Choose"})
        EXPECT_TRUE(wait_for_screen(text)) << text << "\n" << capture(false);
    long first_paint = settled();

    // One character typed into the target field: the editor starts, the text is replaced.
    key("C");
    ASSERT_TRUE(wait_for([&] { return capture(false).find("║   C:\\NET\\") == std::string::npos; }))
        << capture(false);
    long keystroke = settled() - first_paint;
    key("-l ':\\kvnet'");
    key("Enter");
    ASSERT_TRUE(wait_for_screen("║   C:\\KVNET\\")) << capture(false);
    // From the Windows field down to the module boxes; every module; the button.
    for (int i = 0; i < 4; ++i) key("Down");
    key("Space");
    key("Down");
    key("Space");
    key("Down");
    key("Space");
    ASSERT_TRUE(wait_for_screen("[X]     Remote?")) << capture(false);
    key("Tab");
    EXPECT_TRUE(wait_for_screen("Choose Install to begin")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("The KV Client files have been installed and configured."))
        << capture(false);
    EXPECT_TRUE(wait_for_screen("The client was installed into the directory C:\\KVNET\\."))
        << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for_screen("Installation Complete")) << capture(false);
    key("Enter");
    ASSERT_TRUE(wait_for([&] { return std::filesystem::exists(dir_ + "/ENDED"); }))
        << capture(false);
    EXPECT_EQ(read_host_file(dir_ + "/ENDED"), "1\n");
    // The pane as it was, below it the installer's banner (printed before the screen is taken).
    const std::string after =
        "before the installation\nINSTALL 5.1.14\nKV client installation (C) KV Networks";
    EXPECT_TRUE(wait_for([&] { return trimmed(capture(false)) == after; })) << capture(false);
    EXPECT_TRUE(wait_for([&] { return cursor() == "0,3\n"; })) << cursor();
    EXPECT_EQ(capture(true).find("\033["), std::string::npos) << capture(true);

    EXPECT_EQ(kit_.c("C:\\TEMP\\QTKCFG.TMP"), "C:\\KVNET\\BIN\\CONFIGD.EXE");
    EXPECT_EQ(kit_.c("C:\\KVNET\\BIN\\KVDIAL.EXE"), DemoKit::source("disk3/BIN/KVDIAL.EXE"));
    EXPECT_LT(first_paint, 8192);
    EXPECT_LT(keystroke, 200);
    std::printf("bytes sent: first paint of the main screen %ld, one keystroke in a field %ld\n",
                first_paint, keystroke);
}

}  // namespace
