/*
 * Drives the screen functions on a device without a terminal: the cells are read back directly or
 * as a text dump, and the keys come from a script. The fixture starts the device with a script,
 * palette kind and dump file, takes the screen over and opens it; after that a test writes cells
 * and compares them, or waits for bytes and so moves the script on. An exit asked for by the
 * platform code becomes a C++ exception, so a script that ends early or holds a bad entry can be
 * checked by its exit code. One test runs a separate program under the same device, set up through
 * environment variables, and the last one checks key names without a screen.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/base/exit.h"
#include "platform/dos/machine.h"
#include "platform/screen/pc_keys.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "temp_machine.h"

namespace {

// Carries the exit code from the handler to the test's catch block.
struct ExitCode {
    int code;
};
// Throwing unwinds out of the platform call, so the test process lives on after an exit request.
void throw_exit(int code) {
    throw ExitCode{code};
}

// The screen and the exit handler outlast a single test, so the fixture installs the handler
// before each test and undoes both afterwards.
class Headless : public ::testing::Test {
  protected:
    // May be called again within a test to begin afresh with another script or palette kind. The
    // 99 is a marker that screen_open must overwrite, or the check for no animation would fail.
    void start(const std::string& script = "", bool colour = true, const std::string& dump = "") {
        screen_headless_start(script, colour, dump);
        screen_take_over();
        int steps = 99;
        chosen_ = screen_open(colour_, mono_, &steps);
        steps_ = steps;
    }
    void SetUp() override { platform_set_exit_handler(&throw_exit); }
    void TearDown() override {
        screen_reset();
        platform_set_exit_handler(nullptr);
    }
    // Reads bytes while waiting, as a program that wants them would.
    std::string read_bytes(int n) {
        std::string out;
        // The count moves on just when a byte arrives, so idle waits are passed over. A script
        // with too few bytes does not hang the loop: the wait asks for an exit, which arrives here
        // as an ExitCode.
        for (int i = 0; i < n;) {
            uint8_t b;
            if (screen_read_byte(&b, true)) {
                out.push_back(static_cast<char>(b));
                ++i;
            }
        }
        return out;
    }
    // Gives the raw character codes of n cells without their attributes; the caller keeps the
    // range on the screen.
    std::string row(int r, int c, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(screen_cell(r, c + i).character));
        return s;
    }
    // The tests compare the address screen_open returns with these two arrays, not their contents.
    const uint8_t colour_[7] = {1, 0x1F, 0, 0, 0, 0, 0};
    const uint8_t mono_[7] = {1, 0x07, 0, 0, 0, 0, 0};
    const uint8_t* chosen_ = nullptr;
    int steps_ = 0;
};

TEST_F(Headless, OpenChoosesThePaletteSetAndNoAnimation) {
    start("", true);
    EXPECT_EQ(chosen_, colour_);
    EXPECT_EQ(steps_, SCREEN_ANIMATION_NONE);
    int rows, cols;
    screen_get_size(&rows, &cols);
    EXPECT_EQ(rows, 25);
    EXPECT_EQ(cols, 80);
    start("", false);
    EXPECT_EQ(chosen_, mono_);
}

TEST_F(Headless, WritesClipAtTheEdges) {
    start();
    // Columns 77 to 79 take "abc"; the other three characters fall beyond the right edge.
    screen_write(0, 77, "abcdef", 0x1E, 6);
    EXPECT_EQ(row(0, 77, 3), "abc");
    EXPECT_EQ(screen_cell(0, 79).attribute, 0x1E);
    EXPECT_EQ(screen_cell(1, 0).character, ' ');  // no wrap
    // Rows -1 and 25 lie just outside the 25 rows. In the third write x and y fall on columns -2
    // and -1, so z lands in column 0.
    screen_write(-1, 0, "x", 0x70, 1);
    screen_write(25, 0, "x", 0x70, 1);
    screen_write(3, -2, "xyz", 0x70, 3);
    EXPECT_EQ(row(3, 0, 2), "z ");
    screen_write_raw(0, 77, "XY", 2);
    EXPECT_EQ(row(0, 77, 3), "XYc");
    EXPECT_EQ(screen_cell(0, 77).attribute, 0x1E);  // raw keeps the attribute
}

TEST_F(Headless, FillSetAttributeAndScroll) {
    start();
    for (int r = 0; r < 5; ++r) {
        char line[4] = {static_cast<char>('0' + r), static_cast<char>('0' + r),
                        static_cast<char>('0' + r), 0};
        screen_write(r, 0, line, 0x07, 3);
    }
    // Up by 2: rows 0 to 2 take the old rows 2 to 4, and the freed rows 3 and 4 become blanks in
    // the given attribute.
    screen_scroll(0, 0, 5, 3, 0x4E, 2, SCREEN_SCROLL_UP);
    EXPECT_EQ(row(0, 0, 3), "222");
    EXPECT_EQ(row(2, 0, 3), "444");
    EXPECT_EQ(row(3, 0, 3), "   ");
    EXPECT_EQ(screen_cell(4, 0).attribute, 0x4E);
    screen_scroll(0, 0, 5, 3, 0x07, 1, SCREEN_SCROLL_DOWN);
    EXPECT_EQ(row(0, 0, 3), "   ");
    EXPECT_EQ(row(1, 0, 3), "222");
    EXPECT_EQ(row(3, 0, 3), "444");
    screen_scroll(0, 0, 5, 3, 0x07, 0, SCREEN_SCROLL_UP);  // 0 lines blanks it all
    EXPECT_EQ(row(3, 0, 3), "   ");
    // The 20 x 20 block starting at 10,70 is cut to rows 10 to 24 and columns 70 to 79.
    screen_fill(10, 70, 20, 20, 0xB0, 0x13);
    EXPECT_EQ(screen_cell(24, 79).character, 0xB0);
    EXPECT_EQ(screen_cell(9, 79).character, ' ');
    screen_set_attribute(24, 79, 5, 5, 0x8F);
    EXPECT_EQ(screen_cell(24, 79).attribute, 0x8F);
    EXPECT_EQ(screen_cell(24, 79).character, 0xB0);
}

TEST_F(Headless, SaveAndRestoreKeepTheBufferLayoutWhenClipped) {
    start();
    screen_write(24, 78, "AB", 0x1F, 2);
    // 2 rows of 4 cells at two bytes each, character then attribute, make 16. The size covers the
    // whole rectangle, even the cells off the screen.
    ASSERT_EQ(screen_save_size(2, 4), 16);
    std::vector<uint8_t> buffer(16, 0xEE);
    // Columns 80 and 81 do not exist, yet they keep their place in the buffer: the second row
    // starts at byte 8 and its first missing cell at byte 12. The 0xEE filling shows which bytes
    // were left alone.
    screen_save(23, 78, 2, 4, buffer.data());
    EXPECT_EQ(buffer[8], 'A');  // second row, first cell
    EXPECT_EQ(buffer[9], 0x1F);
    EXPECT_EQ(buffer[12], 0xEE);  // off the screen: untouched
    // Wipes the screen, so that "AB" can come back from the buffer alone.
    screen_fill(0, 0, 25, 80, ' ', 0x07);
    screen_restore(23, 78, 2, 4, buffer.data());
    EXPECT_EQ(row(24, 78, 2), "AB");
    EXPECT_EQ(screen_cell(24, 79).attribute, 0x1F);
}

TEST_F(Headless, ShowViewCopiesPartOfAVirtualScreen) {
    start();
    // A virtual screen of 4 rows of 6 cells: the character is 'a' + row, attribute the column.
    std::vector<uint8_t> cells;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 6; ++c) {
            cells.push_back(static_cast<uint8_t>('a' + r));
            cells.push_back(static_cast<uint8_t>(c));
        }
    // Shows 2 rows of 3 cells at 5,10, taken from row 1, column 2 of a source 6 cells wide: hence
    // the letters b and c, and attributes 2 to 4.
    screen_show_view(5, 10, 2, 3, 1, 2, 6, cells.data());
    EXPECT_EQ(row(5, 10, 3), "bbb");
    EXPECT_EQ(row(6, 10, 3), "ccc");
    EXPECT_EQ(screen_cell(5, 10).attribute, 2);
    EXPECT_EQ(screen_cell(5, 12).attribute, 4);
    EXPECT_EQ(screen_cell(5, 13).character, ' ');
}

TEST_F(Headless, DumpShowsGlyphsAndAttributesOnRequest) {
    start();
    screen_write(0, 0, "\xC9\xCD\xBB \x01 \x82t\xE9", 0x1E, 9);
    screen_set_cursor(3, 4);
    screen_hide_cursor();
    // The part compared runs through the second newline: the heading and the first screen row,
    // whose trailing blanks are not in the dump.
    std::string dump = screen_dump_text();
    EXPECT_EQ(dump.substr(0, dump.find('\n', dump.find('\n') + 1) + 1),
              "--- screen 25 x 80, cursor 3,4 hidden\n╔═╗ ☺ ét\xCE\x98\n");
    std::string with = screen_dump_text(true);
    size_t at = with.find("--- attributes\n");
    ASSERT_NE(at, std::string::npos);
    // The heading is 15 characters long and each cell gives two hex digits. The nine written cells
    // take 18 digits, so the tenth shows the default 07.
    EXPECT_EQ(with.substr(at + 15, 6), "1E1E1E");
    EXPECT_EQ(with.substr(at + 15 + 18, 2), "07");
}

TEST_F(Headless, ScriptEntriesTypeKeysTextsAndRawBytes) {
    start(
        "# a comment\n\nEnter\nAlt F10\n\"C:\\NET é\"\nraw 00 99\nCtrl X   # the exit key\nshift "
        "tab\n");
    EXPECT_EQ(read_bytes(1), "\r");
    // Extended keys are a zero byte and a second code; the explicit length keeps the string from
    // ending at that zero.
    EXPECT_EQ(read_bytes(2), std::string("\0q", 2));
    // The é is two bytes of UTF-8 in the script but arrives as the single code page byte 0x82,
    // which makes 8 bytes in all.
    EXPECT_EQ(read_bytes(8), "C:\\NET \x82");
    EXPECT_EQ(read_bytes(2), std::string("\0\x99", 2));
    EXPECT_EQ(read_bytes(1), "\x18");
    EXPECT_EQ(read_bytes(2), std::string("\0\x0f", 2));
}

TEST_F(Headless, APollNeverTakesANewEntry) {
    start("Enter\n");
    uint8_t b;
    // The poll finds nothing although Enter is next, and leaves that entry for the wait that
    // follows.
    EXPECT_EQ(screen_read_byte(&b, false), 0);
    EXPECT_EQ(screen_read_byte(&b, true), 1);
    EXPECT_EQ(b, '\r');
}

TEST_F(Headless, IdleEntriesAreWaitsWithoutAKey) {
    start("idle 3\nEsc\n");
    uint8_t b;
    int empty = 0;
    while (!screen_read_byte(&b, true)) ++empty;
    EXPECT_EQ(empty, 3);
    EXPECT_EQ(b, 0x1B);
}

TEST_F(Headless, ScriptRunningOutEndsWithExitCodeThree) {
    start("Enter\n");
    read_bytes(1);
    uint8_t b;
    try {
        screen_read_byte(&b, true);
        FAIL() << "no exit";
    } catch (const ExitCode& e) {
        EXPECT_EQ(e.code, 3);
    }
}

TEST_F(Headless, BadEntriesEndWithExitCodeThree) {
    for (const char* script :
         {"Hyper Z\n", "medium A\n", "raw 0G\n", "\"open\n", "dump colours\n"}) {
        // Stands outside the try block: a bad entry must show up when a wait reaches it, not when
        // the script is loaded.
        start(script);
        uint8_t b;
        try {
            screen_read_byte(&b, true);
            // Unlike FAIL, this does not leave the function, so the remaining scripts are still
            // tried.
            ADD_FAILURE() << script;
        } catch (const ExitCode& e) {
            EXPECT_EQ(e.code, 3) << script;
        }
    }
}

TEST_F(Headless, DumpAndMediumEntries) {
    TempMachine m({"C"});
    write_host_file(m.root() + "/d1/DISK1", "");
    write_host_file(m.root() + "/d2/DISK2", "");
    // Drive A gets two media, d1 and d2, for the script to switch between.
    ASSERT_EQ(m.load_raw("[drives]\nA = d1 | d2, removable\nC = C\n"), "");
    std::string dump_file = m.root() + "/dump.txt";
    start("dump\nmedium A: 2\ndump attributes\nEnter\n", true, dump_file);
    screen_write(1, 0, "hello", 0x07, 5);
    // Script entries take effect during a wait, so the first medium is still in. The script counts
    // media from 1 and the machine from 0: "medium A: 2" gives 1 afterwards.
    EXPECT_EQ(machine_inserted_medium(0), 0);
    EXPECT_EQ(read_bytes(1), "\r");
    EXPECT_EQ(machine_inserted_medium(0), 1);
    std::string dump = read_host_file(dump_file);
    EXPECT_EQ(dump.find("--- screen 25 x 80"), 0u);
    EXPECT_NE(dump.find("\nhello\n"), std::string::npos);
    EXPECT_NE(dump.find("--- attributes"), std::string::npos);
}

TEST_F(Headless, ProgramsReadTheEnvironmentsScriptAndStopAtItsEnd) {
    TempMachine m;
    write_host_file(m.root() + "/keys.txt", "\"x\"\nF1\ndump attributes\n");
    std::string dump_file = m.root() + "/dump.txt";
    // kvpattern waits for keys: the script gives two and a dump, then runs out.
    ProgramRun run = run_program({std::string(KV_BIN_DIR) + "/kvpattern"},
                                 {"KVDOS_SCREEN=headless", "KVDOS_KEYS=" + m.root() + "/keys.txt",
                                  "KVDOS_DUMP=" + dump_file});
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_NE(run.err.find("ran out while the program waits for a key"), std::string::npos)
        << run.err;
    std::string dump = read_host_file(dump_file);
    EXPECT_EQ(dump.find("--- screen 25 x 80, cursor 21,15 shown\n"), 0u) << dump;
    EXPECT_NE(dump.find("\n   ╔════════════════╗     fg   0123456789ABCDEF\n"), std::string::npos)
        << dump;
    EXPECT_NE(dump.find("\nB_ ║░▒▓│┤╡╢╖╕╣║╗╝╜╛┐║"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\nKeys: 78 00 3B\n"), std::string::npos) << dump;
    // Row 3 of the attributes: the colour table's row of background 1, foregrounds 0 to F.
    size_t at = dump.find("--- attributes\n");
    ASSERT_NE(at, std::string::npos);
    // Skips the 15 characters of the heading and four rows of 161: 80 cells at two digits, plus
    // the newline. The 16 cells compared start at column 31.
    size_t row4 = at + 15 + 4 * 161;
    EXPECT_EQ(dump.substr(row4 + 31 * 2, 32), "101112131415161718191A1B1C1D1E1F");
}

TEST_F(Headless, EnvironmentOptionsAskForMonochromeAndAnimation) {
    TempMachine m;
    write_host_file(m.root() + "/keys.txt", "F1\n");
    setenv("KVDOS_SCREEN", "headless,mono,animation=6", 1);
    setenv("KVDOS_KEYS", (m.root() + "/keys.txt").c_str(), 1);
    // The variables must be set before this call reads them, and the device is installed before
    // the screen is opened.
    screen_headless_from_environment();
    screen_use_device(screen_headless_device());
    int steps = 0;
    EXPECT_EQ(screen_open(colour_, mono_, &steps), mono_);
    EXPECT_EQ(steps, 6);
    EXPECT_EQ(read_bytes(2), std::string("\0;", 2));
    unsetenv("KVDOS_SCREEN");
    unsetenv("KVDOS_KEYS");
    // Reading the environment again without the variables brings back colour and no animation, so
    // these options do not reach later tests.
    screen_headless_from_environment();
    EXPECT_EQ(screen_open(colour_, mono_, &steps), colour_);
    EXPECT_EQ(steps, SCREEN_ANIMATION_NONE);
}

TEST(PcKeys, NamesAsScriptsUseThem) {
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"Esc", "\x1b"},
        {"enter", "\r"},
        {"F1", std::string("\0;", 2)},
        {"Shift F1", std::string("\0T", 2)},
        {"Alt F10", std::string("\0q", 2)},
        {"Ctrl PgUp", std::string("\0\x84", 2)},
        {"Ctrl Right arrow", std::string("\0t", 2)},
        {"F12", std::string("\0\x86", 2)},
        {"Alt X", std::string("\0-", 2)},
        {"Ctrl X", "\x18"},
        {"Space", " "},
        {"Shift Tab", std::string("\0\x0f", 2)},
        {"a", "a"},
        {"Hyper Z", ""},
        {"Ctrl 1", ""},
    };
    for (const auto& c : cases) {
        uint8_t b[2];
        // A key gives one or two bytes; a name or combination without a code gives 0, which makes
        // the empty string expected in the table.
        int n = pc_key_bytes_by_name(c.name, b);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(b), static_cast<size_t>(n)), c.bytes)
            << c.name;
    }
}

}  // namespace
