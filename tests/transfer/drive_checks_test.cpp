// Drive kinds, the directory checks with every failure they report, the network probe and the
// free-space check.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_path.h"
#include "transfer/directory_checks.h"
#include "transfer/drive_checks.h"
#include "transfer_fixture.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"

namespace {

class DriveChecksTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        use_machine({"C", "A:removable", "B:removable, same=A", "N:network", "S:subst", "J:joined",
                     "D:free=1234"},
                    "[machine]\nboot = D\n");
        settings_set_text(install_settings().source_dir, "C:\\KIT\\DISK1\\");
    }
    // Runs the check on a typed text: its answer, the text afterwards in *out.
    int validate(const char* typed, std::string* out = nullptr, const std::string& script = "") {
        keys(script);
        char buffer[256] = {};
        std::strncpy(buffer, typed, sizeof buffer - 1);
        int r = validate_directory(buffer, sizeof buffer);
        if (out) *out = buffer;
        return r;
    }
};

TEST_F(DriveChecksTest, DriveKindsComeFromTheMachine) {
    struct Case {
        char letter;
        int kind, removable, fixed;
    } cases[] = {
        {'C', DRIVE_FIXED, 0, 1}, {'A', DRIVE_REMOVABLE, 1, 0}, {'N', DRIVE_NETWORK, 0, 0},
        {'S', DRIVE_SUBST, 0, 1}, {'J', DRIVE_JOINED, 0, 1},    {'Q', DRIVE_NONE, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.letter);
        EXPECT_EQ(drive_kind(c.letter - 'A'), c.kind);
        EXPECT_EQ(is_removable(c.letter - 'A'), c.removable);
        EXPECT_EQ(is_fixed(c.letter - 'A'), c.fixed);
    }
    // B: is a second letter of A:'s device, which is in use as A:.
    EXPECT_EQ(drive_letter_owner(1), 1);
    EXPECT_EQ(drive_letter_owner(0), 0);
    EXPECT_EQ(drive_letter_owner(2), 0);
    EXPECT_NE(drive_letter_owner(16), 0);  // no drive: DOS's error
}

TEST_F(DriveChecksTest, BootDriveFromTheSwitchOrFromDos) {
    EXPECT_EQ(boot_drive_letter(), 'D');
    install_settings().boot_drive = 2;
    EXPECT_EQ(boot_drive_letter(), 'C');
}

TEST_F(DriveChecksTest, FreeSpaceAsDosReportsIt) {
    EXPECT_EQ(free_kb(4), 1234u);
    EXPECT_EQ(free_kb(17), 0u);  // no such drive
    // A huge host disk is reported as a DOS of the time would: just under 2 GiB.
    use_machine({"C:free=900000000"});
    EXPECT_EQ(free_kb(3), 65535u * 32);
}

