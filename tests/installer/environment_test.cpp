// Detection of the machine: language, Windows and client directories, serial ports, memory
// managers from the data file or the built-in pairs, and the CONFIG.SYS scan.

#include <gtest/gtest.h>

#include "installer/environment.h"
#include "installer_fixture.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace {

// The field is read up to its first NUL, so EXPECT_EQ compares the text and not the bytes left
// behind it.
std::string text(const std::array<char, 256>& field) {
    return field.data();
}

class Environment : public InstallerTest {
  protected:
    // Detection runs with the source directory current, as in start-up.
    void detect() {
        // Drives count from 0 for A:, so 2 is C:. The current directory C:\KIT is also where a
        // test puts its MEMMGR.DAT.
        dos_set_current_drive(2);
        dos_set_current_dir("C:\\KIT");
        detect_environment();
    }
};

}  // namespace

TEST_F(Environment, LanguageFromKvlanguageOrEnglishPutIntoTheEnvironment) {
    start({"C"}, "[environment]\nKVLANGUAGE = GERMAN;FRENCH;SPANISH;DUTCH\n");
    read_language();
    // Only 19 characters of the list are kept, so the cut falls inside SPANISH.
    EXPECT_STREQ(install_settings().language.data(), "GERMAN;FRENCH;SPANI");
    // A second start gives a new machine without the variable and resets the settings, so nothing
    // of the first language is left.
    start({"C"});
    read_language();
    EXPECT_STREQ(install_settings().language.data(), "ENGLISH");
    ASSERT_NE(dos_getenv("KVLANGUAGE"), nullptr);
    EXPECT_STREQ(dos_getenv("KVLANGUAGE"), "ENGLISH");
}

TEST_F(Environment, DefaultsWithoutWindowsDriverOrConfigSys) {
    detect();
    InstallSettings& s = install_settings();
    EXPECT_EQ(text(s.windows_dir), "C:\\WINDOWS\\");
    EXPECT_EQ(text(s.target_dir), "C:\\NET\\");
    EXPECT_EQ(text(s.client_dir), "C:\\KVCLIENT\\");
    EXPECT_EQ(s.serial_port, 0x3F8);
    EXPECT_EQ(s.serial_irq, 4);
    const EnvironmentLists& lists = environment_lists();
    // The size is asserted first because the lines below index the last entry.
    ASSERT_EQ(lists.serial_ports.size(), 5u);
    EXPECT_EQ(lists.serial_ports[4].message, 183);
    EXPECT_EQ(lists.serial_ports[4].port, 0x2F8);
    EXPECT_EQ(lists.serial_ports[4].irq, 5);
    ASSERT_EQ(lists.memory_managers.size(), 4u);
    EXPECT_FALSE(lists.memory_managers[0].has_command);
    EXPECT_EQ(lists.memory_managers[1].command, "LH");
    // No line of a CONFIG.SYS chose a manager: the index is -1, not 0, which is a real entry (the
    // one without a command).
    EXPECT_EQ(lists.current_memory_manager, -1);
    EXPECT_STREQ(s.loadhigh_command.data(), "");
}

TEST_F(Environment, WindowsFromThePathClientFromTheDriverTargetKeptWithResponseFile) {
    start({"C", "D"},
          "[environment]\nPATH = C:\\DOS;d:\\win31\n[machine]\n"
          "link_support = D:\\CLIENT\\BIN\\KVLINK.COM\n");
    // WIN.COM marks the Windows directory. C:\DOS comes first in PATH but has none, so d:\win31 is
    // taken, in upper case and with a closing backslash. The client directory taken from the
    // driver's path has no such backslash.
    machine_->write("D:\\WIN31\\WIN.COM", "");
    InstallSettings& s = install_settings();
    s.have_response_file = 1;
    settings_set_text(s.target_dir, "D:\\NET50\\");
    detect();
    EXPECT_EQ(text(s.windows_dir), "D:\\WIN31\\");
    EXPECT_EQ(text(s.client_dir), "D:\\CLIENT\\BIN");
    EXPECT_EQ(text(s.target_dir), "D:\\NET50\\");
}

TEST_F(Environment, TheLastManagerOfTheLastMatchingConfigSysLineWins) {
    machine_->write("C:\\CONFIG.SYS",
                    "DEVICE=C:\\DOS\\QMEM.SYS\r\nDEVICE=C:\\MAX\\max386.sys\r\nFILES=30\r\n");
    detect();
    // The FILES line comes after the match and does not clear it. The index and the command are
    // set together.
    EXPECT_EQ(environment_lists().current_memory_manager, 3);
    EXPECT_STREQ(install_settings().loadhigh_command.data(), "MAXLOAD");
}

TEST_F(Environment, ManagersFromTheDataFileOnTheBootDriveGivenByTheSwitch) {
    start({"C", "D"});
    // Lines without a comma are passed over; the command is the rest after the first comma.
    machine_->write("C:\\KIT\\MEMMGR.DAT", "managers of this kit\r\nALPHA,\r\nBETA,BL /S\r\n");
    // The label BETA is found in this line although the line is in lower case.
    machine_->write("D:\\CONFIG.SYS", "device=c:\\beta\\beta.sys\r\n");
    // Counted from 0 like the current drive, so 3 is D:. The data file still comes from C:\KIT.
    install_settings().boot_drive = 3;
    detect();
    const EnvironmentLists& lists = environment_lists();
    // The file's entries replace the four built-in ones. Its first line has no comma and gives no
    // entry, so ALPHA is 0 and BETA is 1.
    ASSERT_EQ(lists.memory_managers.size(), 2u);
    EXPECT_EQ(lists.memory_managers[0].label, "ALPHA");
    EXPECT_EQ(lists.memory_managers[0].command, "");
    EXPECT_EQ(lists.current_memory_manager, 1);
    EXPECT_STREQ(install_settings().loadhigh_command.data(), "BL /S");
}
