/*
 * Builds run-time overlay files byte by byte, puts them on a temporary machine's drive and checks
 * what ovl_load makes of them. A load finds the file, checks its header, reads the tables through
 * a directory of offsets and replaces the palettes, keys, line characters and key names in
 * ui_state(). The tests cover the search order, damaged and shortened files, failing file
 * operations and the choice of a second driver. A loaded overlay stays until ovl_unload or a state
 * reset, so tests that load repeatedly do one of these in between.
 */
#include "ui/overlay.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/fault.h"
#include "platform/screen/screen.h"
#include "temp_machine.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/screen.h"

namespace {

// A run-time overlay file laid out section after section; `mark` tells them apart.
struct OverlayFile {
    std::string header = "Test overlay\r\n";
    uint8_t type = 1, major = 4, minor = 0;
    // The first byte is the number of palettes, followed by six attributes for each: 1 + 2 * 6 =
    // 13 bytes. The mono set is laid out the same way with one palette.
    std::vector<uint8_t> colour = {2,    0x1F, 0x1E, 0x71, 0x9F, 0x9E, 0xF1,
                                   0x13, 0x1B, 0x31, 0x93, 0x9B, 0x0B};
    std::vector<uint8_t> mono = {1, 0x07, 0x0F, 0x70, 0x87, 0x8F, 0xF0};
    // 60 keys of 8 bytes each: flag, length, then room for six sequence bytes.
    std::vector<uint8_t> keys = std::vector<uint8_t>(480, 0);
    std::vector<uint8_t> lines = std::vector<uint8_t>(58, 0);
    // The explicit length 12 keeps the zeros inside the literal. The extra zero after it forms an
    // empty name, which ends the list.
    std::string names = std::string("Escape\0Quit\0", 12) + '\0';
    // 60 words of two bytes, low byte first; the constructor's 0x34, 0x12 therefore reads back as
    // 0x1234.
    std::vector<uint8_t> entries = std::vector<uint8_t>(120, 0);
    std::vector<uint8_t> code = {0x90, 0x90, 0xC3};
    std::vector<uint8_t> extra;  // after the code: a second driver

    OverlayFile() {
        keys[0] = 0, keys[1] = 1, keys[2] = 0x1B;   // key 0: Esc
        keys[8] = 0, keys[9] = 1, keys[10] = 0x18;  // key 1: Ctrl X
        for (int i = 0; i < 58; ++i) lines[i] = static_cast<uint8_t>(0xA0 + i);
        entries[0] = 0x34, entries[1] = 0x12;
    }

