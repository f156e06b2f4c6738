// Program groups: the group file written and read back, checked by a reading of the layout of
// its own; PROGMAN.INI; the icon spacing.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "editor_fixture.h"
#include "editors/editor_hooks.h"
#include "editors/program_groups.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"

namespace {

// The group file as its layout describes it, read here without the editors' code.
struct ParsedItem {
    // Read as signed values from the first three words of the 24-byte item record.
    int x, y, icon;
    std::string title, command, icon_path;
};
// The rectangle and the minimized position are signed, because a new group has -1 for the latter.
// The display words stay unsigned, so 0xFFFF compares as 65535 and not as -1.
struct ParsedGroup {
    int show;
    int rect[4];
    int min_x, min_y;
    int display[4];
    std::string name;
    std::vector<ParsedItem> items;
};

// Joins two bytes, low byte first. The casts keep a byte such as 0xFF from being widened to a
// negative number. at() throws on an offset outside the file, so a file cut short fails the test
// instead of reading past the end.
unsigned word(const std::string& f, size_t at) {
    return static_cast<unsigned char>(f.at(at)) | (static_cast<unsigned char>(f.at(at + 1)) << 8);
}
// The detour over int16_t turns 0xFFFF into -1.
int sword(const std::string& f, size_t at) {
    return static_cast<int16_t>(word(f, at));
}

// Expects a string to be there: offset 0 is reported as a failure, so this suits only items whose
// three strings are all present.
std::string string_at(const std::string& f, size_t at) {
    EXPECT_GT(at, 0u);
    EXPECT_LT(at, f.size());
    size_t end = f.find('\0', at);
    EXPECT_NE(end, std::string::npos) << "string at " << at << " runs past the end";
    return f.substr(at, end - at);
}

// Walks the file as a header of 34 bytes, two bytes for each slot, then the name; items and
// strings are reached through their offsets. With one item the name starts at 34 + 2 = 36. The
// checks record a failure and go on, so one damaged file can give several messages.
ParsedGroup parse_group(const std::string& f) {
    ParsedGroup g{};
    EXPECT_GE(f.size(), 34u);
    EXPECT_EQ(f.substr(0, 4), "PMCC");
    EXPECT_EQ(word(f, 6), f.size()) << "size of the group data";
    // The sum runs over the whole file, its own balancing word included, and must come to 0 modulo
    // 65536. An odd last byte is added as a value below 256.
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < f.size(); i += 2) sum += word(f, i);
    if (f.size() % 2) sum += static_cast<unsigned char>(f.back());
    EXPECT_EQ(sum & 0xFFFF, 0u) << "word sum";
    g.show = word(f, 8);
    for (int i = 0; i < 4; ++i) g.rect[i] = sword(f, 10 + 2 * i);
    g.min_x = sword(f, 18);
    g.min_y = sword(f, 20);
    for (int i = 0; i < 4; ++i) g.display[i] = static_cast<int>(word(f, 24 + 2 * i));
    unsigned n = word(f, 32);
    EXPECT_EQ(word(f, 22), 34 + 2 * n) << "the name follows the slots";
    g.name = string_at(f, word(f, 22));
    for (unsigned i = 0; i < n; ++i) {
        unsigned at = word(f, 34 + 2 * i);
        EXPECT_NE(at, 0u) << "no empty slot is written";
        // The whole 24-byte record has to lie inside the file before its fields are read.
        EXPECT_LE(at + 24, f.size());
        ParsedItem item{sword(f, at), sword(f, at + 2), sword(f, at + 4), "", "", ""};
        // Covers the six words from byte 6 to byte 17 of the record, which must be zero in the
        // groups read here.
        for (int b = 0; b < 3; ++b) {
            EXPECT_EQ(word(f, at + 6 + 2 * b), 0u);
            EXPECT_EQ(word(f, at + 12 + 2 * b), 0u);
        }
        item.title = string_at(f, word(f, at + 18));
        item.command = string_at(f, word(f, at + 20));
        item.icon_path = string_at(f, word(f, at + 22));
        g.items.push_back(item);
    }
    return g;
}

