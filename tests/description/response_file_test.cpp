// The response file's line format, its look-ups and stream, the install switches and the
// finding of the description files.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "description_fixture.h"
#include "installer/description/description_files.h"
#include "installer/description/description_state.h"
#include "installer/description/install_switches.h"
#include "installer/description/response_file.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "platform/screen/screen_headless.h"
#include "ui/screen.h"

namespace {

// One look-up in one file text. Two null pointers have a special meaning, because the strings are
// built at run time: a null section stands for 61 letters s, and a null value for 251 letters v.
struct LookupCase {
    const char* name;
    std::string file;
    const char* section;
    const char* key;
    bool found;
    const char* value;
};

const std::string kFull(255, 'x');  // a line that fills the buffer without its line end

}  // namespace

using ResponseFile = DescriptionTest;

// A section runs from its line in the first column to the next empty line or the next line
// starting with [. A long line is read in pieces of up to 255 characters, and pieces after the
// first must count neither as a key, nor as a section, nor as an empty line.
TEST_F(ResponseFile, LineFormat) {
    const LookupCase cases[] = {
        {"section and key compared without case", "[install switches]\r\nnointerface=True\r\n",
         "Install Switches", "NoInterface", true, "True"},
        {"indented section line is no section", "  [A]\r\nKey=1\r\n", "A", "Key", false, ""},
        {"text after the section's ] is ignored", "[A] the first\r\nKey=1\r\n", "A", "Key", true,
         "1"},
        {"blank before = is no key line", "[A]\r\nKey = 1\r\n", "A", "Key", false, ""},
        {"indented key is no key line", "[A]\r\n  Key=1\r\nKey=2\r\n", "A", "Key", true, "2"},
        {"no comment syntax: other lines passed over", "[A]\r\n;Key=1\r\nKey=2\r\n", "A", "Key",
         true, "2"},
        {"key after an empty line is not seen", "[A]\r\nX=1\r\n\r\nKey=1\r\n", "A", "Key", false,
         ""},
        {"a [ line ends the section", "[A]\r\n[B]\r\nKey=1\r\n", "A", "Key", false, ""},
        {"a key of another section is not seen", "[B]\r\nKey=1\r\n\r\n[A]\r\nX=1\r\n", "A", "Key",
         false, ""},
        {"only the first section of a name is searched", "[A]\r\nX=1\r\n\r\n[A]\r\nKey=2\r\n", "A",
         "Key", false, ""},
        {"Comp1 does not match Comp10=", "[H]\r\nComp10=ten\r\nComp1=one\r\n", "H", "Comp1", true,
         "one"},
        {"Comp1 alone: Comp10= is not it", "[H]\r\nComp10=ten\r\n", "H", "Comp1", false, ""},
        {"blanks and tabs before the value go, blanks after it stay", "[A]\r\nKey= \t\tv w  \r\n",
         "A", "Key", true, "v w  "},
        {"value cut at a carriage return", "[A]\r\nKey=a\rb\r\n", "A", "Key", true, "a"},
        {"empty value is found empty", "[A]\r\nKey=\r\n", "A", "Key", true, ""},
        {"LF line ends", "[A]\nKey=v\n", "A", "Key", true, "v"},
        {"last line without a line end", "[A]\r\nKey=v", "A", "Key", true, "v"},
        {"Ctrl-Z ends the file", "[A]\r\n\x1aKey=v\r\n", "A", "Key", false, ""},
        {"the rest of a long line is never a key line", "[A]\r\n" + kFull + "Key=bad\r\nKey=ok\r\n",
         "A", "Key", true, "ok"},
        {"the rest of a long line is never a section line",
         "[B]\r\n" + kFull + "[A]\r\nKey=bad\r\n", "A", "Key", false, ""},
        {"the line end of a long line does not end the section",
         "[A]\r\n" + kFull + "\r\nKey=ok\r\n", "A", "Key", true, "ok"},
        {"a long key line gives the value in its first piece",
         "[A]\r\nKey=" + std::string(300, 'v') + "\r\n", "A", "Key", true, nullptr},
        {"61-character section name", "[" + std::string(61, 's') + "]\r\nKey=1\r\n", nullptr, "Key",
         true, "1"},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Look-ups keep the lines of the file they have read, so the previous case's file must be
        // forgotten before the new one is written.
        description_reset();
        response_file(c.file);
        std::string section = c.section ? c.section : std::string(61, 's');
        // The filler shows that a failed look-up really empties the buffer: those cases expect an
        // empty string, not the old text.
        char out[256] = "untouched";
        // For the long key line the first piece holds 255 characters, of which Key= takes 4, so
        // 251 letters v remain of the 300. The rest of the line is not joined on.
        EXPECT_EQ(rsp_find_value(section.c_str(), c.key, out, sizeof out), c.found ? 1 : 0);
        if (c.value)
            EXPECT_STREQ(out, c.value);
        else
            EXPECT_EQ(std::string(out), std::string(251, 'v'));
    }
}

