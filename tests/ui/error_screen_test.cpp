/*
 * Checks how library errors and plain messages are shown on the error screen, and how a fatal one
 * ends the program. A report fills the error screen, waits for a key and then either puts the old
 * screen back or leaves through the exit handler, according to its severity. The key script stores
 * the screen with "F10" during the wait and answers with "Enter". Where the program should end,
 * the handler throws the exit code, so the tests can catch it and look at the output and at the
 * callbacks that ran before.
 */
#include "ui/error_screen.h"

#include <gtest/gtest.h>

#include "box_fixture.h"
#include "platform/base/exit.h"
#include "ui/palette_stack.h"

namespace {

class ErrorScreenTest : public BoxTest {
  protected:
    // The screen start also makes an error screen, so that one is destroyed and another created
    // once the reserves are set again. Its 18 rows then lie within rows 1 to 21, starting at row
    // 2. The capture hook goes in last and empties the list of stored screens.
    void restart(const std::string& script) {
        ptl_set_reserves(1, 3);
        start_screen(script);
        ptl_set_reserves(1, 3);
        err_screen_destroy();
        ASSERT_EQ(err_screen_create(), 0);
        capture_on_f10();
    }
};

// Throws instead of returning, because the code that ends the program does not expect control
// back.
[[noreturn]] void throw_exit(int code) {
    throw code;
}
// The callbacks are plain functions with no data argument, so they leave their results in globals,
// which the test sets to zero before use.
int g_exit_callback = 0;
void exit_callback(int code) {
    g_exit_callback = code;
}
int g_stops = 0;
void count_stop() {
    ++g_stops;
}

TEST_F(ErrorScreenTest, ALibraryErrorShowsHeadingExplanationAndWhatHappensNext) {
    restart("F10\nEnter\n");
    ScreenGrid before = screen_grid();
    // The last two numbers fill the places for rows and columns in the explanation. Of 0x105 the
    // heading shows the low byte, 5, as the detail.
    err_report(err_library(1), 0x105, ERR_FAILED, 30, 90);
    ASSERT_EQ(waiting_screens().size(), 1u);
    const ScreenGrid& shown = waiting_screens()[0];
    EXPECT_EQ(screen_rect(shown, 2, 5, 18, 70),
              "╔════════════════════════════════════════════════════════════════════╗\n"
              "║                               Error                                ║\n"
              "╠════════════════════════════════════════════════════════════════════╣\n"
              "║ PANELLIB-601: Window cannot be placed (detail 5)                   ║\n"
              "║                                                                    ║\n"
              "║ A window of 30 rows and 90 columns does not fit on the screen.     ║\n"
              "║                                                                    ║\n"
              "║ The program goes on, but the last action did not complete.         ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                                                                    ║\n"
              "║                     Press any key to continue                      ║\n"
              "╚════════════════════════════════════════════════════════════════════╝\n");
    EXPECT_EQ(attribute_at(shown, 2, 5), 0x4E);  // palette 3, attribute 2
    EXPECT_EQ(attribute_at(shown, 7, 7), 0x04);  // the explanation in attribute 0
    EXPECT_EQ(pal_current(), 0);                 // and the palette as it was
    EXPECT_EQ(screen_rect(before, 0, 0, 25, 80), screen_rect(0, 0, 25, 80));
    // A finished report must not stay counted as open.
    EXPECT_EQ(err_reports_open(), 0);
}

TEST_F(ErrorScreenTest, AMessageHasNoHeadingAndTheClosingTextFollowsTheSeverity) {
    restart("F10\nEnter\nF10\nEnter\n");
    // The 77 fills the place in the message text. This message and the next one each use up one
    // "F10" and "Enter" pair of the script.
    ui_message(msg_library(88), ERR_NOTE, 77);
    ui_message(msg_library(18), ERR_FAILED);
    ASSERT_EQ(waiting_screens().size(), 2u);
    // Row 5 is the first text row below the title. An error report has its heading with the number
    // there; a message starts with its own text.
    EXPECT_EQ(screen_rect(waiting_screens()[0], 5, 6, 3, 68),
              " Variable message 77 does not exist.\n\n Press a key to continue.\n");
    EXPECT_EQ(screen_rect(waiting_screens()[1], 5, 6, 3, 68),
              " There is not enough memory for this screen.\n\n"
              " The program goes on, but the last action did not complete.\n");
}

TEST_F(ErrorScreenTest, SeverityOneEndsTheProgramAfterTheExitCallbackAndTheStop) {
    restart("F10\nEnter\n");
    g_exit_callback = 0, g_stops = 0;
    ui_set_exit_callback(&exit_callback);
    ui_set_stop(&count_stop);
    platform_set_exit_handler(&throw_exit);
    int code = 0;
    try {
        // A fatal report also waits for a key before it ends the program, which is why the script
        // still needs its "Enter".
        err_report(err_library(0), 3, ERR_FATAL, 3);
    } catch (int c) {
        code = c;
    }
    platform_set_exit_handler(nullptr);
    EXPECT_EQ(code, 1);
    // The exit handler throws out of the report, so both callbacks must have run before it was
    // called.
    EXPECT_EQ(g_exit_callback, 1);
    EXPECT_EQ(g_stops, 1);
    ASSERT_EQ(waiting_screens().size(), 1u);
    std::string shown = screen_rect(waiting_screens()[0], 5, 6, 5, 68);
    EXPECT_NE(shown.find("PANELLIB-610: Internal error (detail 3)"), std::string::npos) << shown;
    EXPECT_NE(shown.find("The program cannot go on and will end."), std::string::npos) << shown;
}

TEST_F(ErrorScreenTest, AnErrorFileThatFailsInsideTwoReportsEndsTheProgram) {
    restart("Enter\n");
    // With the file closed, the report can no longer fetch its own texts.
    err_close();  // as the installer closes it right after the start
    platform_set_exit_handler(&throw_exit);
    testing::internal::CaptureStdout();
    int code = 0;
    try {
        err_report(err_library(1), 0, ERR_FAILED, 3, 4);
    } catch (int c) {
        code = c;
    }
    std::string out = testing::internal::GetCapturedStdout();
    platform_set_exit_handler(nullptr);
    EXPECT_EQ(code, 1);
    // The lines go to standard output and end in CR LF; the error that was first reported does not
    // appear in them.
    EXPECT_EQ(out,
              "Unable to access the error file \"PANELLIB.IDX\".\r\n"
              "The error file is probably not the most current version.\r\n");
}

TEST_F(ErrorScreenTest, WithoutTheErrorScreenOnlyAFatalReportDoesAnything) {
    err_screen_destroy();
    ui_message(msg_library(18), ERR_FAILED);  // no screen, no wait (the script is empty)
    platform_set_exit_handler(&throw_exit);
    // The capture begins after the first message, so the text compared below comes from the fatal
    // one alone.
    testing::internal::CaptureStdout();
    int code = 0;
    try {
        ui_message(msg_library(18), ERR_FATAL);
    } catch (int c) {
        code = c;
    }
    std::string out = testing::internal::GetCapturedStdout();
    platform_set_exit_handler(nullptr);
    EXPECT_EQ(code, 1);
    // Without an error screen the fatal message is printed bare, with no closing text and no wait
    // for a key.
    EXPECT_EQ(out, "There is not enough memory for this screen.\r\n");
}

}  // namespace