    // Writes header text, 0x1A, three signature bytes, type and version, then a directory of eight
    // words and the sections. Offsets count from the directory, whose place in the file is
    // returned in base_out. With the default contents the directory is at byte 21, the colour set
    // at offset 16, the keys at 36 and the code at 707, 731 bytes in total.
    std::string bytes(uint16_t* base_out = nullptr) const {
        std::string out = header;
        out += '\x1A';
        out += "\x01\x23\xFA";
        out += static_cast<char>(type);
        out += static_cast<char>(major);
        out += static_cast<char>(minor);
        size_t base = out.size();
        if (base_out) *base_out = static_cast<uint16_t>(base);
        // Reserves the directory's 16 bytes now; the words are filled in at the end, when the
        // place of each section is known.
        out.append(16, '\0');
        uint16_t dir[8];
        auto add = [&](const void* p, size_t n) {
            size_t at = out.size() - base;
            out.append(static_cast<const char*>(p), n);
            return static_cast<uint16_t>(at);
        };
        dir[0] = add(colour.data(), colour.size());
        // The mono set gets no directory word. It follows the colour set directly, so its place
        // depends on the palette count in the colour set's first byte.
        add(mono.data(), mono.size());
        dir[1] = add(keys.data(), keys.size());
        dir[2] = add(lines.data(), lines.size());
        dir[3] = add(names.data(), names.size());
        // Words 4 and 7 hold the lengths of the names and the code; the other six words are
        // offsets.
        dir[4] = static_cast<uint16_t>(names.size());
        dir[5] = add(entries.data(), entries.size());
        dir[6] = add(code.data(), code.size());
        dir[7] = static_cast<uint16_t>(code.size());
        // The second driver is not entered in the directory either, so only a select-driver
        // operation can lead to it.
        add(extra.data(), extra.size());
        for (int i = 0; i < 8; ++i) {
            // Low byte first, whatever the byte order of the machine that runs the test.
            out[base + i * 2] = static_cast<char>(dir[i] & 0xFF);
            out[base + i * 2 + 1] = static_cast<char>(dir[i] >> 8);
        }
        return out;
    }
};

const char* g_load_dir = nullptr;
// Reads the variable at each call, so a test can change the load directory after the callback was
// registered. Null, the value SetUp gives it, stands for no load directory.
const char* load_dir() {
    return g_load_dir;
}

class Overlay : public ::testing::Test {
  protected:
    void SetUp() override {
        ui_state_reset();
        screen_reset();
        fault_reset();
        g_load_dir = nullptr;
        ovl_set_load_directory(&load_dir);
    }
    void TearDown() override {
        fault_reset();
        ui_state_reset();
    }
    // For tests that do not look at the machine type; ovl_load still needs a buffer to write it
    // to.
    int load() {
        char name[OVL_MACHINE_TYPE_SIZE];
        return ovl_load(name);
    }
    // The first colour palette byte says which file was loaded.
    uint8_t loaded_mark() { return ui_state().overlay.colour_set[1]; }
    // A complete file that differs from the default only in the byte loaded_mark() reads, so files
    // in several directories can be told apart after a load.
    static std::string marked(uint8_t mark) {
        OverlayFile f;
        f.colour[1] = mark;
        return f.bytes();
    }
};

TEST_F(Overlay, LoadsEveryTableOfTheFile) {
    TempMachine m;
    OverlayFile f;
    f.minor = 9;
    m.write("C:\\_RUN.OVL", f.bytes());
    // Filled with x so that the empty string checked below must have been written by ovl_load. No
    // machine type is set, which makes the file name plain _RUN.OVL.
    char name[OVL_MACHINE_TYPE_SIZE] = {'x', 'x', 'x', 'x', 'x', 'x'};
    ASSERT_EQ(ovl_load(name), 0);
    EXPECT_STREQ(name, "");
    EXPECT_TRUE(ovl_loaded());
    const UiState& s = ui_state();
    EXPECT_EQ(s.overlay.colour_set[0], 2);
    EXPECT_EQ(s.overlay.colour_set[7], 0x13);
    EXPECT_EQ(s.overlay.mono_set[0], 1);
    EXPECT_EQ(s.overlay.mono_set[3], 0x70);
    EXPECT_EQ(s.keyboard.keys[1].length, 1);
    EXPECT_EQ(s.keyboard.keys[1].bytes[0], 0x18);
    EXPECT_EQ(s.keyboard.keys[8].length, 0);  // F1 is not in this file
    EXPECT_EQ(s.screen.line_chars[57], 0xA0 + 57);
    EXPECT_STREQ(kbd_key_name(0), "Escape");
    EXPECT_STREQ(kbd_key_name(1), "Quit");
    EXPECT_STREQ(kbd_key_name(2), "");  // names are replaced, not merged
    size_t size = 0;
    const uint8_t* code = ovl_driver_code(&size);
    ASSERT_EQ(size, 3u);
    EXPECT_EQ(code[2], 0xC3);
    EXPECT_EQ(ovl_entry_offsets()[0], 0x1234);
    // Loading again changes nothing.
    m.write("C:\\_RUN.OVL", marked(0x55));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x1F);
    ovl_unload();
    EXPECT_FALSE(ovl_loaded());
    // The size pointer may be null. With no overlay loaded both calls give the same pointer and
    // the size becomes 0.
    EXPECT_EQ(ovl_driver_code(&size), ovl_driver_code(nullptr));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(ui_state().overlay.colour_set[0], 5);  // the library's own palettes again
}

TEST_F(Overlay, MachineTypeNamesTheFileAndIsCutToFiveCharacters) {
    // Only KVSTA of the nine characters is used, both for the file name and for the text handed
    // back. The buffer is filled with z first, so the ending zero has to come from ovl_load.
    TempMachine m({"C"}, "[machine]\nmachine_type = KVSTATION\n");
    m.write("C:\\KVSTA_RUN.OVL", marked(0x42));
    char name[OVL_MACHINE_TYPE_SIZE];
    std::memset(name, 'z', sizeof name);
    ASSERT_EQ(ovl_load(name), 0);
    EXPECT_STREQ(name, "KVSTA");
    EXPECT_EQ(loaded_mark(), 0x42);
}