// A section name may have 61 characters and a key 62. With their marks both come to 63: [ and ]
// around the section, = behind the key. One character more and the name is not found, even though
// the file holds exactly that line.
TEST_F(ResponseFile, NamesOverTheirLimitsAreNeverFound) {
    std::string section62(62, 's'), key62(62, 'k'), key63(63, 'k');
    response_file("[" + section62 + "]\r\nKey=1\r\n\r\n[A]\r\n" + key62 + "=2\r\n" + key63 +
                  "=3\r\n");
    char out[16];
    EXPECT_EQ(rsp_find_value(section62.c_str(), "Key", out, sizeof out), 0);
    // The 62-character key is still found, which also shows that the failure above comes from the
    // section name and not from the file.
    EXPECT_EQ(rsp_find_value("A", key62.c_str(), out, sizeof out), 1);
    EXPECT_STREQ(out, "2");
    EXPECT_EQ(rsp_find_value("A", key63.c_str(), out, sizeof out), 0);
}

TEST_F(ResponseFile, GetStringCutsToTheBufferAndGivesDefaults) {
    response_file("[A]\r\nKey=abcdef\r\n");
    char out[4];
    // Unlike find_token, this look-up cuts a value to fit: 4 bytes hold abc and the terminator.
    // The result is the length stored, 3, not the 6 characters in the file.
    EXPECT_EQ(rsp_get_string("A", "Key", "d", out, sizeof out), 3u);
    EXPECT_STREQ(out, "abc");
    char big[16];
    EXPECT_EQ(rsp_get_string("A", "Missing", "dflt", big, sizeof big), 4u);
    EXPECT_STREQ(big, "dflt");
    // A null default counts as an empty one, so the buffer still ends up as a valid string of
    // length 0.
    EXPECT_EQ(rsp_get_string("Nope", "Key", nullptr, big, sizeof big), 0u);
    EXPECT_STREQ(big, "");
}

// A number is taken from the start of the value and text behind it is ignored, so \"7 sets\" gives
// 7. Anything outside 1 to 32767 gives the default, so a caller cannot tell a 0 in the file from a
// missing key.
TEST_F(ResponseFile, GetIntTakesOnlyPositiveNumbers) {
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"12", 12},    {"0", 5},         {"-3", 5},    {"abc", 5},         {"", 5},
                 {"7 sets", 7}, {"32767", 32767}, {"32768", 5}, {"99999999999", 5}, {"+4", 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        description_reset();
        response_file(std::string("[Header]\r\nComponentCount=") + c.value + "\r\n");
        EXPECT_EQ(rsp_get_int("Header", "ComponentCount", 5), c.expected);
    }
    // The file of the last case is still in place, so here the section exists and the key alone is
    // missing.
    EXPECT_EQ(rsp_get_int("Header", "Missing", 9), 9);
}

