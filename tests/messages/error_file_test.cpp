/*
 * Checks how an error number and a detail number are turned into a title and the number of an
 * explaining message. The fixture compiles an error file and a message library from text, writes
 * both to a temporary machine and opens the library; opening the error file is left to the tests.
 * Hooks put what the code reports into one shared record, which the tests compare after the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "locale/country.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "messages/message_source.h"
#include "platform/base/exit.h"
#include "temp_machine.h"

namespace {

// An indented line pairs a detail number with a message: 300 is used as it is and L40 means
// msg_library(40). The last line of an error serves details not listed; -1 there yields
// msg_library(2), and -2 the detail number written beside it.
const char* kErrors =
    "header \"test errors\\r\\n\"\n"
    "version 1 2\n"
    "error 1 \"Box cannot be placed\"\n"
    "    0x0005 300\n"
    "    0x0007 L40\n"
    "    0 -1\n"
    "error 3 \"Named by context\"\n"
    "    0x8123 -2\n";

// A test sets open as input for the hooks; the other fields record what came out, with -1 for no
// exit.
struct Reports {
    int error_code = 0;
    std::string argument;
    int message = 0;
    int value = 0;
    int open = 0;
    int exit_code = -1;
};
Reports reports;

struct ExitCalled {
    int code;
};
// Throwing leaves the code under test without ending the test process.
[[noreturn]] void throw_exit(int code) {
    throw ExitCalled{code};
}

struct ErrorFile : ::testing::Test {
    TempMachine m{{"C"}};
    void SetUp() override {
        msg_reset();
        locale_reset();
        reports = Reports{};
        std::string bytes, error;
        ASSERT_EQ(err_compile_source(kErrors, &bytes, &error), 0) << error;
        m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.IDX", bytes);
        std::string lib;
        ASSERT_EQ(
            msg_compile_source("2 \"No explanation.\"\n113 \"Error file trouble\"\n", &lib, &error),
            0);
        m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.MSG", lib);
        // Must precede msg_open, which gets a bare file name and finds the library below this
        // program's folder.
        msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
        ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
        MsgHooks hooks;
        hooks.report_error = [](int code, const char* argument) {
            reports.error_code = code;
            reports.argument = argument;
        };
        hooks.report_message = [](int message, int value) {
            reports.message = message;
            reports.value = value;
        };
        hooks.reports_open = [] { return reports.open; };
        hooks.exit_callback = [](int code) { reports.exit_code = code; };
        msg_set_hooks(hooks);
    }
    void TearDown() override {
        msg_reset();
        platform_set_exit_handler(nullptr);
    }
};

TEST_F(ErrorFile, LooksUpTitlesAndExplanations) {
    ASSERT_EQ(err_open(), 0);
    int message = 0;
    EXPECT_STREQ(err_lookup(msg_library(1), 5, &message), "Box cannot be placed");
    EXPECT_EQ(message, 300);
    EXPECT_STREQ(err_lookup(msg_library(1), 7, &message), "Box cannot be placed");
    EXPECT_EQ(message, msg_library(40));
    EXPECT_STREQ(err_lookup(msg_library(1), 99, &message), "Box cannot be placed");
    EXPECT_EQ(message, msg_library(2));
    EXPECT_STREQ(err_lookup(msg_library(3), 0, &message), "Named by context");
    EXPECT_EQ(message, 0x8123);
    // The built-in entry.
    EXPECT_STREQ(err_lookup(0, 0, &message), "");
    EXPECT_EQ(message, msg_library(2));
    EXPECT_EQ(reports.error_code, 0);
}

TEST_F(ErrorFile, FailuresAreReportedAndYieldLibraryTexts) {
    ASSERT_EQ(err_open(), 0);
    int message = 0;
    // Error 2 is missing between 1 and 3. The title is then library text 113, and message 114 is
    // reported; 500, past the last error, is reported as an error with the file's name.
    EXPECT_STREQ(err_lookup(msg_library(2), 0, &message), "Error file trouble");
    EXPECT_EQ(message, msg_library(2));
    EXPECT_EQ(reports.message, 114);
    EXPECT_STREQ(err_lookup(msg_library(500), 0, &message), "Error file trouble");
    EXPECT_EQ(reports.error_code, msg_library(3));
    EXPECT_EQ(reports.argument, "PANELLIB.IDX");
    err_close();
    EXPECT_STREQ(err_lookup(msg_library(1), 5, &message), "Error file trouble");
    EXPECT_EQ(reports.error_code, msg_library(2));
}

TEST_F(ErrorFile, AFailureTwoReportsDeepEndsTheProgram) {
    platform_set_exit_handler(throw_exit);
    // The error file is not open in this test, so the look-up fails, and with two reports open it
    // prints plain text and exits.
    reports.open = 2;
    testing::internal::CaptureStdout();
    int code = -1;
    try {
        int message = 0;
        err_lookup(msg_library(1), 5, &message);
    } catch (const ExitCalled& e) {
        code = e.code;
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, 1);
    // The callback has to run before the exit handler, which throws and does not return.
    EXPECT_EQ(reports.exit_code, 1);
    EXPECT_EQ(out,
              "Unable to access the error file \"PANELLIB.IDX\".\r\nThe error file is probably not "
              "the most current "
              "version.\r\n");
}

TEST_F(ErrorFile, HeaderIsChecked) {
    std::string bytes = m.read("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.IDX");
    // The damaged bytes lie behind this mark; each round spoils one byte of a fresh copy, so each
    // check is met alone.
    size_t mark = bytes.find('\x1a');
    struct {
        size_t at;
        char value;
    } damage[] = {{1, 0x02}, {4, 0x01}, {5, 0x02}};
    for (const auto& d : damage) {
        std::string bad = bytes;
        bad[mark + d.at] = d.value;
        m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.IDX", bad);
        EXPECT_EQ(err_open(), -1) << d.at;
    }
    // Everything from the mark on is intact, so the refusal comes from the long text ahead of it.
    m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.IDX", std::string(420, 'x') + bytes.substr(mark));
    EXPECT_EQ(err_open(), -1);
    m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.IDX", bytes);
    EXPECT_EQ(err_open(), 0);
    EXPECT_TRUE(err_is_open());
}

}  // namespace
