/*
 * Checks the reading of message files: opening them in slots, fetching texts in whole-file and
 * cached mode, the errors of a failed open, and variable messages. The fixture builds two small
 * files with the message compiler, puts them on a temporary machine and sets the load directory; a
 * test then configures the mode, opens slots and compares texts. The mode can change only while no
 * slots exist, which is why the loops over modes begin with msg_close_all. Read counts and armed
 * faults make visible what the texts alone would not show.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/country.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "messages/message_source.h"
#include "platform/base/exit.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

// A source that does not compile is reported as a failure here, but the test goes on with the
// bytes it has.
std::string compile(const std::string& source) {
    std::string bytes, error;
    EXPECT_EQ(msg_compile_source(source, &bytes, &error), 0) << error;
    return bytes;
}

// Messages 0 to count-1, each "text N of TAG".
std::string numbered(int count, const std::string& tag) {
    std::string source = "header \"test file\"\n";
    for (int i = 0; i < count; ++i)
        source += std::to_string(i) + " \"text " + std::to_string(i) + " of " + tag + "\"\n";
    return compile(source);
}

// The two files differ in tag and in length, so a text shows which file it came from, and numbers
// 60 to 79 exist only in the library. KVLANGUAGE is not set; the files are found through the
// English directory that the search tries by default.
struct Messages : ::testing::Test {
    TempMachine m{{"C"}};
    void SetUp() override {
        msg_reset();
        locale_reset();
        fault_reset();
        m.load("[machine]\ncurrent = C:\\\n");
        m.write("C:\\KIT\\NLS\\ENGLISH\\APP.MSG", numbered(60, "app"));
        m.write("C:\\KIT\\NLS\\ENGLISH\\PANELLIB.MSG", numbered(80, "lib"));
        msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
    }
    void TearDown() override {
        msg_reset();
        fault_reset();
        platform_set_exit_handler(nullptr);
    }
};

TEST_F(Messages, LoadDirectoryMustBeSetFirst) {
    msg_reset_load_dir();
    char error[MSG_ERROR_SIZE] = "untouched";
    EXPECT_EQ(msg_open(1, "APP.MSG", error), -7);
    // The missing load directory is told by the code alone; the caller's buffer is not written.
    EXPECT_STREQ(error, "untouched");
}

TEST_F(Messages, BothModesReadEveryText) {
    for (int mode : {MSG_READ_WHOLE, MSG_READ_CACHED}) {
        msg_close_all();
        msg_configure(mode, 256, 50);
        ASSERT_EQ(msg_open(1, "app.msg", nullptr), 1);
        ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
        EXPECT_STREQ(msg_slot_path(1), "C:\\KIT\\NLS\\ENGLISH\\APP.MSG");
        EXPECT_STREQ(msg_text(7), "text 7 of app");
        EXPECT_STREQ(msg_text(msg_library(7)), "text 7 of lib");
        // A library number has the top bit set and is negative as a 16-bit value: 0x8000 + 79
        // becomes -32689.
        EXPECT_STREQ(msg_text(static_cast<int16_t>(0x8000 + 79)), "text 79 of lib");
        EXPECT_STREQ(msg_text(0), "text 0 of app");
        EXPECT_STREQ(msg_text(60), "");  // beyond the index
        EXPECT_STREQ(msg_text(32767), "");
        // Slot 5 lies outside the table, which ends at 4, and slot 2 is in range but empty; both
        // give an empty text.
        EXPECT_STREQ(msg_fetch(5, 1), "");
        EXPECT_STREQ(msg_fetch(2, 1), "");
        // The library bit outranks the slot: slot 1 is asked for, but the text comes from the
        // library file.
        EXPECT_STREQ(msg_fetch(1, -32768 + 3), "text 3 of lib");
        // Lookups that fail must end their count as well, or this would not return to 0.
        EXPECT_EQ(msg_lookups_in_progress(), 0);
    }
}

// A file as other writers make it: numbers without a text point at offset 0, at another place
// inside the index or beyond the file; the index still runs up to the first text.
std::string file_with_gaps() {
    const int count = 10;
    std::string texts[count];
    texts[0] = "zero";
    texts[5] = "five";
    texts[9] = "nine";
    std::string bytes = std::string("foreign\x1a", 8) + std::string(6, '\x01');
    uint32_t offset = 4 * count;
    std::string index, data;
    for (int n = 0; n < count; ++n) {
        // Entry 6 points back into the index, at 8. Entry 7 points to 32752, far beyond the 69
        // bytes of the file.
        uint32_t o = n == 6 ? 8 : n == 7 ? 0x7FF0 : 0;
        if (!texts[n].empty()) {
            o = offset + static_cast<uint32_t>(data.size());
            data += texts[n] + '\0';
        }
        // Offsets are stored with the lowest byte first.
        for (int b = 0; b < 4; ++b) index += static_cast<char>(o >> (8 * b));
    }
    return bytes + index + data;
}

TEST_F(Messages, NumbersWithoutATextAreEmptyAndTheIndexGoesOn) {
    m.write("C:\\KIT\\NLS\\ENGLISH\\GAPS.MSG", file_with_gaps());
    for (int mode : {MSG_READ_WHOLE, MSG_READ_CACHED}) {
        // A missing text has to read as empty with a cache and without one.
        for (int cache : {0, 50}) {
            SCOPED_TRACE(std::to_string(mode) + " cache " + std::to_string(cache));
            msg_close_all();
            msg_configure(mode, 256, cache);
            ASSERT_EQ(msg_open(1, "GAPS.MSG", nullptr), 1);
            // The eleventh value is for number 10, the first one past the index.
            const char* expect[] = {"zero", "", "", "", "", "five", "", "", "", "nine", ""};
            for (int n = 0; n <= 10; ++n) EXPECT_STREQ(msg_fetch(1, n), expect[n]) << n;
        }
    }
    // The dump keeps every text and number; building it again gives our own layout of them.
    std::string source, error, rebuilt;
    ASSERT_EQ(msg_dump_source(file_with_gaps(), &source, &error), 0) << error;
    EXPECT_NE(source.find("\n0 \"zero\"\n5 \"five\"\n9 \"nine\"\n"), std::string::npos) << source;
    ASSERT_EQ(msg_compile_source(source, &rebuilt, &error), 0) << error;
    m.write("C:\\KIT\\NLS\\ENGLISH\\REBUILT.MSG", rebuilt);
    msg_close_all();
    ASSERT_EQ(msg_open(1, "REBUILT.MSG", nullptr), 1);
    EXPECT_STREQ(msg_fetch(1, 9), "nine");
    EXPECT_STREQ(msg_fetch(1, 6), "");
}

TEST_F(Messages, WholeFileLookupsArePointersIntoTheImage) {
    msg_configure(MSG_READ_WHOLE, 256, 50);
    ASSERT_EQ(msg_open(1, "APP.MSG", nullptr), 1);
    // Equal pointers and an unchanged read count show that the second lookup neither copies nor
    // reads.
    const char* first = msg_text(3);
    long reads = msg_file_reads();
    EXPECT_EQ(msg_text(3), first);
    EXPECT_EQ(msg_file_reads(), reads);
    // The image is already in memory, so the texts outlive the file handle.
    msg_close_handles();
    EXPECT_STREQ(msg_text(4), "text 4 of app");
}

TEST_F(Messages, NotFoundAndOpenFailures) {
    char error[MSG_ERROR_SIZE];
    EXPECT_EQ(msg_open(1, "NONE.MSG", error), -1);
    EXPECT_STREQ(error,
                 "The message file NONE.MSG could not be found.\nThe directories specified by the "
                 "LANGUAGE and PATH "
                 "environment variables were searched");
    // An open that fails for another reason than a missing file.
    char path[MSG_PATH_SIZE];
    fault_reset();
    ASSERT_EQ(msg_find("APP.MSG", path, nullptr), 0);
    // Counts the operations of a search alone. msg_open begins with the same search, so the
    // operation after these is the opening of the file.
    long searches = fault_operation_count();
    fault_reset();
    fault_arm(searches + 1);
    EXPECT_EQ(msg_open(1, "APP.MSG", error), -2);
    EXPECT_STREQ(error, "The message file \nC:\\KIT\\NLS\\ENGLISH\\APP.MSG could not be opened.\n");
    // A failed open must leave its slot free.
    EXPECT_FALSE(msg_slot_in_use(1));
    // A short read of the whole file.
    for (int mode : {MSG_READ_WHOLE, MSG_READ_CACHED}) {
        msg_close_all();
        msg_configure(mode, 256, 0);
        // The count restarts after the files are closed, so that operations of the closing do not
        // shift the armed one.
        fault_reset();
        fault_arm(searches + 4);  // open, seek to the end, seek back, read
        EXPECT_EQ(msg_open(1, "APP.MSG", error), -4);
        EXPECT_STREQ(error, mode == MSG_READ_WHOLE
                                ? "A read error occurred when attempting to read "
                                  "\nC:\\KIT\\NLS\\ENGLISH\\APP.MSG.\n"
                                : "A read error occurred while attempting to read message file "
                                  "\nC:\\KIT\\NLS\\ENGLISH\\APP.MSG.\n");
    }
}

TEST_F(Messages, SlotRules) {
    char error[MSG_ERROR_SIZE];
    // Slot -1 asks for a free slot and gets the lowest from 1 up. Slot 0 is never handed out this
    // way: the fifth request fails although 0 is still empty.
    for (int slot = 1; slot <= 4; ++slot) EXPECT_EQ(msg_open(-1, "APP.MSG", error), slot);
    EXPECT_EQ(msg_open(-1, "APP.MSG", error), -5);
    EXPECT_STREQ(error, "The number of open message files is already at the maximum of 5.\n");
    EXPECT_EQ(msg_open(5, "APP.MSG", error), -5);
    EXPECT_EQ(msg_open(0, "PANELLIB.MSG", error), 0);
    // Slot 2 is taken. The refusal leaves its file in place, as the fetch below shows.
    EXPECT_EQ(msg_open(2, "PANELLIB.MSG", error), -6);
    EXPECT_STREQ(error,
                 "The message file PANELLIB.MSG\ncannot be stored in the requested slot number.");
    EXPECT_STREQ(msg_fetch(2, 1), "text 1 of app");
    msg_set_current_slot(3);
    EXPECT_EQ(msg_current_slot(), 3);
    // Neither 0 nor 5 can become the current slot, and the earlier choice stays.
    msg_set_current_slot(0);
    msg_set_current_slot(5);
    EXPECT_EQ(msg_current_slot(), 3);
    // Closing the current slot does not move the choice: msg_text finds nothing in slot 3 until
    // the next file is opened there.
    msg_close(3);
    EXPECT_STREQ(msg_text(1), "");
    EXPECT_EQ(msg_open(-1, "PANELLIB.MSG", error), 3);
    EXPECT_STREQ(msg_text(1), "text 1 of lib");
}

TEST_F(Messages, HeaderWithoutCtrlZInTheFirst410Bytes) {
    // The long header pushes the Ctrl-Z that ends it beyond the part that cached mode examines,
    // which counts as a read error. Whole-file mode has all the bytes and finds it.
    std::string source = "header \"" + std::string(500, 'h') + "\"\n1 \"late\"\n";
    m.write("C:\\KIT\\LATE.MSG", compile(source));
    char error[MSG_ERROR_SIZE];
    msg_configure(MSG_READ_CACHED, 256, 0);
    EXPECT_EQ(msg_open(1, "LATE.MSG", error), -4);
    msg_close_all();
    msg_configure(MSG_READ_WHOLE, 256, 0);
    EXPECT_EQ(msg_open(1, "LATE.MSG", error), 1);
    EXPECT_STREQ(msg_text(1), "late");
}

TEST_F(Messages, WholeFileModeRefusesLargeFiles) {
    // The added bytes lie behind a valid file. They matter to whole-file mode, which has to hold
    // everything, but not to cached mode.
    std::string big = compile("1 \"small\"\n") + std::string(70000, 'x');
    m.write("C:\\KIT\\BIG.MSG", big);
    char error[MSG_ERROR_SIZE];
    msg_configure(MSG_READ_WHOLE, 256, 0);
    EXPECT_EQ(msg_open(1, "BIG.MSG", error), -3);
    EXPECT_STREQ(error,
                 "Memory allocation error: The message file \nC:\\KIT\\BIG.MSG is too large.\n");
    msg_close_all();
    msg_configure(MSG_READ_CACHED, 256, 0);
    EXPECT_EQ(msg_open(1, "BIG.MSG", error), 1);
    EXPECT_STREQ(msg_text(1), "small");
}

TEST_F(Messages, CachedTextsAreCutToTheReadSize) {
    std::string long_text(3000, 'a');
    m.write("C:\\KIT\\LONG.MSG", compile("0 \"" + long_text + "\"\n"));
    for (int size : {256, 2048}) {
        msg_close_all();
        msg_configure(MSG_READ_CACHED, size, 0);
        ASSERT_EQ(msg_open(1, "LONG.MSG", nullptr), 1);
        // One byte of the read size goes to the closing zero: 256 gives 255 characters.
        EXPECT_EQ(std::strlen(msg_text(0)), static_cast<size_t>(size - 1));
    }
    msg_close_all();
    msg_configure(MSG_READ_CACHED, 1000, 0);  // not a read size: keeps 2048
    ASSERT_EQ(msg_open(1, "LONG.MSG", nullptr), 1);
    EXPECT_EQ(std::strlen(msg_text(0)), 2047u);
    msg_configure(MSG_READ_CACHED, 256, 0);  // ignored while a slot table exists
    EXPECT_EQ(std::strlen(msg_text(0)), 2047u);
}

TEST_F(Messages, CacheKeepsTheMostRecent) {
    msg_configure(MSG_READ_CACHED, 256, 50);
    ASSERT_EQ(msg_open(1, "APP.MSG", nullptr), 1);
    // Fifty-one texts pass through a cache of fifty, so the last one pushes out message 0.
    for (int n = 0; n <= 50; ++n)
        EXPECT_EQ(msg_text(n), std::string("text ") + std::to_string(n) + " of app");
    long reads = msg_file_reads();
    // All of these are still cached. Reading downwards leaves 1 as the most recent and 50 as the
    // one used longest ago, which is the next to go.
    for (int n = 50; n >= 1; --n) msg_text(n);
    EXPECT_EQ(msg_file_reads(), reads);
    msg_text(0);  // pushed out by message 50
    EXPECT_EQ(msg_file_reads(), reads + 1);
    // Now 0 is the most recent and 50 (used longest ago) has gone.
    msg_text(0);
    EXPECT_EQ(msg_file_reads(), reads + 1);
    // Message 1 was the most recent before 0 came back, so it is still there.
    msg_text(1);
    EXPECT_EQ(msg_file_reads(), reads + 1);
    msg_text(50);
    EXPECT_EQ(msg_file_reads(), reads + 2);
    // A closed slot's nodes are dropped: another file in that slot gives its own texts.
    msg_close(1);
    ASSERT_EQ(msg_open(1, "PANELLIB.MSG", nullptr), 1);
    EXPECT_STREQ(msg_text(1), "text 1 of lib");
}

TEST_F(Messages, VariableMessages) {
    int reported_message = 0, reported_value = 0;
    // The hook below captures nothing, so it reaches the locals of this test through static
    // pointers. They are set by assignment, since an initializer would run only the first time.
    static int* rm;
    static int* rv;
    rm = &reported_message, rv = &reported_value;
    MsgHooks hooks;
    hooks.report_message = [](int message, int value) { *rm = message, *rv = value; };
    msg_set_hooks(hooks);
    EXPECT_STREQ(msg_text(-5), "");
    char text[8] = "first";
    // The pointer is kept, not a copy of the text: the later strcpy shows through msg_text. The
    // buffer must therefore live as long as the variable message is in use.
    msg_set_variable(-5, text);
    EXPECT_EQ(msg_text(-5), text);
    std::strcpy(text, "later");
    EXPECT_STREQ(msg_text(-5), "later");
    // -42 is the last number accepted. -43 and -1 are refused, and the refusal goes to the hook as
    // message 88 with the number as its value.
    msg_set_variable(-42, "last");
    EXPECT_STREQ(msg_text(-42), "last");
    msg_set_variable(-43, "no");
    EXPECT_EQ(reported_message, 88);
    EXPECT_EQ(reported_value, -43);
    msg_set_variable(-1, "no");
    EXPECT_EQ(reported_value, -1);
    EXPECT_STREQ(msg_text(-1), "");
    EXPECT_EQ(msg_lookups_in_progress(), 0);
    msg_close_all();
    EXPECT_STREQ(msg_text(-42), "last");  // variables outlive the files
}

TEST_F(Messages, LibraryStartTexts) {
    // No file is open here: these texts have to be at hand when the library's own message file is
    // not. The codes are those msg_open returns, such as -1 for a file not found and -7 for a load
    // directory not set.
    EXPECT_STREQ(msg_start_failure_text(-1),
                 "\r\nPANELLIB-4.00-999: The message file PANELLIB.MSG cannot be found.\r\n");
    // Codes -5 and -6, no slot left and slot taken, share one text.
    EXPECT_STREQ(msg_start_failure_text(-6), msg_start_failure_text(-5));
    EXPECT_STREQ(msg_start_failure_text(-7), "\r\nThe load directory has not been set.\n");
    EXPECT_STREQ(msg_start_failure_text(0), "");
    std::string version = msg_version_failure_text();
    EXPECT_NE(
        version.find("The correct version is 4.01.\nSee your network supervisor for assistance.\n"),
        std::string::npos);
}

}  // namespace