TEST_F(ResponseFile, StreamStaysOpenAndReopensAfterClose) {
    response_file("[A]\r\nKey=first\r\n");
    char out[32];
    rsp_get_string("A", "Key", "", out, sizeof out);
    // A handle of 0 or more means the stream is open. It lives in the shared description state, so
    // the test can see whether a second look-up opened the file again.
    int handle = description_state().response_file.handle;
    ASSERT_GE(handle, 0);
    rsp_get_string("A", "Key", "", out, sizeof out);
    EXPECT_EQ(description_state().response_file.handle, handle);
    // rsp_open hands out the one shared stream and not a new one, so whoever closes it closes it
    // for every other user as well.
    EXPECT_EQ(rsp_open(0), &description_state().response_file);

    // Once closed, the next look-up opens the file the settings name now.
    rsp_close();
    EXPECT_LT(description_state().response_file.handle, 0);
    response_file("[A]\r\nKey=second\r\n", "USER.RSP");
    rsp_get_string("A", "Key", "", out, sizeof out);
    EXPECT_STREQ(out, "second");
}

TEST_F(ResponseFile, WithoutAResponseFileNothingIsOpened) {
    response_file("[A]\r\nKey=1\r\n");
    // The file exists and its path is set. Clearing the flag alone must be enough to keep it from
    // being opened.
    install_settings().have_response_file = 0;
    char out[8];
    EXPECT_EQ(rsp_get_string("A", "Key", "d", out, sizeof out), 1u);
    EXPECT_STREQ(out, "d");
    EXPECT_EQ(rsp_open(1), nullptr);
    EXPECT_LT(description_state().response_file.handle, 0);

    // A named file that cannot be opened behaves as an empty one.
    install_settings().have_response_file = 1;
    settings_set_text(install_settings().response_file_path, "A:\\GONE.RSP");
    EXPECT_EQ(rsp_get_int("A", "Key", 3), 3);
}

// The file is read once: a look-up after the first costs the stream's rewind and nothing more,
// however many sections and keys the file holds. Names that the kept lines cannot answer for
// are looked up in the file itself.
TEST_F(ResponseFile, LookUpsAfterTheFirstReadNoLine) {
    // One Header section lists 3000 components, and each component has a section of its own. If
    // every look-up read the file from the top, the work would grow with the square of that
    // number.
    std::string file = "[Header]\r\nComponentCount=3000\r\n";
    for (int i = 1; i <= 3000; ++i)
        file += "Comp" + std::to_string(i) + "=C" + std::to_string(i) + "\r\n";
    file += "\r\n";
    for (int i = 1; i <= 3000; ++i)
        file += "[C" + std::to_string(i) + "]\r\nComponentCount=1\r\nComp1=S\r\n\r\n";
    // The name in this section line contains a ], after which text is normally ignored. The kept
    // lines cannot answer for such a name, so it serves to test the look-up in the file itself.
    file += "[A]B]\r\nKey=odd\r\n";
    response_file(file);
    EXPECT_EQ(rsp_get_int("Header", "ComponentCount", 0), 3000);
    // Counting starts after the first look-up, so the one full read of the file is left out of the
    // limit checked below.
    fault_reset();
    char out[16];
    // Going from the last component to the first keeps a stream that merely reads on from its last
    // position from passing.
    for (int i = 3000; i >= 1; --i) {
        ASSERT_EQ(rsp_find_value("Header", ("Comp" + std::to_string(i)).c_str(), out, sizeof out),
                  1);
        ASSERT_EQ(std::string(out), "C" + std::to_string(i));
        ASSERT_EQ(rsp_get_int(out, "ComponentCount", 0), 1);
    }
    EXPECT_EQ(rsp_find_value("C3001", "ComponentCount", out, sizeof out), 0);
    // Each of the 3000 rounds makes two look-ups and the missing C3001 makes one more, with at
    // most one file operation, the rewind, for each: 6001 in all.
    EXPECT_LE(fault_operation_count(), 2 * 3000 + 1);
    // This comes after the operation count is checked, because it reads lines from the file and
    // would break the limit.
    EXPECT_EQ(rsp_find_value("A]B", "Key", out, sizeof out), 1);
    EXPECT_STREQ(out, "odd");
    EXPECT_EQ(description_state().response_file.line, 3000 + 3 + 4 * 3000 + 2u);
}

