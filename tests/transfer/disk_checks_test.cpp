// check_disk: the first source disk, the target disk and its marker, the disk request for a
// named source disk, the key that puts the next disk in, and autoload.
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/settings/install_settings.h"
#include "platform/dos/machine.h"
#include "transfer/disk_checks.h"
#include "transfer/target_marker.h"
#include "transfer/transfer_state.h"
#include "transfer_fixture.h"
#include "ui/frame.h"

namespace {

class DiskChecksTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        use_machine({"C", "N:network"});
        for (const char* m : {"d1", "d2", "t"})
            std::filesystem::create_directories(machine_->root() + "/A/" + m);
        ASSERT_EQ(machine_->load_raw("[drives]\nC = C\nN = N, network\n"
                                     "A = A/d1 | A/d2 | A/t, removable\n"
                                     "[machine]\nautoload = off\n"),
                  "");
        stop_clock();
        on_medium("d1", "DISK1", "");
        on_medium("d1", "Disk1", "");
        on_medium("d2", "Disk2", "");
        InstallSettings& s = install_settings();
        settings_set_text(s.source_dir, "A:\\");
        settings_set_text(s.target_dir, "A:\\NET\\");
    }
    void on_medium(const char* medium, const char* path, const std::string& bytes) {
        write_host_file(machine_->root() + "/A/" + medium + "/" + path, bytes);
    }
    bool on_medium(const char* medium, const char* path) {
        return std::filesystem::exists(machine_->root() + "/A/" + medium + "/" + path);
    }
};

TEST_F(DiskChecksTest, OtherKindsAskNothing) {
    for (int kind : {0, 1, 2, 6, 7}) EXPECT_EQ(check_disk(kind), 0);
}

TEST_F(DiskChecksTest, TheFirstSourceDiskIsTestedWithoutAsking) {
    EXPECT_EQ(check_disk(DISK_FIRST_SOURCE), 0);
    machine_insert_medium(0, 1);
    EXPECT_EQ(check_disk(DISK_FIRST_SOURCE), -1);
}

TEST_F(DiskChecksTest, TheTargetMarkerOnEachKindOfDrive) {
    InstallSettings& s = install_settings();
    // A fixed drive needs no marker.
    settings_set_text(s.target_dir, "C:\\NET\\");
    EXPECT_EQ(check_disk(DISK_TARGET), 0);
    EXPECT_FALSE(machine_->exists("C:\\NET\\VTARGET.INS"));
    // A network drive gets it without a question, in its full form.
    settings_set_text(s.target_dir, "N:\\APPS\\NET");
    EXPECT_EQ(check_disk(DISK_TARGET), 0);
    EXPECT_STREQ(s.target_dir.data(), "N:\\APPS\\NET\\");
    EXPECT_EQ(machine_->read("N:\\APPS\\NET\\VTARGET.INS"), "This file is by: KVC Install\r\n");
    EXPECT_EQ(transfer_state().target_marker_written, 1);
    delete_target_marker();
    EXPECT_FALSE(machine_->exists("N:\\APPS\\NET\\VTARGET.INS"));
}

TEST_F(DiskChecksTest, ARemovableTargetIsAskedForAndThenKnownByItsMarker) {
    // The first check asks for the disk, then writes the marker on the disk in the drive.
    keys("F10\nmedium A: 3\nEnter\n");
    UiFrameOptions o;
    o.title_lines = 0;
    ASSERT_EQ(frame_start(o), 0);
    EXPECT_EQ(check_disk(DISK_TARGET), 0);
    EXPECT_NE(shown().find("Insert a formatted disk in drive A:"), std::string::npos);
    EXPECT_NE(shown().find("F6 Next disk"), std::string::npos);
    EXPECT_TRUE(on_medium("t", "NET/VTARGET.INS"));
    // Later checks look for the marker: another disk in the drive is asked away three times.
    machine_insert_medium(0, 0);
    keys("Enter\nEnter\nEnter\n");
    EXPECT_EQ(check_disk(DISK_TARGET), -1);
    // The next-disk key goes through the drive's disks until the marker is there.
    keys("F6\nF6\n");
    EXPECT_EQ(check_disk(DISK_TARGET), 0);
    EXPECT_EQ(machine_inserted_medium(0), 2);
    // Once the marker is gone, nothing confirms the target any more.
    delete_target_marker();
    keys("Enter\nEnter\nEnter\n");
    EXPECT_EQ(check_disk(DISK_TARGET), -1);
}