// The reset comes first, as it would wipe the two settings made below. The directory ends in a
// backslash because file names are joined straight onto it. With modify_system_files at 1,
// PROGMAN.INI in this directory is the one edited.
void windows_world(TempMachine& m) {
    reset_editor_world();
    m.mkdir("C:\\WINDOWS");
    install_settings().modify_system_files = 1;
    settings_set_text(install_settings().system_file_dir, "C:\\WINDOWS\\");
}

}  // namespace

TEST(ProgramGroups, FirstIconMakesTheGroup) {
    TempMachine m({"C"});
    windows_world(m);
    add_program_icon("KV Client", "KVCLIENT.GRP", "Setup", "C:\\NET\\BIN\\SETUP.EXE",
                     "C:\\NET\\BIN\\SETUP.EXE", 2);
    ParsedGroup g = parse_group(m.read("C:\\WINDOWS\\KVCLIENT.GRP"));
    EXPECT_EQ(g.show, 1);
    EXPECT_EQ(g.rect[0], 0);
    EXPECT_EQ(g.rect[1], 0);
    EXPECT_EQ(g.rect[2], 397);
    EXPECT_EQ(g.rect[3], 182);
    EXPECT_EQ(g.min_x, -1);
    EXPECT_EQ(g.min_y, -1);
    EXPECT_EQ(g.display[0], 0xFFFF);
    EXPECT_EQ(g.display[1], 0);
    EXPECT_EQ(g.name, "KV Client");
    ASSERT_EQ(g.items.size(), 1u);
    EXPECT_EQ(g.items[0].x, 0);
    EXPECT_EQ(g.items[0].y, 0);
    EXPECT_EQ(g.items[0].icon, 2);
    EXPECT_EQ(g.items[0].title, "Setup");
    EXPECT_EQ(g.items[0].command, "C:\\NET\\BIN\\SETUP.EXE");
    // No PROGMAN.INI was there: it is created with the section, the entry numbered 1 and a closing
    // empty line.
    EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"),
              "[Groups]\r\nGroup1=C:\\WINDOWS\\KVCLIENT.GRP\r\n\r\n");
}

// Without a WIN.INI the spacing is 75. Nine icons fit in a row, at 0 to 600; the tenth would stand
// at 675 and goes to x 0, y 75 instead.
TEST(ProgramGroups, LayoutWrapsAtTheRowWidth) {
    TempMachine m({"C"});
    windows_world(m);
    for (int i = 0; i < 10; ++i) {
        // Each program needs a file name of its own, because an icon whose program is already in
        // the group is not added.
        std::string cmd = "C:\\NET\\P" + std::to_string(i) + ".EXE";
        add_program_icon("G", "G.GRP", ("P" + std::to_string(i)).c_str(), cmd.c_str(), cmd.c_str(),
                         0);
    }
    add_program_icon("G", "G.GRP", "New", "C:\\NET\\NEW.EXE", "C:\\NET\\NEW.EXE", 0);
    ParsedGroup g = parse_group(m.read("C:\\WINDOWS\\G.GRP"));
    ASSERT_EQ(g.items.size(), 11u);
    // A new item goes to the front of the list and all positions are given out again in list
    // order. P0, the first one added, has therefore moved to the end.
    EXPECT_EQ(g.items[0].title, "New");
    const int xs[] = {0, 75, 150, 225, 300, 375, 450, 525, 600, 0, 75};
    for (int i = 0; i < 11; ++i) {
        EXPECT_EQ(g.items[i].x, xs[i]) << i;
        EXPECT_EQ(g.items[i].y, i < 9 ? 0 : 75) << i;
    }
    EXPECT_EQ(g.items[10].title, "P0");
}