TEST_F(ResponseFile, KeyLineNumberAfterAFind) {
    // The 255-character line fills the buffer and its line end is read separately, but both pieces
    // are one line. The count is therefore 1 for [A], 2 for X, 3 for the long line and 4 for Key.
    response_file("[A]\r\nX=1\r\n" + kFull + "\r\nKey=2\r\n");
    char out[8];
    ASSERT_EQ(rsp_find_value("A", "Key", out, sizeof out), 1);
    EXPECT_EQ(description_state().response_file.line, 4u);
}

namespace {

struct SwitchCase {
    const char* name;
    std::string section;  // lines of [Install Switches]
    int no_interface, modify_system_files, display_percent;
};

}  // namespace

using InstallSwitches = DescriptionTest;

// Each switch reacts to one word alone: True turns NoInterface on, False turns the other two off.
// Four letters are compared without case, so Truely and fals work, while Yes, No and an empty
// value leave the initial setting.
TEST_F(InstallSwitches, TruthValues) {
    const SwitchCase cases[] = {
        {"nothing given: the initial settings", "", 0, 1, 1},
        {"NoInterface=TRUE", "NoInterface=TRUE\r\n", 1, 1, 1},
        {"NoInterface=Truely: first four letters", "NoInterface=Truely\r\n", 1, 1, 1},
        {"NoInterface = True is no key line", "NoInterface = True\r\n", 0, 1, 1},
        {"NoInterface= empty leaves it off", "NoInterface=\r\n", 0, 1, 1},
        {"NoInterface=Yes is not True", "NoInterface=Yes\r\n", 0, 1, 1},
        {"ModifySystemFiles=false", "ModifySystemFiles=false\r\n", 0, 0, 1},
        {"ModifySystemFiles=No leaves it on", "ModifySystemFiles=No\r\n", 0, 1, 1},
        {"DisplayPercent=FALSE", "DisplayPercent=FALSE\r\n", 0, 1, 0},
        {"all three", "DisplayPercent=fals\r\nNoInterface=true\r\nModifySystemFiles=False\r\n", 1,
         0, 0},
        {"a key after an empty line is not seen",
         "ModifySystemFiles=True\r\n\r\nNoInterface=True\r\n", 0, 1, 1},
    };
    for (const SwitchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A switch that is not given leaves its setting alone, so values from the case before
        // would show through. The reset has to come before response_file, which puts the path and
        // the flag of the new file into the settings.
        install_settings_reset();
        description_reset();
        response_file("[Install Switches]\r\n" + c.section);
        // The result tells that a response file was read, not that it held a switch, so the empty
        // section gives 1 as well.
        EXPECT_EQ(read_install_switches(), 1);
        EXPECT_EQ(install_settings().no_interface, c.no_interface);
        EXPECT_EQ(install_settings().modify_system_files, c.modify_system_files);
        EXPECT_EQ(install_settings().display_percent, c.display_percent);
    }
}