TEST_F(Overlay, SearchOrderCurrentDirectoryPathLoadDirectory) {
    TempMachine m({"C"}, "[environment]\nPATH = C:\\EMPTY;C:\\DOS\\;C:\\NET\n");
    m.mkdir("C:\\EMPTY");
    m.mkdir("C:\\DOS");
    m.write("C:\\NET\\_RUN.OVL", marked(0x02));
    m.write("C:\\LOAD\\_RUN.OVL", marked(0x03));
    g_load_dir = "C:\\LOAD\\";
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x02);  // PATH before the load directory
    // Without unloading, the next ovl_load would return 0 at once and keep the old tables, and the
    // mark would say nothing about the search.
    ovl_unload();
    m.write("C:\\_RUN.OVL", marked(0x01));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x01);  // the current directory first
    ovl_unload();
    m.write("C:\\DOS\\_RUN.OVL", marked(0x04));
    std::remove(m.host("C:\\_RUN.OVL").c_str());
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x04);  // "C:\DOS\" gets no second backslash
    ovl_unload();
    std::remove(m.host("C:\\DOS\\_RUN.OVL").c_str());
    std::remove(m.host("C:\\NET\\_RUN.OVL").c_str());
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x03);
    ovl_unload();
    std::remove(m.host("C:\\LOAD\\_RUN.OVL").c_str());
    EXPECT_EQ(load(), OVL_NO_FILE);
}

TEST_F(Overlay, AnEmptyPathElementEndsTheWalk) {
    // The two semicolons enclose an empty element. The walk stops there and does not reach C:\NET,
    // although a good file lies in it.
    TempMachine m({"C"}, "[environment]\nPATH = C:\\DOS;;C:\\NET\n");
    m.mkdir("C:\\DOS");
    m.write("C:\\NET\\_RUN.OVL", marked(0x02));
    EXPECT_EQ(load(), OVL_NO_FILE);
}

TEST_F(Overlay, OtherFailureInTheCurrentDirectorySkipsThePath) {
    TempMachine m({"C"}, "[environment]\nPATH = C:\\NET\n");
    m.mkdir("C:\\_RUN.OVL");  // a folder of that name: it cannot be opened, but it is there
    m.write("C:\\NET\\_RUN.OVL", marked(0x02));
    // Only a missing file sends the search on along PATH. Any other failure skips PATH, and with
    // no load directory set it is also the result.
    int result = load();
    EXPECT_LT(result, 0);
    EXPECT_NE(result, OVL_NO_FILE);
    EXPECT_FALSE(ovl_loaded());
    m.write("C:\\LOAD\\_RUN.OVL", marked(0x03));
    g_load_dir = "C:\\LOAD\\";
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(loaded_mark(), 0x03);  // the load directory is still tried
}

TEST_F(Overlay, HeaderChecks) {
    TempMachine m;
    struct Case {
        const char* what;
        std::string bytes;
        int result;
    };
    OverlayFile ok;
    OverlayFile at409;
    // With 409 header characters the 0x1A is byte 410, the last place where it is still accepted;
    // one character more is a bad header.
    at409.header = std::string(409, 'h');
    OverlayFile at410;
    at410.header = std::string(410, 'h');
    OverlayFile type2;
    type2.type = 2;
    OverlayFile major3;
    major3.major = 3;
    OverlayFile major5;
    major5.major = 5;
    OverlayFile minor200;
    minor200.minor = 200;
    std::string bad_signature = ok.bytes();
    // The signature follows the 0x1A at header.size(), so + 2 is its second byte, 0x23 in a good
    // file.
    bad_signature[ok.header.size() + 2] = 0x24;
    const Case cases[] = {
        {"good", ok.bytes(), 0},
        {"0x1A as byte 410", at409.bytes(), 0},
        {"0x1A as byte 411", at410.bytes(), OVL_BAD_HEADER},
        {"type 2", type2.bytes(), OVL_BAD_HEADER},
        {"major 3", major3.bytes(), OVL_BAD_HEADER},
        {"major 5", major5.bytes(), OVL_BAD_HEADER},
        {"minor 200", minor200.bytes(), 0},
        {"signature", bad_signature, OVL_BAD_HEADER},
        {"empty file", "", OVL_FAILED},
        {"text only", "just text\r\n", OVL_BAD_HEADER},
        {"ends after 0x1A", "abc\x1A\x01\x23", OVL_FAILED},
    };
    for (const Case& c : cases) {
        // Drops what an earlier good case loaded; otherwise ovl_load would report success without
        // opening the new file.
        ui_state_reset();
        ovl_set_load_directory(&load_dir);
        m.write("C:\\_RUN.OVL", c.bytes);
        EXPECT_EQ(load(), c.result) << c.what;
        EXPECT_EQ(ovl_loaded(), c.result == 0) << c.what;
    }
}