TEST(ProgramGroups, SpacingFromWinIni) {
    TempMachine m({"C"});
    windows_world(m);
    // The key is found in spite of its different case, and the blank before 300 is skipped.
    m.write("C:\\WINDOWS\\WIN.INI",
            "[windows]\r\nx=1\r\n\r\n[Desktop]\r\nWallpaper=a\r\niconspacing= 300\r\n");
    for (const char* p : {"A", "B", "C", "D"}) {
        std::string cmd = std::string("C:\\") + p + ".EXE";
        add_program_icon("G", "G.GRP", p, cmd.c_str(), cmd.c_str(), 0);
    }
    ParsedGroup g = parse_group(m.read("C:\\WINDOWS\\G.GRP"));
    ASSERT_EQ(g.items.size(), 4u);
    EXPECT_EQ(g.items[1].x, 300);
    EXPECT_EQ(g.items[2].x, 600);
    // At a spacing of 300 the row holds 0, 300 and 600. The fourth icon would stand at 900, so it
    // starts the next row at y 300.
    EXPECT_EQ(g.items[3].x, 0);
    EXPECT_EQ(g.items[3].y, 300);
    // Zero and an empty value give the default 75. An empty line ends the section for this reader,
    // so a key after it is not found, while a tab before the number does no harm.
    struct {
        const char* text;
        int value;
    } cases[] = {
        {"[Desktop]\r\nIconSpacing=0\r\n", 75},
        {"[Desktop]\r\nIconSpacing=\r\n", 75},
        {"[Desktop]\r\n\r\nIconSpacing=90\r\n", 75},
        {"[desktop]\r\nx=1\r\nICONSPACING=\t90\r\n", 90},
        {"[Other]\r\nIconSpacing=90\r\n", 75},
    };
    for (const auto& c : cases) {
        m.write("C:\\WINDOWS\\WIN.INI", c.text);
        // The bare name is enough: the file is looked up in C:\WINDOWS.
        EXPECT_EQ(read_ini_int("WIN.INI", "Desktop", "IconSpacing", 75), c.value) << c.text;
    }
}

TEST(ProgramGroups, PresentProgramIsNotAddedAgain) {
    TempMachine m({"C"});
    windows_world(m);
    add_program_icon("G", "G.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE", 0);
    std::string first = m.read("C:\\WINDOWS\\G.GRP");
    // Replaced by a file without [Groups], so the next call shows whether registration still
    // happens when the group itself needs no change.
    m.write("C:\\WINDOWS\\PROGMAN.INI", "[Settings]\r\nx=1\r\n");
    // The program counts as present by its file name alone: directory, case and title all differ
    // here, and still no icon is added.
    add_program_icon("G", "G.GRP", "Other title", "D:\\ELSE\\setup.exe", "", 0);
    EXPECT_EQ(m.read("C:\\WINDOWS\\G.GRP"), first);
    // PROGMAN.INI is still looked at (and, having no [Groups], given one).
    EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"),
              "[Settings]\r\nx=1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\G.GRP\r\n\r\n");
    // A command line without a backslash does nothing.
    m.write("C:\\WINDOWS\\PROGMAN.INI", "x");
    add_program_icon("G", "H.GRP", "T", "SETUP.EXE", "", 0);
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\H.GRP"));
    EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"), "x");
}

TEST(ProgramGroups, EmptyOrDamagedGroupFile) {
    // A file of no bytes (as a crash may leave) is made the group anew; any other file that is
    // no group file is never overwritten. Either way the group is registered.
    struct {
        const char* name;
        std::string before;
        bool rebuilt;
    } cases[] = {
        {"empty", "", true},
        {"not a group file", "user data, not a group\r\n", false},
        {"cut after the signature", "PMCC\x01\x02", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine m({"C"});
        windows_world(m);
        m.write("C:\\WINDOWS\\KV.GRP", c.before);
        int rc = add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE",
                                  "C:\\NET\\SETUP.EXE", 0);
        EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"),
                  "[Groups]\r\nGroup1=C:\\WINDOWS\\KV.GRP\r\n\r\n");
        std::string after = m.read("C:\\WINDOWS\\KV.GRP");
        if (c.rebuilt) {
            EXPECT_EQ(rc, 0);
            ParsedGroup g = parse_group(after);
            EXPECT_EQ(g.name, "KV");
            ASSERT_EQ(g.items.size(), 1u);
            EXPECT_EQ(g.items[0].command, "C:\\NET\\SETUP.EXE");
        } else {
            EXPECT_NE(rc, 0);
            EXPECT_EQ(after, c.before);
        }
        // The group file and PROGMAN.INI only: no temporary or backup file stays behind, even when
        // the group was refused.
        EXPECT_EQ(snapshot(m).size(), 2u);
    }
}