TEST_F(DiskChecksTest, TheDiskRequestWaitsForTheNamedDisk) {
    ASSERT_EQ(set_disk_name("2"), 0);
    // The wrong disk in the drive: the request, until the right one is in and OK is chosen.
    machine_insert_medium(0, 0);
    keys("F10\nmedium A: 2\nEnter\n");
    UiFrameOptions o;
    o.title_lines = 0;
    ASSERT_EQ(frame_start(o), 0);
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
    EXPECT_NE(shown().find("Please insert the disk labelled Disk2"), std::string::npos) << shown();
    EXPECT_NE(shown().find("A:\\"), std::string::npos);
    EXPECT_NE(shown().find("Tab Next field Tab Next field Enter Accept F6 Next disk"),
              std::string::npos);
    // Esc and OK with the wrong disk only show the request again; F6 puts the next disk in.
    machine_insert_medium(0, 2);
    keys("Esc\nEnter\nF6\nF6\n");
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
    EXPECT_EQ(machine_inserted_medium(0), 1);
    EXPECT_EQ(set_disk_name("123456789012345678"), 1);  // refused, not cut
    EXPECT_STREQ(transfer_state().disk_name.data(), "Disk2");
}

TEST_F(DiskChecksTest, TheDiskRequestTakesAnotherSourceDirectory) {
    machine_->write("C:\\KIT2\\Disk3", "");
    ASSERT_EQ(set_disk_name("3"), 0);
    // Typing on OK goes to the field. A text that is no directory is reported and OK goes back
    // to the field.
    keys("\"QQ\"\nEnter\nEnter\nEnter\n\"C:\\KIT2\"\nEnter\nEnter\n");
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
    EXPECT_STREQ(install_settings().source_dir.data(), "C:\\KIT2\\");
    // Tab reaches the field, where Enter edits the text as it is.
    machine_->write("C:\\KIT4\\Disk4", "");
    ASSERT_EQ(set_disk_name("4"), 0);
    keys("Tab\nEnter\nBackspace\nBackspace\n\"4\"\nEnter\nEnter\n");
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
    EXPECT_STREQ(install_settings().source_dir.data(), "C:\\KIT4\\");
}

TEST_F(DiskChecksTest, AutoloadPutsTheOneDiskThatHoldsTheMarkerIn) {
    machine_set_autoload(true);
    machine_insert_medium(0, 2);
    ASSERT_EQ(set_disk_name("2"), 0);
    keys("");
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
    EXPECT_EQ(machine_inserted_medium(0), 1);
    EXPECT_NE(screen().find("The disk Disk2 was found in drive A:"), std::string::npos);
    // The status box goes with the next check.
    EXPECT_EQ(check_disk(DISK_FIRST_SOURCE), -1);
    EXPECT_EQ(screen().find("The disk Disk2 was found"), std::string::npos);
    // A marker on two disks is not guessed at: the request asks.
    on_medium("t", "Disk2", "");
    machine_insert_medium(0, 0);
    keys("medium A: 2\nEnter\n");
    EXPECT_EQ(check_disk(DISK_NAMED_SOURCE), 0);
}

// The target disk has no label: the box names it by the target directory.
TEST_F(DiskChecksTest, AutoloadNamesTheTargetDiskByItsDirectory) {
    machine_set_autoload(true);
    on_medium("t", "NET/VTARGET.INS", "This file is by: KVC Install\r\n");
    transfer_state().target_marker_written = 1;
    keys("");
    EXPECT_EQ(check_disk(DISK_TARGET), 0);
    EXPECT_EQ(machine_inserted_medium(0), 2);
    EXPECT_NE(screen().find("The target disk of A:\\NET\\ was found in drive A:"),
              std::string::npos)
        << screen();
}

}  // namespace