TEST_F(Overlay, EveryShortFileFailsAndLeavesTheTablesAlone) {
    TempMachine m;
    std::string full = OverlayFile().bytes();
    // Cuts the file at each length from 0 to one byte short of complete. Even when only the last
    // code byte is missing, F1 and the name Esc must still be the defaults, so no table may be
    // replaced before the whole file has been read.
    for (size_t n = 0; n < full.size(); ++n) {
        ui_state_reset();
        m.write("C:\\_RUN.OVL", full.substr(0, n));
        int result = load();
        ASSERT_TRUE(result == OVL_FAILED || result == OVL_BAD_HEADER) << n << ": " << result;
        EXPECT_EQ(ui_state().keyboard.keys[8].length, 2) << n;  // F1 still the default
        EXPECT_STREQ(kbd_key_name(0), "Esc") << n;
    }
}

TEST_F(Overlay, OffsetsPastTheEndFail) {
    TempMachine m;
    uint16_t base = 0;
    // Words 4 and 7 are lengths and are left out here. Setting the high byte to 0x7F makes an
    // offset of at least 0x7F00, 32512, while the data ends 710 bytes after the directory.
    for (int word : {0, 1, 2, 3, 5, 6}) {
        ui_state_reset();
        std::string bytes = OverlayFile().bytes(&base);
        bytes[base + word * 2 + 1] = '\x7F';
        m.write("C:\\_RUN.OVL", bytes);
        EXPECT_EQ(load(), OVL_FAILED) << "word " << word;
    }
    ui_state_reset();
    std::string bytes = OverlayFile().bytes(&base);
    // The low byte stays 13, so the length becomes 0x100D, 4109 bytes, and runs past the end of
    // the file.
    bytes[base + 4 * 2 + 1] = '\x10';  // names 4 KiB long
    m.write("C:\\_RUN.OVL", bytes);
    EXPECT_EQ(load(), OVL_FAILED);
}

TEST_F(Overlay, EveryFailingFileOperationEndsTheLoadCleanly) {
    TempMachine m;
    m.write("C:\\_RUN.OVL", OverlayFile().bytes());
    // Makes the first file operation fail, then the second, and so on, until a load finishes
    // before its fault is reached. That load must succeed and ends the loop; the limit of 200
    // stops a loop that does not get there.
    for (long nth = 1;; ++nth) {
        ui_state_reset();
        fault_reset();
        fault_arm(nth);
        int result = load();
        if (!fault_fired()) {
            EXPECT_EQ(result, 0);
            break;
        }
        // Loaded whole, or not at all (a failed close after the last read loses nothing).
        EXPECT_EQ(ovl_loaded(), result == 0) << nth;
        // 0x18 is key 1 from the file, 0x00 the first byte of the default Alt F10, so the byte
        // shows which table is in place.
        EXPECT_EQ(ui_state().keyboard.keys[1].bytes[0], result == 0 ? 0x18 : 0x00) << nth;
        ASSERT_LT(nth, 200);
    }
}