// Drives are numbered from 0 for A, so 2 is C, and -1 means there is none. Without a
// DestinationDir the target is NET50 on the first fixed drive, or the root of the first removable
// one. A given directory gets a closing backslash unless it has one.
TEST_F(InstallSwitches, Directories) {
    const struct {
        const char* name;
        std::string section;
        int fixed, removable;
        const char* target;
        const char* source;
    } cases[] = {
        {"defaults: first fixed drive", "", 2, 0, "C:\\NET50\\", "A:\\"},
        {"defaults: no fixed drive, first removable A", "", -1, 0, "A:\\", "A:\\"},
        {"given, backslash appended", "DestinationDir=D:\\KV\r\nSourceDir=B:\\SRC\r\n", 2, 0,
         "D:\\KV\\", "B:\\SRC\\"},
        {"given with the backslash", "DestinationDir=D:\\KV\\\r\n", 2, 0, "D:\\KV\\", "A:\\"},
        {"empty values take the defaults", "DestinationDir=\r\nSourceDir=\r\n", 2, 0, "C:\\NET50\\",
         "A:\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        description_reset();
        settings_set_text(install_settings().source_dir, "A:\\");
        // Set anew for each case, since the one before has changed it. It differs from the default
        // C:\NET50\, so the test can tell a default that was put in from a target that was left
        // alone.
        settings_set_text(install_settings().target_dir, "C:\\NET\\");
        install_settings().first_fixed_drive = static_cast<int16_t>(c.fixed);
        install_settings().first_removable_drive = static_cast<int16_t>(c.removable);
        response_file("[Install Switches]\r\n" + c.section);
        EXPECT_EQ(read_install_switches(), 1);
        EXPECT_STREQ(install_settings().target_dir.data(), c.target);
        EXPECT_STREQ(install_settings().source_dir.data(), c.source);
    }
}

TEST_F(InstallSwitches, NoResponseFileChangesNothing) {
    install_settings().first_fixed_drive = 2;
    EXPECT_EQ(read_install_switches(), 0);
    EXPECT_STREQ(install_settings().target_dir.data(), "C:\\NET\\");
    // The flag now says there is a file, but it cannot be opened. That must end like having none:
    // result 0 and the settings untouched.
    install_settings().have_response_file = 1;
    settings_set_text(install_settings().response_file_path, "A:\\GONE.RSP");
    EXPECT_EQ(read_install_switches(), 0);
    EXPECT_STREQ(install_settings().target_dir.data(), "C:\\NET\\");
}

using DescriptionFiles = DescriptionTest;

TEST_F(DescriptionFiles, StartUpSearch) {
    const struct {
        const char* name;
        bool user, fallback;
        const char* taken;  // null: no response file
    } cases[] = {
        {"USER.RSP before DEFAULT.RSP", true, true, "A:\\USER.RSP"},
        {"DEFAULT.RSP alone", false, true, "A:\\DEFAULT.RSP"},
        {"no response file", false, false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a disk without the response files of the one before, so the fixture is
        // set up again.
        SetUp();
        machine->write("A:\\PACKING.LST", "");
        // Written in lower case but expected back as A:\USER.RSP: the name is matched without case
        // and the path is built from the program's own spelling. The file is empty, since its
        // presence alone decides.
        if (c.user) machine->write("A:\\user.rsp", "");
        if (c.fallback) machine->write("A:\\DEFAULT.RSP", "");
        EXPECT_EQ(locate_description_files(0), 1);
        EXPECT_STREQ(install_settings().packing_list_path.data(), "A:\\PACKING.LST");
        EXPECT_EQ(install_settings().have_response_file, c.taken ? 1 : 0);
        EXPECT_STREQ(install_settings().response_file_path.data(), c.taken ? c.taken : "");
    }
}

TEST_F(DescriptionFiles, MissingOrHiddenPackingList) {
    machine->write("A:\\DEFAULT.RSP", "");
    // Without a packing list the search fails as a whole, so the DEFAULT.RSP that is there is not
    // taken either.
    EXPECT_EQ(locate_description_files(0), 0);
    EXPECT_EQ(install_settings().have_response_file, 0);
    // The path is set all the same, for the start-up's message.
    EXPECT_STREQ(install_settings().packing_list_path.data(), "A:\\PACKING.LST");

    machine->write("A:\\PACKING.LST", "");
    // Asserted, because if the attributes were not set, the search below would find an ordinary
    // file and prove nothing about hidden ones.
    ASSERT_EQ(dos_set_attributes("A:\\PACKING.LST", DOS_ATTR_HIDDEN | DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(locate_description_files(0), 1);
}

TEST_F(DescriptionFiles, CopiedIntoTheTargetAndReadFromThere) {
    machine->write("A:\\PACKING.LST", "BEGIN_GROUP n[G]\r\n A_RULE r[CreateDir] f[A]\r\n");
    machine->write("A:\\USER.RSP", "[A]\r\nKey=user\r\n");
    machine->write("A:\\DEFAULT.RSP", "[A]\r\nKey=default\r\n");
    ASSERT_EQ(locate_description_files(0), 1);
    char out[32];
    // This look-up opens USER.RSP on the source and leaves the stream open, so the copy below
    // starts with a file in use and with lines already kept from it.
    rsp_get_string("A", "Key", "", out, sizeof out);
    EXPECT_STREQ(out, "user");

    // The response file is chosen again at the copy: USER.RSP has gone meanwhile.
    machine->write("A:\\USER.RSP", "");
    std::remove(machine->host("A:\\USER.RSP").c_str());
    // With 1 the files are copied into the INSTALL directory of the target and the settings are
    // pointed at the copies. The result is still about the packing list being found on the source.
    EXPECT_EQ(locate_description_files(1), 1);
    // Held by reference, so the checks further down see the paths as the later calls leave them.
    const InstallSettings& s = install_settings();
    EXPECT_STREQ(s.packing_list_path.data(), "C:\\NET\\INSTALL\\PACKING.LST");
    EXPECT_STREQ(s.response_file_path.data(), "C:\\NET\\INSTALL\\DEFAULT.RSP");
    EXPECT_EQ(machine->read("C:\\NET\\INSTALL\\PACKING.LST"), machine->read("A:\\PACKING.LST"));
    // Both streams must be closed once the paths change. An open one would go on giving the text
    // of the source files.
    EXPECT_LT(description_state().response_file.handle, 0);
    EXPECT_LT(description_state().packing_list.handle, 0);

    // From now on the copies are read, whatever happens to the source.
    machine->write("A:\\DEFAULT.RSP", "[A]\r\nKey=changed\r\n");
    rsp_get_string("A", "Key", "", out, sizeof out);
    EXPECT_STREQ(out, "default");

    // With neither response file left, the old path stays.
    std::remove(machine->host("A:\\DEFAULT.RSP").c_str());
    EXPECT_EQ(locate_description_files(1), 1);
    EXPECT_STREQ(s.response_file_path.data(), "C:\\NET\\INSTALL\\DEFAULT.RSP");

    // The copy in the target is still there, but a new call looks on the source again and fails
    // when the list is gone from it.
    std::remove(machine->host("A:\\PACKING.LST").c_str());
    EXPECT_EQ(locate_description_files(1), 0);
}

TEST_F(DescriptionFiles, AFailedCopyLeavesTheSourceToBeRead) {
    machine->write("A:\\PACKING.LST", "BEGIN_GROUP n[G]\r\n");
    ASSERT_EQ(locate_description_files(0), 1);
    // Drive Q cannot take the copy, so the call has to fall back on the source file.
    settings_set_text(install_settings().target_dir, "Q:\\NET\\");
    // A failed copy may put a message on the screen and wait for a key. The headless screen is
    // therefore started first, with three Enter keys in store, and then opened as usual, so that
    // the test does not stand still.
    screen_headless_start("Enter\nEnter\nEnter\n");
    scr_take_over();
    scr_open();
    scr_init();
    // The result stays 1 although nothing was copied, because the list was found. A caller learns
    // from packing_list_path, not from the result, which file will be read.
    EXPECT_EQ(locate_description_files(1), 1);
    EXPECT_STREQ(install_settings().packing_list_path.data(), "A:\\PACKING.LST");
}