TEST_F(DriveChecksTest, DirectoryFailuresAndTheirMessages) {
    machine_->mkdir("C:\\KIT\\DISK1");
    struct Case {
        const char* typed;
        int answer;
        const char* message;  // a piece of the alert, "" for none
    } cases[] = {
        {"C\\NET", 0, "The drive letter is not valid"},
        {"1:\\NET", 0, "The drive letter is not valid"},
        {"S:\\NET", 0, "This kind of drive cannot"},
        {"J:\\NET", 0, "This kind of drive cannot"},
        {"Q:\\NET", 0, "This kind of drive cannot"},
        {"C:\\KIT\\DISK1", 0, "holds the installation files"},
        {"C:\\KIT", 0, "holds the installation files"},
        {"c:\\NET", 0, "The drive letter is not valid"},  // message 88 lists A to Z only
        {"C:\\KIT\\DISK2", 1, ""},
        {"C:\\NET", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(validate(c.typed, nullptr, "F10\nEnter\n"), c.answer);
        if (*c.message)
            EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
        else
            EXPECT_EQ(captured(), "");
    }
}

TEST_F(DriveChecksTest, AValidDirectoryIsExpandedAndEndsInABackslash) {
    std::string out;
    dos_set_current_dir("C:\\KIT");
    EXPECT_EQ(validate("C:DISK2", &out), 1);
    EXPECT_EQ(out, "C:\\KIT\\DISK2\\");
    // 47 characters in full form are accepted with their backslash; 48 are refused.
    std::string dir47 = "C:\\" + std::string(44, 'A');
    for (size_t i = 11; i < dir47.size(); i += 9) dir47[i] = '\\';
    ASSERT_EQ(dir47.size(), 47u);
    EXPECT_EQ(validate(dir47.c_str(), &out), 1);
    EXPECT_EQ(out, dir47 + "\\");
    // (A ninth character of a name would be cut away by DOS's 8.3 form: a 48th comes as an
    // extension.)
    std::string dir48 = dir47.substr(0, 39) + "AAAAA.BBB";
    EXPECT_EQ(validate(dir48.c_str(), &out, "F10\nEnter\n"), 0);
    EXPECT_NE(shown().find("is too long"), std::string::npos);
}

TEST_F(DriveChecksTest, RemovableTargetsAndTheSourceDrive) {
    InstallSettings& s = install_settings();
    std::string out;
    // Another removable drive than the source's is taken as typed.
    EXPECT_EQ(validate("A:NET", &out), 1);
    EXPECT_EQ(out, "A:NET");
    EXPECT_EQ(s.same_drive_swap, 0);
    // The source's own removable drive is refused and marks the swap.
    settings_set_text(s.source_dir, "A:\\");
    EXPECT_EQ(validate("A:\\NET", nullptr, "F10\nEnter\n"), 0);
    EXPECT_NE(shown().find("removable drive the installation runs from"), std::string::npos);
    EXPECT_EQ(s.same_drive_swap, 1);
    // So is a second letter of its device while the device is in use under the other one.
    EXPECT_EQ(validate("B:\\NET", nullptr, "F10\nEnter\n"), 0);
    EXPECT_EQ(s.same_drive_swap, 1);
    // The next check clears the flag again.
    EXPECT_EQ(validate("C:\\NET"), 1);
    EXPECT_EQ(s.same_drive_swap, 0);
}

TEST_F(DriveChecksTest, NetworkTargetsMustBeWritable) {
    machine_->mkdir("N:\\APPS");
    std::string out;
    // A missing directory is fine when one above it (not the root) can be written.
    EXPECT_EQ(validate("N:\\APPS\\NEW\\NET", &out), 1);
    EXPECT_EQ(out, "N:\\APPS\\NEW\\NET\\");
    EXPECT_FALSE(machine_->exists("N:\\APPS\\vtarget.ins"));
    EXPECT_FALSE(machine_->exists("N:\\APPS\\VTARGET.INS"));
    // One level below the root, missing: the root is never probed.
    EXPECT_EQ(validate("N:\\NEW", nullptr, "F10\nEnter\n"), 0);
    EXPECT_NE(shown().find("cannot be written to"), std::string::npos);
    EXPECT_EQ(probe_writable("N:\\APPS"), 1);
    EXPECT_EQ(probe_writable("N:\\APPS\\X\\Y"), 1);
}

TEST_F(DriveChecksTest, SourceDirectories) {
    char buffer[256];
    keys("");
    std::strcpy(buffer, "A:");
    EXPECT_EQ(validate_source_dir(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "A:\\");
    dos_set_current_dir("C:\\KIT");
    std::strcpy(buffer, "C:DISK1");
    EXPECT_EQ(validate_source_dir(buffer, sizeof buffer), 1);
    EXPECT_STREQ(buffer, "C:\\KIT\\DISK1\\");
    keys("F10\nEnter\n");
    std::strcpy(buffer, "KIT");
    EXPECT_EQ(validate_source_dir(buffer, sizeof buffer), 0);
    EXPECT_NE(shown().find("The drive letter is not valid"), std::string::npos);
    // A text that has no room left for its backslash is refused, not cut.
    keys("F10\nEnter\n");
    char small[4] = "A:X";
    EXPECT_EQ(validate_source_dir(small, sizeof small), 0);
    EXPECT_STREQ(small, "A:X");
}

TEST_F(DriveChecksTest, FreeSpaceCheck) {
    keys("");
    EXPECT_EQ(ensure_free_space("D:\\NET", 1234, 40), 1);
    // Too little: the message, then a short wait that Enter ends.
    keys("F10\nEsc\nEnter\n");
    EXPECT_EQ(ensure_free_space("D:\\NET", 1235, 40), 0);
    EXPECT_NE(shown().find("not enough free space"), std::string::npos);
}

// Keys that let time pass while the low-space wait runs, and an idle callback set before it.
int g_time_keys = 0;
void time_passes(int) {
    ++g_time_keys;
    dos_clock_advance(150);
}
int g_outer_idle_calls = 0;
int outer_idle() {
    ++g_outer_idle_calls;
    return 0;
}

TEST_F(DriveChecksTest, FreeSpaceWaitEndsAtItsDeadline) {
    // The message is shown, and Esc closes it. No Enter comes: the wait ends once three seconds
    // have passed, at the second key (a third would find the script run out). The idle callback set
    // before does not run meanwhile.
    keys("F10\nEsc\nF9\nF9\n");
    kbd_set_hotkey(KEY_F9, &time_passes);
    kbd_set_idle(&outer_idle, false);
    g_time_keys = g_outer_idle_calls = 0;
    EXPECT_EQ(ensure_free_space("D:\\NET", 1235, 40), 0);
    EXPECT_EQ(g_time_keys, 2);
    EXPECT_EQ(g_outer_idle_calls, 0);
    EXPECT_EQ(kbd_idle().callback, &outer_idle);
    EXPECT_NE(shown().find("not enough free space"), std::string::npos);
}

}  // namespace
