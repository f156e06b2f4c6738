// The disk-swapping queue end to end: source disks and the target disk as media of one drive,
// files larger than the buffer, the target disk that does not come, targets that cannot be
// made, packed files, and a table that fills up.
#include <gtest/gtest.h>

#include <filesystem>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/machine.h"
#include "queue_fixture.h"
#include "transfer/copy_engine.h"
#include "transfer/copy_queue.h"
#include "transfer/disk_checks.h"
#include "transfer/free_memory.h"
#include "transfer/transfer_state.h"

namespace {

std::string repeat(const std::string& line, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += line;
    return s;
}

// The sizes are chosen around a buffer of 41,200 bytes: F1 and F3 need at least three loads each
// (100,000 is two full loads and 17,600 bytes more), EMPTY.TXT has nothing to load, and F4 is
// exactly as long as the buffer. The disk numbers go 1, 2, 1, so the first source disk is needed a
// second time.
std::vector<QueueFile> kit_files() {
    return {{1, "F1.BIN", some_bytes(100000, 1)},
            {1, "F2.TXT", some_bytes(100, 2)},
            {2, "F3.BIN", some_bytes(90000, 3)},
            {2, "EMPTY.TXT", ""},
            {1, "F4.BIN", some_bytes(41200, 4)}};
}

TEST_F(QueueTest, AMultiDiskCopyWithScriptedMedia) {
    make_drive(290, false);  // a buffer of 41,200 bytes
    ASSERT_EQ(transfer_free_memory(), 50u * 1024);
    std::vector<QueueFile> files = kit_files();
    put_sources(files);
    // Media are counted from 1 in the key script and from 0 in machine_insert_medium, so medium 3
    // here and index 2 below are both the target disk "t".
    keys("medium A: 3\nEnter\n" + repeat("F6\n", 60));
    std::vector<int> results = run(files, "A:\\NET\\");
    // One result more than there are files: six zeros for these five.
    EXPECT_EQ(results, std::vector<int>(files.size() + 1, 0));
    EXPECT_EQ(transfer_state().queue_size, 0u);  // freed by the final flush
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].name);
        EXPECT_EQ(read_host_file(medium_file("t", "NET/" + files[i].name)), files[i].bytes);
        // The content is read from the host, whatever disk is in the drive, but time_of takes a
        // DOS path and needs the target disk in A:.
        machine_insert_medium(0, 2);
        EXPECT_EQ(time_of("A:\\NET\\" + files[i].name).first, date_of(i));
    }
    EXPECT_FALSE(medium_has("t", "NET/VTARGET.INS"));
    // A NET folder on a source disk would mean that a file was written while the wrong disk was in
    // the drive.
    EXPECT_FALSE(medium_has("d1", "NET"));
    EXPECT_FALSE(medium_has("d2", "NET"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(QueueTest, AMultiDiskCopyWithAutoload) {
    for (const char* dir : {"A:\\", "A:\\NET\\"}) {
        SCOPED_TRACE(dir);
        make_drive(290, true, dir);
        std::vector<QueueFile> files = kit_files();
        put_sources(files);
        // Only the first target check asks: the marker is written on the disk put in then.
        keys("medium A: 3\nEnter\n");
        EXPECT_EQ(run(files, dir), std::vector<int>(files.size() + 1, 0));
        // Cuts off "A:\" and turns the slashes for the host path: "A:\NET\" gives "NET/", and
        // "A:\" gives "", the root of the disk.
        std::string sub = std::string(dir).substr(3);
        for (char& c : sub)
            if (c == '\\') c = '/';
        for (const QueueFile& f : files)
            EXPECT_EQ(read_host_file(medium_file("t", sub + f.name)), f.bytes) << f.name;
        EXPECT_FALSE(medium_has("t", sub + "VTARGET.INS"));
        EXPECT_TRUE(temporaries().empty());
    }
}

TEST_F(QueueTest, ASixtyFirstFileFlushesEarly) {
    make_drive(600, true, "A:\\");
    std::vector<QueueFile> files;
    for (int i = 0; i < 75; ++i)
        files.push_back(
            {1, "F" + std::to_string(i) + ".TXT", some_bytes(10, static_cast<unsigned>(i))});
    put_sources(files);
    keys("medium A: 3\nEnter\n");
    EXPECT_EQ(run(files, "A:\\"), std::vector<int>(files.size() + 1, 0));
    for (const QueueFile& f : files)
        EXPECT_EQ(read_host_file(medium_file("t", f.name)), f.bytes) << f.name;
}

TEST_F(QueueTest, NothingIsWrittenToADiskThatWasNotConfirmed) {
    make_drive(600, true, "A:\\");
    std::vector<QueueFile> files = {{1, "A.TXT", "a"}, {1, "B.TXT", "b"}};
    put_sources(files);
    InstallSettings& s = install_settings();
    s.same_drive_swap = 1;
    keys("medium A: 3\nEnter\n");
    ASSERT_EQ(check_disk(DISK_TARGET), 0);
    s.swap_check_kind = 5;
    set_disk_name("1");
    check_disk(DISK_NAMED_SOURCE);
    EXPECT_EQ(copy_file("A:\\SRC\\A.TXT", "A:\\A.TXT", ""), 0);
    EXPECT_EQ(copy_file("A:\\SRC\\B.TXT", "A:\\B.TXT", ""), 0);
    // The target disk has lost its marker: three requests, then the held files are reported.
    std::filesystem::remove(medium_file("t", "VTARGET.INS"));
    transfer_state().queue_final = 1;
    keys("Enter\nEnter\nEnter\nF10\nEnter\n");
    EXPECT_EQ(queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE), -1);
    EXPECT_NE(shown().find("2 files held in memory were not written"), std::string::npos);
    for (const char* m : {"d1", "d2", "t"}) EXPECT_FALSE(medium_has(m, "A.TXT")) << m;
    EXPECT_EQ(queue_not_written(), (std::vector<std::string>{"A:\\A.TXT", "A:\\B.TXT"}));
    // With the disk back, the files are still there to be written.
    on_medium("t", "VTARGET.INS", "This file is by: KVC Install\r\n");
    keys("");
    EXPECT_EQ(queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE), 0);
    EXPECT_EQ(read_host_file(medium_file("t", "A.TXT")), "a");
    EXPECT_EQ(read_host_file(medium_file("t", "B.TXT")), "b");
}