TEST(ProgramGroups, ReadWriteKeepsIconBlocksAndHeader) {
    TempMachine m({"C"});
    windows_world(m);
    GroupRecord g;
    new_group(&g, "Tools");
    group_set_word(g.header.data(), GRP_SHOW, 3);
    // Offsets count bytes, so + 2 is the second display word.
    group_set_word(g.header.data(), GRP_DISPLAY + 2, 0x1234);
    GroupItem item;
    // The third string keeps its flag unset and must come back as absent, not as an empty string.
    // In the same way only block 1 is set, so the missing block 0 is checked too.
    item.has_string[0] = item.has_string[1] = true;
    item.strings[0] = "Title";
    item.strings[1] = "C:\\X.EXE";
    item.has_block[1] = true;
    item.blocks[1] = {1, 2, 3, 4, 5};
    group_set_word(item.record, ITEM_ICON_INDEX, 7);
    g.items.push_back(item);
    // The last item's block is of odd length: the file ends in a lone non-zero byte.
    item.blocks[1].push_back(6);
    // The list holds copies, so the first item keeps its five bytes while this one has six.
    // Writing a record directly accepts the same program twice, unlike add_program_icon.
    g.items.push_back(item);
    ASSERT_EQ(write_group_file("C:\\WINDOWS\\T.GRP", &g), 0);
    GroupRecord back;
    ASSERT_EQ(read_group_file("C:\\WINDOWS\\T.GRP", &back), 0);
    EXPECT_EQ(back.name, "Tools");
    EXPECT_EQ(group_word(back.header.data(), GRP_SHOW), 3);
    EXPECT_EQ(group_word(back.header.data(), GRP_DISPLAY + 2), 0x1234);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[1].strings[1], "C:\\X.EXE");
    EXPECT_FALSE(back.items[1].has_string[2]);
    EXPECT_TRUE(back.items[1].has_block[1]);
    EXPECT_EQ(back.items[1].blocks[1], (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(back.items[1].has_block[0]);
    // No position was set above; the second item received 75, the default spacing, from the
    // layout.
    EXPECT_EQ(group_word(back.items[1].record, ITEM_X), 75);
    EXPECT_EQ(group_word(back.items[1].record, ITEM_ICON_INDEX), 7);
    // Written again, the file is the same bytes.
    std::string once = m.read("C:\\WINDOWS\\T.GRP");
    ASSERT_EQ(write_group_file("C:\\WINDOWS\\T.GRP", &back), 0);
    // Equal bytes show that reading lost nothing and that offsets, order and word sum come out the
    // same for the same content.
    EXPECT_EQ(m.read("C:\\WINDOWS\\T.GRP"), once);
    // An odd-sized file still sums to zero, its last byte counted as a value of its own.
    std::string f = once;
    // Makes sure that the odd case is really met; with an even size the sum below would prove
    // nothing about the last byte.
    ASSERT_EQ(f.size() % 2, 1u);
    // The last byte is not zero, so it counts: a writer that left it out of its sum would bring
    // the total below to 6 instead of 0.
    ASSERT_EQ(f.back(), 6);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < f.size(); i += 2)
        sum += static_cast<unsigned char>(f[i]) | (static_cast<unsigned char>(f[i + 1]) << 8);
    if (f.size() % 2) sum += static_cast<unsigned char>(f.back());
    EXPECT_EQ(sum & 0xFFFF, 0u);
}

