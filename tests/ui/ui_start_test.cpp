// The library's start with each way it can fail, its stop, the exit key from inside a form,
// the options and the help-context stack.

#include <gtest/gtest.h>

#include <string>

#include "box_fixture.h"
#include "messages/message_source.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_system.h"
#include "ui/form.h"
#include "ui/frame.h"
#include "ui/help.h"
#include "ui/list.h"
#include "ui/logical_keys.h"
#include "ui/overlay.h"
#include "ui/ui_start.h"

namespace {

// Carries the exit code from the exit handler to the catch in a test.
struct Ended {
    int code;
};
// An exit handler may not return. Throwing keeps that promise and unwinds through the library to
// the test, so the test process survives a program end.
[[noreturn]] void throw_exit(int code) {
    throw Ended{code};
}

// -1 means that the callback has not run; SetUp puts it back, so a code left by an earlier case
// cannot pass for a new one.
int g_callback = -1;
void exit_callback(int code) {
    g_callback = code;
}

// Reads from the kit built beside the binaries, so the kit has to exist before these tests run.
std::string kit_disk_file(const char* name) {
    return read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/" + name);
}

// Gives each test a temporary machine with a C drive, a stopped clock and an exit handler that
// throws. A test calls kit() to lay out the files, then start() to run the library's start and
// learn whether it returned or ended the program.
class StartTest : public ::testing::Test {
  protected:
    // Tests with several cases call TearDown and SetUp again themselves, so this must rebuild
    // everything a start depends on, not just what a new fixture lacks.
    void SetUp() override {
        machine_ = std::make_unique<TempMachine>(std::vector<std::string>{"C"});
        msg_reset();
        ui_state_reset();
        ui_start_reset();
        screen_reset();
        ovl_unload();
        g_callback = -1;
        platform_set_exit_handler(&throw_exit);
        stop_clock_at_kit_time();
    }
    void TearDown() override {
        // Runs also when the start failed or the test has already stopped the library, so ui_stop
        // has to tolerate both.
        ui_stop();
        platform_set_exit_handler(nullptr);
        lst_reset();
        ovl_unload();
        world_reset(WORLD_SCREEN | WORLD_UI | WORLD_UI_START | WORLD_MESSAGES | WORLD_CLOCK);
    }
    // The kit's files in C:\KIT (all but those left out), the load directory there, the
    // installer's message file open.
    void kit(std::vector<std::string> left_out = {}) {
        auto wanted = [&](const std::string& name) {
            for (const std::string& n : left_out)
                if (n == name) return false;
            return true;
        };
        for (const char* name : {"PANELLIB.MSG", "PANELLIB.IDX", "INSTALL.MSG"})
            if (wanted(name)) put_kit_messages(*machine_, {name});
        if (wanted("_RUN.OVL")) machine_->write("C:\\KIT\\_RUN.OVL", kit_disk_file("_RUN.OVL"));
        msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
        // Slot 1 is the one start() passes on and the failure test looks at. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
    }
    // Starts the library as the installer does; the exit code, or -1 when it started.
    int start(const std::string& script, std::string* out, bool fresh_screen = true) {
        // With fresh_screen false the caller must have started the headless screen already; its
        // cells are kept and the script given here is not used.
        if (fresh_screen) screen_headless_start(script);
        ui_set_exit_callback(&exit_callback);
        ui_help_off();
        UiOptions options;
        options.title_style = 2, options.legend_line = 1, options.keyhelp_lines = 2;
        options.clock_source = 1;
        // Must come before ui_start, since the options are frozen once the library runs.
        ui_set_options(options);
        testing::internal::CaptureStdout();
        // Stays -1 if ui_start returns, which keeps a successful start apart from exit codes 0 and
        // 1.
        int code = -1;
        try {
            // Titles short enough for the bar (the kit's own two need shortening).
            msg_set_variable(-2, "KV tests");
            msg_set_variable(-3, "Start and stop");
            // Takes the titles by number, so variables -2 and -3 must be set before this call.
            ui_start(-2, -3, msg_installer(1), 0, nullptr);
        } catch (Ended e) {
            code = e.code;
        }
        *out = testing::internal::GetCapturedStdout();
        return code;
    }
    // Looks at characters only; a cleared screen may have any attribute.
    bool screen_blank() {
        const ScreenGrid& g = screen_grid();
        for (const ScreenCell& c : g.cells)
            if (c.character != ' ') return false;
        return true;
    }
    std::unique_ptr<TempMachine> machine_;
};

TEST_F(StartTest, EachStartFailurePrintsItsTextAndEndsWithOne) {
    struct Case {
        std::vector<std::string> left_out;
        std::string text;
        bool screen_touched;
    } cases[] = {
        {{"PANELLIB.MSG"}, msg_start_failure_text(-1), false},
        {{"_RUN.OVL"},
         "The screen definition file for the machine type \"\" cannot be found.",
         false},
        {{"PANELLIB.IDX"}, "The error file PANELLIB.IDX cannot be found.", true},
    };
    for (const Case& c : cases) {
        // The fixture's own SetUp has already run, so each case first undoes the previous state;
        // the last case is left to the normal TearDown.
        TearDown();
        SetUp();
        kit(c.left_out);
        std::string out;
        EXPECT_EQ(start("", &out), 1) << c.text;
        // An exact match, so nothing else may reach standard output during a failed start.
        EXPECT_EQ(out, c.text + MSG_START_FAILURE_END) << c.text;
        EXPECT_EQ(g_callback, 1) << c.text;
        EXPECT_FALSE(msg_slot_in_use(1)) << c.text;  // every message file closed
        EXPECT_TRUE(screen_blank()) << c.text;
        EXPECT_FALSE(ui_running());
    }
}

TEST_F(StartTest, AnOldLibraryMessageFileNeverTouchesTheScreen) {
    kit({"PANELLIB.MSG"});
    std::string bytes, error;
    // A message file holding only the version message, with an old number, is enough to make the
    // start refuse it.
    ASSERT_EQ(msg_compile_source("573 \"VeRsIoN=4.00\"\n", &bytes, &error), 0) << error;
    machine_->write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.MSG", bytes);
    // Started here and not by start(), because a fresh screen there would lose the x characters
    // that must survive.
    screen_headless_start("");
    screen_fill(0, 0, 1, 5, 'x', 0x07);  // what was on screen before the start
    std::string out;
    EXPECT_EQ(start("", &out, false), 1);
    EXPECT_EQ(out, std::string(msg_version_failure_text()) + MSG_START_FAILURE_END);
    EXPECT_EQ(screen_cell(0, 0).character, 'x');
}

TEST_F(StartTest, StartsWithTheFrameAndStopsWithTheScreenCleared) {
    kit();
    std::string out;
    ASSERT_EQ(start("", &out), -1) << out;
    EXPECT_TRUE(ui_running());
    EXPECT_FALSE(dos_get_ctrl_break());
    // The expected prefix is the first eight characters of message 1 in upper case. The cast
    // matters because toupper is undefined for negative char values.
    std::string prefix = std::string(msg_text(1)).substr(0, 8);
    for (char& ch : prefix) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ui_application_prefix(), prefix);
    int top = 0, bottom = 0;
    ptl_reserves(&top, &bottom);
    // Follows from the options in start(): one title line at the top, and one legend line plus two
    // key help lines make three at the bottom.
    EXPECT_EQ(top, 1);
    EXPECT_EQ(bottom, 3);
    EXPECT_EQ(kbd_state(KEY_ALT_F10), KBD_HOT);
    EXPECT_EQ(kbd_state(KEY_EXIT_2), KBD_HOT);
    // Options are frozen once started.
    UiOptions other;
    other.title_style = 0;
    ui_set_options(other);
    EXPECT_EQ(ui_options().title_style, 2);
    ui_stop();
    EXPECT_FALSE(ui_running());
    EXPECT_TRUE(dos_get_ctrl_break());
    EXPECT_TRUE(screen_blank());
    EXPECT_FALSE(msg_slot_in_use(0));
}