TEST_F(QueueTest, ATargetThatCannotBeMadeIsReportedAndTheRestWritten) {
    make_drive(600, true, "A:\\");
    std::vector<QueueFile> files = {{1, "A.TXT", "a"}, {1, "B.TXT", "b"}, {1, "C.TXT", "c"}};
    put_sources(files);
    on_medium("t", "BAD", "a file where a directory should be");
    InstallSettings& s = install_settings();
    s.same_drive_swap = 1;
    keys("medium A: 3\nEnter\nF10\nEnter\n");
    ASSERT_EQ(check_disk(DISK_TARGET), 0);
    s.swap_check_kind = 5;
    set_disk_name("1");
    check_disk(DISK_NAMED_SOURCE);
    EXPECT_EQ(copy_file("A:\\SRC\\A.TXT", "A:\\BAD\\A.TXT", ""), 0);
    EXPECT_EQ(copy_file("A:\\SRC\\B.TXT", "A:\\B.TXT", ""), 0);
    EXPECT_EQ(queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE), -1);
    EXPECT_NE(shown().find("The directory of the file A:\\BAD\\A.TXT cannot be found"),
              std::string::npos);
    EXPECT_EQ(read_host_file(medium_file("t", "B.TXT")), "b");
    // The buffer was emptied and takes the next file.
    check_disk(DISK_NAMED_SOURCE);
    EXPECT_EQ(copy_file("A:\\SRC\\C.TXT", "A:\\C.TXT", ""), 0);
    transfer_state().queue_final = 1;
    EXPECT_EQ(queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE), 0);
    EXPECT_EQ(read_host_file(medium_file("t", "C.TXT")), "c");
    EXPECT_TRUE(temporaries().empty());
    // The copy of A.TXT answered 0 when the queue took it: the queue still tells it was lost.
    EXPECT_EQ(queue_not_written(), std::vector<std::string>{"A:\\BAD\\A.TXT"});
}