TEST_F(Overlay, NamesAndKeysAreBounded) {
    TempMachine m;
    OverlayFile f;
    f.names.clear();
    for (int i = 0; i < 40; ++i) f.names += "Name" + std::to_string(i) + std::string(1, '\0');
    // Replaces "Name0" and its zero, six bytes, by a name of 50 characters, which has to be cut to
    // fit UI_KEY_NAME_SIZE with its ending zero.
    f.names.replace(0, 6, std::string(50, 'L') + std::string(1, '\0'));
    f.names += '\0';
    f.keys[2 * 8 + 1] = 7;  // a key of 7 bytes cannot be
    f.keys[3 * 8 + 1] = 6;
    for (int i = 0; i < 6; ++i) f.keys[3 * 8 + 2 + i] = static_cast<uint8_t>('a' + i);
    m.write("C:\\_RUN.OVL", f.bytes());
    ASSERT_EQ(load(), 0);
    EXPECT_EQ(std::string(kbd_key_name(0)), std::string(UI_KEY_NAME_SIZE - 1, 'L'));
    // The file brings 40 names, but only those for keys 0 to 33 are kept. Key 2 with its length of
    // 7 ends up undefined, and the load as a whole still succeeds.
    EXPECT_STREQ(kbd_key_name(33), "Name33");
    EXPECT_STREQ(kbd_key_name(34), "");
    EXPECT_EQ(ui_state().keyboard.keys[2].length, 0);
    EXPECT_EQ(ui_state().keyboard.keys[3].length, 6);
}

// A select-driver operation that chooses the second driver of the file.
uint16_t g_second_code = 0;
// Gets the directory after it was read and before the code is, so changing words 6 and 7 decides
// which bytes are loaded as the driver.
void choose_second(uint16_t directory[8]) {
    directory[6] = g_second_code;
    directory[7] = 2;
}

TEST_F(Overlay, ASecondDriverChosenBySelectDriverReplacesTheFirst) {
    TempMachine m;
    OverlayFile f;
    f.extra = {0xEE, 0xFF};
    uint16_t base = 0;
    std::string bytes = f.bytes(&base);
    // The second driver is the last two bytes of the file; taking off the directory's position
    // gives its offset: 733 - 2 - 21 = 710.
    g_second_code = static_cast<uint16_t>(bytes.size() - 2 - base);
    m.write("C:\\_RUN.OVL", bytes);
    ovl_set_select_driver(&choose_second);
    ASSERT_EQ(load(), 0);
    size_t size = 0;
    const uint8_t* code = ovl_driver_code(&size);
    ASSERT_EQ(size, 2u);
    EXPECT_EQ(code[0], 0xEE);
    EXPECT_EQ(ovl_directory()[6], g_second_code);
    // The built-in driver's select changes nothing.
    ui_state_reset();
    ovl_set_load_directory(&load_dir);
    ASSERT_EQ(load(), 0);
    ovl_driver_code(&size);
    EXPECT_EQ(size, 3u);
}

TEST_F(Overlay, TheKitsOverlayBuildsAndLoads) {
    TempMachine m;
    std::string file = m.host("C:\\_RUN.OVL");
    // Builds the overlay from its text source with the kit's own command, so the source, the
    // builder and the loader are checked together.
    ProgramRun run =
        run_program({std::string(KV_BIN_DIR) + "/kvkit", "ovl", "build",
                     std::string(KV_SOURCE_DIR) + "/kit/overlay/RUN.ovl.txt", "-o", file},
                    {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    ASSERT_EQ(load(), 0);
    const UiState& s = ui_state();
    // The built file must equal the built-in defaults except for key 43. Six bytes are compared
    // whatever the length, so unused bytes have to agree as well.
    for (int k = 0; k < UI_KEY_COUNT; ++k) {
        if (k == 43) continue;
        EXPECT_EQ(s.keyboard.keys[k].length, ui_default_keys[k].length) << k;
        EXPECT_EQ(std::memcmp(s.keyboard.keys[k].bytes, ui_default_keys[k].bytes, 6), 0) << k;
    }
    EXPECT_EQ(s.keyboard.keys[43].length, 1);
    EXPECT_EQ(s.keyboard.keys[43].bytes[0], 0x18);  // Ctrl X, the exit key's second binding
    for (int k = 0; k < UI_NAMED_KEYS; ++k) EXPECT_STREQ(kbd_key_name(k), ui_default_key_names[k]);
    EXPECT_EQ(std::memcmp(s.screen.line_chars.data(), ui_default_line_chars, UI_LINE_CHARS), 0);
    EXPECT_EQ(std::memcmp(s.overlay.colour_set.data(), ui_default_colour_set,
                          sizeof ui_default_colour_set),
              0);
    EXPECT_EQ(
        std::memcmp(s.overlay.mono_set.data(), ui_default_mono_set, sizeof ui_default_mono_set), 0);
}

}  // namespace