TEST(ProgramGroups, ReadingDropsEmptySlotsAndLongStrings) {
    TempMachine m({"C"});
    windows_world(m);
    // Header with three slots: empty, an item, an item whose title has no end within 150 bytes.
    std::string f(34 + 6, '\0');
    f.replace(0, 4, "PMCC");
    // Stores a word low byte first. It indexes f anew on each call, which keeps it valid while the
    // string grows.
    auto put = [&](size_t at, unsigned v) {
        f[at] = static_cast<char>(v & 0xFF);
        f[at + 1] = static_cast<char>(v >> 8);
    };
    put(32, 3);
    // Taken before the name is appended, so the offset is 40, just where the name will start.
    put(22, static_cast<unsigned>(f.size()));
    // The terminator is added as a character; as a string literal "\0" it would append nothing.
    f += std::string("Name") + '\0';
    // Name and terminator take bytes 40 to 44, so the first item starts at 45 and its title at 45
    // + 24 = 69. The second item follows at 72, its title at 96.
    size_t item1 = f.size();
    f += std::string(24, '\0');
    size_t title1 = f.size();
    f += std::string("T1") + '\0';
    size_t item2 = f.size();
    f += std::string(24, '\0');
    size_t title2 = f.size();
    // This title does end inside the file, but only after 200 bytes, beyond the 150 that are
    // searched.
    f += std::string(200, 'L') + '\0';
    put(item1 + 18, static_cast<unsigned>(title1));
    put(item2 + 18, static_cast<unsigned>(title2));
    put(36, static_cast<unsigned>(item1));
    put(38, static_cast<unsigned>(item2));
    m.write("C:\\WINDOWS\\R.GRP", f);
    GroupRecord g;
    // The size word at byte 6 was left zero, so reading does not depend on it.
    ASSERT_EQ(read_group_file("C:\\WINDOWS\\R.GRP", &g), 0);
    EXPECT_EQ(g.name, "Name");
    ASSERT_EQ(g.items.size(), 2u);
    EXPECT_EQ(g.items[0].strings[0], "T1");
    // Only the title is dropped; the item itself stays in the list.
    EXPECT_FALSE(g.items[1].has_string[0]);
    EXPECT_EQ(read_group_file("C:\\WINDOWS\\NONE.GRP", &g), -1);
    // 40 bytes, more than the header needs, so the file is refused for its signature and not for
    // its length.
    m.write("C:\\WINDOWS\\BAD.GRP", "not a group file at all, but long enough");
    EXPECT_EQ(read_group_file("C:\\WINDOWS\\BAD.GRP", &g), -1);
    // A file that is no group is left alone by "AddIcon".
    add_program_icon("Bad", "BAD.GRP", "T", "C:\\T.EXE", "", 0);
    EXPECT_EQ(m.read("C:\\WINDOWS\\BAD.GRP"), "not a group file at all, but long enough");
}

TEST(ProgmanIni, Registration) {
    // The new number is one above the highest in use, here 7 + 1. The gap between 1 and 7 in the
    // first case is not filled, and the Order line stays as it is.
    const std::string g8 = "Group8=C:\\WINDOWS\\KV.GRP\r\n";
    struct {
        const char* name;
        std::string before;
        std::string after;
    } cases[] = {
        {"Group1 to Group7: Group8 at the end of [Groups], then an empty line",
         "[Settings]\r\nA=1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup7=C:"
         "\\WINDOWS\\X.GRP\r\n"
         "Order= 1 7\r\n",
         "[Settings]\r\nA=1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\nGroup7=C:"
         "\\WINDOWS\\X.GRP\r\n"
         "Order= 1 7\r\n" +
             g8 + "\r\n"},
        {"a section after [Groups] and all later lines are kept; empty lines inside dropped",
         "[groups]\r\nGroup7=C:\\A.GRP\r\n\r\n[Other]\r\nz=1\r\n\r\n",
         "[groups]\r\nGroup7=C:\\A.GRP\r\n" + g8 + "\r\n[Other]\r\nz=1\r\n\r\n"},
        {"numbers after an empty line inside the section count",
         "[Groups]\r\nGroup2=C:\\A.GRP\r\n\r\nGroup7=C:\\B.GRP\r\n",
         "[Groups]\r\nGroup2=C:\\A.GRP\r\nGroup7=C:\\B.GRP\r\n" + g8 + "\r\n"},
        {"already listed under any directory: unchanged",
         "[Groups]\r\nGroup3=D:\\OTHER\\kv.grp\r\n\r\n[X]\r\n",
         "[Groups]\r\nGroup3=D:\\OTHER\\kv.grp\r\n\r\n[X]\r\n"},
        {"last line without a line end", "[Groups]\r\nGroup7=C:\\A.GRP",
         "[Groups]\r\nGroup7=C:\\A.GRP\r\n" + g8 + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine m({"C"});
        windows_world(m);
        m.write("C:\\WINDOWS\\PROGMAN.INI", c.before);
        // The full path is what gets written; the bare name is what listed entries are compared
        // with, without regard to directory or case. That is how D:\OTHER\kv.grp counts as already
        // listed.
        register_group_file("C:\\WINDOWS\\KV.GRP", "kv.grp");
        EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"), c.after);
        // Only PROGMAN.INI is there: registering neither needs nor creates the group file.
        EXPECT_EQ(snapshot(m).size(), 1u);
    }
}

TEST(ProgmanIni, SystemFilesNotModified) {
    TempMachine m({"C"});
    windows_world(m);
    install_settings().modify_system_files = 0;
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
    m.mkdir("C:\\NET\\INSTALL");
    m.write("C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\n");
    // Works out the directory again from the settings just changed, replacing the one
    // windows_world set by hand. It has to run before the icon is added.
    set_system_file_dir();
    add_program_icon("G", "G.GRP", "T", "C:\\NET\\T.EXE", "C:\\NET\\T.EXE", 0);
    // Only PROGMAN.INI is diverted to the INSTALL folder. The group file still goes to C:\WINDOWS,
    // and the entry names it there.
    EXPECT_EQ(m.read("C:\\NET\\INSTALL\\PROGMAN.INI"),
              "[Groups]\r\nGroup1=C:\\WINDOWS\\G.GRP\r\n\r\n");
    EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"), "[Groups]\r\n");
    EXPECT_TRUE(m.exists("C:\\WINDOWS\\G.GRP"));
}

TEST(ProgmanIni, CountryUpperCaseHook) {
    TempMachine m({"C"});
    windows_world(m);
    // A country table that folds 0x84 (a umlaut) to 0x8E.
    editors_set_upper_case([](unsigned char c) -> unsigned char {
        if (c == 0x84) return 0x8E;
        return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 32) : c;
    });
    m.write("C:\\WINDOWS\\PROGMAN.INI", "[Groups]\r\nGroup1=C:\\WINDOWS\\\x8E.GRP\r\n");
    register_group_file("C:\\WINDOWS\\\x84.GRP", "\x84.grp");
    // Unchanged means that 0x84 in the new name was matched with the listed 0x8E; otherwise a
    // Group2 line would follow.
    EXPECT_EQ(m.read("C:\\WINDOWS\\PROGMAN.INI"), "[Groups]\r\nGroup1=C:\\WINDOWS\\\x8E.GRP\r\n");
    // The hook is global and outlasts this machine, so it is taken out again for the tests that
    // follow.
    editors_set_upper_case(nullptr);
}