TEST_F(QueueTest, APackedFileIsReportedAsNotCopied) {
    make_drive(600, true, "A:\\");
    put_sources({});
    // The content is no real packed data, so the refusal rests on the name DRIVER.EX_ being there.
    // No DRIVER.EXE is put on the disk.
    on_medium("d1", "SRC/DRIVER.EX_", "packed bytes");
    install_settings().same_drive_swap = 1;
    keys("F10\nEnter\n");
    EXPECT_EQ(copy_file("A:\\SRC\\DRIVER.EXE", "A:\\DRIVER.EXE", ""), 1);
    EXPECT_NE(shown().find("The file A:\\SRC\\DRIVER.EXE is packed and cannot be copied"),
              std::string::npos);
}

TEST_F(QueueTest, DecliningAReadOnlyTargetDropsTheWholeFile) {
    make_drive(290, true, "A:\\");
    // BIG.BIN is longer than the buffer and reaches the target in several loads, so the answer
    // given at the first must hold for the later ones. NEXT.TXT shows that the queue carries on
    // after the refused file.
    std::vector<QueueFile> files = {{1, "BIG.BIN", some_bytes(100000, 5)}, {1, "NEXT.TXT", "next"}};
    put_sources(files);
    on_medium("t", "BIG.BIN", "old");
    machine_insert_medium(0, 2);
    // The attribute is set through DOS, so the target disk has to be in the drive for this step;
    // the first medium goes back in before the run.
    ASSERT_EQ(dos_set_attributes("A:\\BIG.BIN", 1), 0);
    machine_insert_medium(0, 0);
    // The first flush asks about the read-only file; No is the default.
    keys("medium A: 3\nEnter\nEnter\n");
    // A declined file is no failure: both files and the extra last result give 0.
    EXPECT_EQ(run(files, "A:\\"), std::vector<int>(3, 0));
    EXPECT_EQ(read_host_file(medium_file("t", "BIG.BIN")), "old");
    EXPECT_EQ(read_host_file(medium_file("t", "NEXT.TXT")), "next");
    EXPECT_TRUE(temporaries().empty());
}

// Yes to the read-only target, then No to replacing it because it is newer: it stays, and stays
// read-only, as with the copy engine's own copy.
TEST_F(QueueTest, AReadOnlyTargetKeptAsNewerStaysReadOnly) {
    make_drive(290, true, "A:\\");
    std::vector<QueueFile> files = {{1, "MINE.TXT", "kit's"}};
    put_sources(files);
    on_medium("t", "MINE.TXT", "mine", dos_pack_date(2030, 1, 1), 0);
    machine_insert_medium(0, 2);
    ASSERT_EQ(dos_set_attributes("A:\\MINE.TXT", DOS_ATTR_READ_ONLY), 0);
    machine_insert_medium(0, 0);
    keys("medium A: 3\nUp arrow\nEnter\nDown arrow\nEnter\nEnter\n");
    EXPECT_EQ(run(files, "A:\\"), std::vector<int>(2, 0));
    EXPECT_EQ(read_host_file(medium_file("t", "MINE.TXT")), "mine");
    machine_insert_medium(0, 2);
    uint8_t attributes = 0;
    ASSERT_EQ(dos_get_attributes("A:\\MINE.TXT", &attributes), 0);
    EXPECT_EQ(attributes & DOS_ATTR_READ_ONLY, DOS_ATTR_READ_ONLY);
}

}  // namespace