TEST_F(StartTest, OptionValues) {
    UiOptions o;
    // None of these values is kept: 7 and 5 both become 1, and 1 key help line becomes 2.
    o.title_style = 7, o.legend_line = 5, o.keyhelp_lines = 1;
    ui_set_options(o);
    EXPECT_EQ(ui_options().title_style, 1);
    EXPECT_EQ(ui_options().legend_line, 1);
    EXPECT_EQ(ui_options().keyhelp_lines, 2);
    struct Case {
        int style, type, lines;
    } cases[] = {{1, 0, 3}, {1, 4, 5}, {1, 5, 6}, {1, 2, 4}, {2, 0, 1},
                 {2, 4, 3}, {2, 5, 4}, {2, 1, 2}, {0, 0, 0}};
    // For types 0, 4 and 5, style 1 takes two lines more than style 2: 3 against 1, 5 against 3
    // and 6 against 4.
    for (const Case& c : cases) EXPECT_EQ(ui_title_lines(c.style, c.type), c.lines);
}

TEST_F(StartTest, TheExitKeyInsideAFormEndsTheProgramWithZero) {
    struct Case {
        const char* key;
    } cases[] = {{"Alt F10"}, {"Ctrl X"}};
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        kit();
        std::string out;
        // The script types into the field, presses the exit key and answers the question with
        // Enter, which takes Yes because the bar starts there.
        ASSERT_EQ(start(std::string("\"AB\"\n") + c.key + "\nEnter\n", &out), -1) << out;
        char text[8] = "";
        frm_begin();
        fld_text(1, 10, 5, 0, text, nullptr);
        int code = -1;
        try {
            // Is not expected to return: the exit throws through it, and code would stay -1 if it
            // did return.
            frm_run(-1, 3, 5, 8, 40, 6, 38, false, false, -1, 0);
        } catch (Ended e) {
            code = e.code;
        }
        EXPECT_EQ(code, 0) << c.key;
        EXPECT_EQ(g_callback, 0) << c.key;
        EXPECT_FALSE(ui_running()) << c.key;
        EXPECT_TRUE(screen_blank()) << c.key;
        // The throw skipped the normal way out of the form, so the form and list state are cleared
        // by hand before the next case.
        frm_end();
        lst_reset();
    }
}