TEST(GrpDump, ShowsWhatWasWritten) {
    TempMachine m({"C"});
    windows_world(m);
    add_program_icon("KV Client", "KV.GRP", "Set \"up\"", "C:\\NET\\SETUP.EXE", "C:\\NET\\I.ICO",
                     3);
    // The tool runs as a process of the host and needs the host's path, not the DOS one.
    std::string host = m.host("C:\\WINDOWS\\KV.GRP");
    ProgramRun run = run_program({std::string(KV_BIN_DIR) + "/kvkit", "grp", "dump", host}, {});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    // The tool escapes quotes and backslashes in strings, and C++ needs each of those escaped once
    // more, hence the doubled signs.
    for (const char* part :
         {"signature        PMCC", "word sum of the group data 0x0000: ok",
          "normal rectangle 0 0 397 182", "minimized at     -1 -1",
          "display words    0xffff 0x0000", "slots            1", "\"KV Client\"",
          "position       0 0", "icon index     3", "\"Set \\\"up\\\"\"",
          "\"C:\\\\NET\\\\SETUP.EXE\"", "(absent)", "no problems found"})
        EXPECT_NE(run.out.find(part), std::string::npos) << part << "\n" << run.out;
    // A damaged byte shows in the word sum; a cut file in the offsets.
    std::string bytes = m.read("C:\\WINDOWS\\KV.GRP");
    // With one slot the name starts at 36, so byte 40 is the "l" of "KV Client" and becomes "m".
    // The offsets and the string's end stay intact, and only the word sum is off.
    bytes[40] ^= 1;
    write_host_file(host, bytes);
    run = run_program({std::string(KV_BIN_DIR) + "/kvkit", "grp", "dump", host}, {});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("word sum of the group data is not zero"), std::string::npos) << run.out;
    // The name with its terminator ends at 46, and an item record takes 24 bytes more, which
    // cannot fit into 60.
    write_host_file(host, bytes.substr(0, 60));
    run = run_program({std::string(KV_BIN_DIR) + "/kvkit", "grp", "dump", host}, {});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("outside the file"), std::string::npos) << run.out;
    run = run_program({std::string(KV_BIN_DIR) + "/kvkit", "grp", "show", host}, {});
    // An unknown command gives 2, apart from the 1 for a file with problems.
    EXPECT_EQ(run.exit_code, 2);
}