TEST_F(StartTest, NoToTheExitQuestionGoesOn) {
    kit();
    std::string out;
    // Down arrow moves the bar from Yes to No; the final Esc then leaves the form, which is why
    // frm_run gives 0.
    ASSERT_EQ(start("Alt F10\nDown arrow\nEnter\nEsc\n", &out), -1) << out;
    char text[8] = "";
    frm_begin();
    fld_text(1, 10, 5, 0, text, nullptr);
    EXPECT_EQ(frm_run(-1, 3, 5, 8, 40, 6, 38, false, false, -1, 0), 0);
    EXPECT_TRUE(ui_running());
    // The exit key must be hot again after a No, or the question could be asked only once.
    EXPECT_EQ(kbd_state(KEY_ALT_F10), KBD_HOT);
    frm_end();
}

TEST_F(StartTest, HelpContexts) {
    kit();
    std::string out;
    // The overflow and the pop of an empty stack each show a message that waits for a key.
    ASSERT_EQ(start("Enter\nEnter\n", &out), -1) << out;
    // The start may leave entries on the stack, so the filling loop counts from this depth and not
    // from 0.
    int base = help_depth();
    help_push(5);  // no application help file: kept as no help
    EXPECT_EQ(help_current(), HELP_NONE);
    // The context kept as no help still took an entry, so it needs its own pop.
    help_pop();
    for (int i = base; i < HELP_STACK_SIZE; ++i) help_push(HELP_NONE);
    help_push(7);  // too many: shown, counted
    EXPECT_EQ(help_depth(), HELP_STACK_SIZE);
    // The push that did not fit was counted, so this pop only cancels it and the depth stays at
    // HELP_STACK_SIZE. Pushes and pops thus stay paired even past the limit.
    help_pop();  // undoes the overflow
    EXPECT_EQ(help_depth(), HELP_STACK_SIZE);
    while (help_depth() > 0) help_pop();
    // Shows the second message, which uses up the script's second Enter, and must not take the
    // depth below 0.
    help_pop();  // empty
    EXPECT_EQ(help_depth(), 0);
}

}  // namespace
