// FAT disk images as drives: every change checked by fsck.fat and read back with mtools; long
// names of other systems, partition tables, a full disk, damaged images, the writer's lock.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fat_tools.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/durable_file.h"
#include "temp_machine.h"

namespace {

// Returns 0, the first DOS error met, or -1 when a write takes fewer bytes than it was given, as
// on a full disk. Empty `bytes` skip the loop but still create the file, which the test of a
// floppy's root relies on to use up entries without using clusters. With DOS_TEXT in `mode_text` a
// "\n" reaches the image as "\r\n".
int write_file(const char* path, const std::string& bytes, int mode_text = 0, size_t chunk = 1000) {
    int h = -1;
    if (int rc = dos_create(path, DOS_ATTR_NORMAL, &h, mode_text)) return rc;
    for (size_t at = 0; at < bytes.size(); at += chunk) {
        size_t n = std::min(chunk, bytes.size() - at), done = 0;
        if (int rc = dos_write(h, bytes.data() + at, n, &done)) return rc;
        if (done != n) return -1;
    }
    return dos_close(h);
}

// Failure comes back as one of two marker strings in place of the content, and bytes read before a
// failing read are dropped, so a damaged file can't pass for a short one. The 3000-byte buffer is
// no multiple of a 512-byte sector, so reads start and end inside sectors.
std::string read_file(const char* path) {
    int h = -1;
    if (dos_open(path, DOS_READ, &h) != 0) return "<open failed>";
    std::string out;
    char buf[3000];
    size_t got = 0;
    int rc;
    while ((rc = dos_read(h, buf, sizeof buf, &got)) == 0 && got > 0) out.append(buf, got);
    (void)dos_close(h);
    return rc ? "<read failed>" : out;
}

// The search ends at the first nonzero code, so "no more files" and a real error look alike here:
// both just end the list. A test that cares which error it was calls dos_find_first itself.
std::vector<std::string> find_names(const char* pattern, int mask = DOS_ATTR_DIRECTORY) {
    std::vector<std::string> names;
    DosFind f;
    for (int rc = dos_find_first(pattern, mask, &f); rc == 0; rc = dos_find_next(&f))
        names.push_back(f.name);
    return names;
}

// The i / 511 term keeps sectors apart. Without it the bytes would repeat every 256, and two
// swapped sectors would read back as correct. With seed 0, byte 0 is 0, while byte 512 is (15872 +
// 1) & 0xFF = 1.
std::string pattern_bytes(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed * 7 + i / 511) & 0xFF);
    return s;
}

// A machine whose drive C: is a FAT image in a fresh temporary folder, with a stopped clock.
struct ImageMachine {
    // Declared before `image` because the path is built from its root; it also gives the folder D
    // that `load` maps as the second drive.
    TempMachine m{{"D"}};
    std::string image;
    // `mkfs` holds extra options for the tool that formats the image, such as a cluster size or a
    // volume label.
    ImageMachine(int kib, int bits, const std::vector<std::string>& mkfs = {}) {
        image = m.root() + "/c.img";
        make_fat_image(image, kib, bits, mkfs);
        load("C = c.img");
    }
    // Can be called again on the same image, to mount it with other options or after its bytes
    // were changed. It is a void method because ASSERT_EQ returns from the function it stands in;
    // a failure here ends only `load`, and the calling test runs on.
    void load(const std::string& c_line) {
        std::string error =
            m.load_raw("[drives]\n" + c_line + "\nD = D\n[machine]\ncurrent = C:\\\n");
        ASSERT_EQ(error, "");
        DosDateTime t;
        t.year = 1994;
        t.month = 3;
        t.day = 5;
        t.hour = 9;
        t.minute = 5;
        // A stopped clock makes the stamp of files written from here on predictable: 1994-03-05
        // 9:05, which the directory listing is later compared with.
        dos_clock_stop_at(t);
    }
    // The clock is shared by the whole process, so it has to run again before the next test.
    ~ImageMachine() { dos_clock_run(); }
};

// One format to run the whole test on: the width of a FAT entry in bits, the image size in KiB and
// extra formatting options.
struct FatKind {
    int bits;
    int kib;
    std::vector<std::string> mkfs;
};

class EveryFat : public ::testing::TestWithParam<FatKind> {};

// Makes one long series of changes through the DOS calls, then judges the result twice: by the
// system's tools, which know nothing of this code, and by the DOS calls again. The tools come
// first, so an error made the same way in reading and writing can't hide.
TEST_P(EveryFat, ChangesAreWhatTheSystemsToolsReadBack) {
    const FatKind& k = GetParam();
    ImageMachine im(k.kib, k.bits, k.mkfs);
    ASSERT_EQ(dos_make_dir("C:\\KVCLIENT"), 0);
    ASSERT_EQ(dos_make_dir("C:\\KVCLIENT\\NLS"), 0);
    // Enough files that a folder of small clusters grows into more of them.
    for (int i = 0; i < 40; ++i) {
        std::string name = "C:\\KVCLIENT\\F" + std::to_string(i) + ".DAT";
        // Sizes step by 97 bytes and the seed is the file's number, so each file has its own
        // content: F0 is empty, F5 has 485 bytes and stays within a sector, F6 has 582 and needs a
        // second one.
        ASSERT_EQ(write_file(name.c_str(), pattern_bytes(static_cast<size_t>(i * 97), i)), 0)
            << name;
    }
    std::string big = pattern_bytes(150000, 3);
    // Pieces of 4093 bytes are just short of 8 sectors, so write after write begins at a different
    // place inside a sector and has to keep the bytes already there.
    ASSERT_EQ(write_file("C:\\KVCLIENT\\BIG.BIN", big, 0, 4093), 0);
    ASSERT_EQ(write_file("C:\\KVCLIENT\\NLS\\text.txt", "one\ntwo\n", DOS_TEXT), 0);
    int h = -1;
    ASSERT_EQ(dos_create("C:\\STAMPED.TXT", DOS_ATTR_NORMAL, &h), 0);
    size_t done = 0;
    ASSERT_EQ(dos_write(h, "x", 1, &done), 0);
    // Set after the write and before the close: the close must keep this date and not put the
    // clock's over it.
    ASSERT_EQ(dos_set_file_time(h, dos_pack_date(1993, 11, 2), dos_pack_time(14, 30, 10)), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_set_attributes("C:\\STAMPED.TXT", DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN), 0);
    // A rename into another folder moves the entry, while the content stays: 97 bytes of seed 1
    // are expected under the new name. The next rename stays within its folder.
    ASSERT_EQ(dos_rename("C:\\KVCLIENT\\F1.DAT", "C:\\MOVED.DAT"), 0);
    ASSERT_EQ(dos_rename("C:\\KVCLIENT\\F2.DAT", "C:\\KVCLIENT\\RENAMED.DAT"), 0);
    ASSERT_EQ(dos_delete("C:\\KVCLIENT\\F3.DAT"), 0);
    // A create over a file and a cut in the middle free what the file no longer holds.
    ASSERT_EQ(write_file("C:\\KVCLIENT\\F39.DAT", "short"), 0);
    ASSERT_EQ(dos_open("C:\\KVCLIENT\\F38.DAT", DOS_READ_WRITE, &h), 0);
    uint32_t at = 0;
    // F38 has 38 * 97 = 3686 bytes. The truncate cuts at the current position, so the seek decides
    // that 1000 remain.
    ASSERT_EQ(dos_seek(h, 1000, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_truncate(h), 0);
    ASSERT_EQ(dos_close(h), 0);
    // Making and removing a folder has to give its cluster back; one left behind would show up as
    // lost in the check that follows.
    ASSERT_EQ(dos_make_dir("C:\\GONE"), 0);
    ASSERT_EQ(dos_remove_dir("C:\\GONE"), 0);

    ToolRun fsck = fsck_check(im.image);
    EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
    // Files that none of the later changes touched, to show that those changes did not spill into
    // their neighbours.
    for (int i : {0, 5, 20, 37}) {
        std::string name = "/KVCLIENT/F" + std::to_string(i) + ".DAT";
        EXPECT_EQ(mtools_read(im.image, name), pattern_bytes(static_cast<size_t>(i * 97), i))
            << name;
    }
    EXPECT_EQ(mtools_read(im.image, "/KVCLIENT/BIG.BIN"), big);
    EXPECT_EQ(mtools_read(im.image, "/KVCLIENT/NLS/TEXT.TXT"), "one\r\ntwo\r\n");
    EXPECT_EQ(mtools_read(im.image, "/MOVED.DAT"), pattern_bytes(97, 1));
    EXPECT_EQ(mtools_read(im.image, "/KVCLIENT/RENAMED.DAT"), pattern_bytes(194, 2));
    EXPECT_EQ(mtools_read(im.image, "/KVCLIENT/F39.DAT"), "short");
    EXPECT_EQ(mtools_read(im.image, "/KVCLIENT/F38.DAT"),
              pattern_bytes(38 * 97, 38).substr(0, 1000));
    // F3 was deleted, so here the tool's failure is the expected result; `ok` tells it apart from
    // a file that is merely empty.
    bool ok = true;
    mtools_read(im.image, "/KVCLIENT/F3.DAT", &ok);
    EXPECT_FALSE(ok);
    EXPECT_NE(mdir_line(im.image, "/", "STAMPED.TXT").find("1993-11-02  14:30"), std::string::npos)
        << mdir_line(im.image, "/", "STAMPED.TXT");
    // A file written without a date set takes the clock's, as DOS stamps it at the close.
    EXPECT_NE(mdir_line(im.image, "/KVCLIENT", "BIG.BIN").find("1994-03-05   9:05"),
              std::string::npos)
        << mdir_line(im.image, "/KVCLIENT", "BIG.BIN");
    // Exactly the attributes that were set, without the archive letter that the plainly written
    // MOVED.DAT shows.
    EXPECT_EQ(mattrib_letters(im.image, "/STAMPED.TXT"), "HR");
    EXPECT_EQ(mattrib_letters(im.image, "/MOVED.DAT"), "A");

    // And the programs see it all the same way.
    EXPECT_EQ(read_file("C:\\KVCLIENT\\BIG.BIN"), big);
    // STAMPED.TXT is hidden and the default mask asks only for folders besides plain files, so it
    // is missing here. The next search asks for hidden files but not for folders, and so swaps
    // KVCLIENT for it. Names are expected in alphabetical order: MOVED.DAT reached the root after
    // STAMPED.TXT and still comes first.
    EXPECT_EQ(find_names("C:\\*.*"), (std::vector<std::string>{"KVCLIENT", "MOVED.DAT"}));
    EXPECT_EQ(find_names("C:\\*.*", DOS_ATTR_HIDDEN),
              (std::vector<std::string>{"MOVED.DAT", "STAMPED.TXT"}));
    // F10 to F19; F1 itself would match too, but was moved to the root.
    EXPECT_EQ(find_names("C:\\KVCLIENT\\F1*.DAT").size(), 10u);
    EXPECT_EQ(find_names("C:\\KVCLIENT\\NLS\\*.*"),
              (std::vector<std::string>{".", "..", "TEXT.TXT"}));
    uint8_t attr = 0;
    ASSERT_EQ(dos_get_attributes("C:\\STAMPED.TXT", &attr), 0);
    EXPECT_EQ(attr, DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN);
    // Three refusals that share one code: deleting a read-only file, removing a folder that isn't
    // empty, and moving a folder into its own subfolder, which would cut the whole branch off from
    // the root.
    EXPECT_EQ(dos_delete("C:\\STAMPED.TXT"), DOS_EACCES);
    EXPECT_EQ(dos_remove_dir("C:\\KVCLIENT"), DOS_EACCES);
    EXPECT_EQ(dos_rename("C:\\KVCLIENT", "C:\\KVCLIENT\\NLS\\IN"), DOS_EACCES);
    char truename[128];
    // No such file exists; the name is only worked out. It is made upper case and cut to 8 and 3
    // characters, so "longer-name.text" gives LONGER-N.TEX.
    ASSERT_EQ(dos_truename("C:\\kvclient\\longer-name.text", truename, sizeof truename), 0);
    EXPECT_STREQ(truename, "C:\\KVCLIENT\\LONGER-N.TEX");
}

// The FAT32 case needs one-sector clusters: 36000 KiB are 72000 sectors, enough to stay above the
// 65525 clusters below which a volume counts as FAT16. The lambda names the runs Fat12, Fat16 and
// Fat32, which must stay unique.
INSTANTIATE_TEST_SUITE_P(Fat, EveryFat,
                         ::testing::Values(FatKind{12, 1440, {}}, FatKind{16, 16384, {}},
                                           FatKind{32, 36000, {"-s", "1"}}),
                         [](const auto& info) { return "Fat" + std::to_string(info.param.bits); });

TEST(ImageDrive, LongNamesOfOtherSystemsGoWithTheirFile) {
    ImageMachine im(1440, 12);
    std::string host = im.m.root() + "/src.txt";
    write_host_file(host, "long one");
    ASSERT_EQ(mtools({"mcopy", "-i", im.image, host, "::Long File Name.txt"}).exit_code, 0);
    ASSERT_EQ(mtools({"mcopy", "-i", im.image, host, "::Another long name.txt"}).exit_code, 0);
    ASSERT_EQ(mtools({"mmd", "-i", im.image, "::Long Folder"}).exit_code, 0);
    EXPECT_EQ(find_names("C:\\*.*"),
              (std::vector<std::string>{"ANOTHE~1.TXT", "LONGFI~1.TXT", "LONGFO~1"}));
    EXPECT_EQ(read_file("C:\\LONGFI~1.TXT"), "long one");
    ASSERT_EQ(dos_rename("C:\\LONGFI~1.TXT", "C:\\SHORT.TXT"), 0);
    ASSERT_EQ(dos_delete("C:\\ANOTHE~1.TXT"), 0);
    ASSERT_EQ(dos_rename("C:\\LONGFO~1", "C:\\DIR"), 0);
    // Writing inside the renamed folder shows that its new entry still leads to the folder's
    // cluster.
    ASSERT_EQ(write_file("C:\\DIR\\IN.TXT", "in"), 0);
    ToolRun fsck = fsck_check(im.image);
    EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
    ToolRun dir = mtools({"mdir", "-i", im.image, "::"});
    // Two spellings, because "Another long name.txt" has the word in lower case and the other two
    // names begin with a capital.
    EXPECT_EQ(dir.out.find("long"), std::string::npos) << dir.out;
    EXPECT_EQ(dir.out.find("Long"), std::string::npos) << dir.out;
    EXPECT_EQ(mtools_read(im.image, "/SHORT.TXT"), "long one");
    EXPECT_EQ(mtools_read(im.image, "/DIR/IN.TXT"), "in");
}

// Both partitions hold a FAT file system, but the first is entered with type 0x83. The type in the
// table decides, so C: must land on the second, the same one that E: names by number.
TEST(ImageDrive, PartitionsOfAHardDiskImage) {
    TempMachine m{{"D"}};
    std::string p1 = m.root() + "/p1", p2 = m.root() + "/p2", disk = m.root() + "/disk.img";
    make_fat_image(p1, 16384, 16);
    make_fat_image(p2, 1440, 12);
    make_partitioned_image(disk, {p1, p2}, {0x83, 0x06});
    // The first FAT partition, unless one is named.
    ASSERT_EQ(m.load_raw("[drives]\nC = disk.img\nE = disk.img [partition=2]\nD = D\n"), "");
    ASSERT_EQ(write_file("C:\\ONE.TXT", "1"), 0);
    EXPECT_EQ(find_names("E:\\*.*"), (std::vector<std::string>{"ONE.TXT"}));
    // The "@@" suffix gives mtools a byte offset into the image. The index here counts from 0, so
    // 1 is the partition that the description calls 2.
    EXPECT_EQ(mtools_read(disk + "@@" + std::to_string(partition_offset(disk, 1)), "/ONE.TXT"),
              "1");
    // The refusals each have their own reason: partition 1 has no FAT type, 3 has no entry, D is a
    // folder, 0 is not accepted as a number, and p2 is a bare volume without a table, whatever
    // number is asked for.
    EXPECT_NE(m.load_raw("[drives]\nC = disk.img [partition=1]\n").find("no FAT partition 1"),
              std::string::npos);
    EXPECT_NE(m.load_raw("[drives]\nC = disk.img [partition=3]\n").find("no FAT partition 3"),
              std::string::npos);
    EXPECT_NE(m.load_raw("[drives]\nC = D [partition=2]\n").find("for a disk image"),
              std::string::npos);
    EXPECT_NE(m.load_raw("[drives]\nC = p2 [partition=0]\n").find("unknown medium option"),
              std::string::npos);
    EXPECT_NE(m.load_raw("[drives]\nC = p2 [partition=5]\n").find("no partition table"),
              std::string::npos);
    EXPECT_NE(m.load_raw("[drives]\nC = p2 [partition=1]\n").find("no partition table"),
              std::string::npos);
}

// Lowest byte first, as FAT and partition tables store numbers: 0x0800 becomes 00 08 00 00. The
// string must already reach to at + 3.
void put32_at(std::string* s, size_t at, unsigned v) {
    for (int i = 0; i < 4; ++i) (*s)[at + i] = static_cast<char>(v >> (8 * i));
}

// A partition table entry: type, first sector and length, at entry i of the sector at `sector`.
void table_entry(std::string* disk, unsigned sector, int i, int type, unsigned first,
                 unsigned count) {
    // The table starts at byte 446 of its sector and has four entries of 16 bytes, so entry 1 of
    // sector 0 starts at byte 462. `first` is stored as given; what it counts from is up to the
    // caller. The other bytes of the entry stay as they were, and the 55 AA mark is set each time.
    size_t at = static_cast<size_t>(sector) * 512 + 446 + 16 * i;
    (*disk)[at + 4] = static_cast<char>(type);
    put32_at(disk, at + 8, first);
    put32_at(disk, at + 12, count);
    (*disk)[static_cast<size_t>(sector) * 512 + 510] = '\x55';
    (*disk)[static_cast<size_t>(sector) * 512 + 511] = '\xAA';
}

// A hard disk with one primary FAT partition and an extended one that holds two logical FAT
// partitions, each behind its own boot record: sector offsets of the three file systems.
struct ExtendedDisk {
    std::string bytes;
    // All of these are sectors counted from the start of the disk, unlike the relative numbers in
    // the boot records. `logical[i]` is described by the record at `ebr[i]`.
    unsigned primary = 2048, extended = 0, logical[2] = {0, 0}, ebr[2] = {0, 0};
    // Names one file system to mtools by its byte offset: sector 2048 gives "@@1048576".
    std::string part(const std::string& image, unsigned first) const {
        return image + "@@" + std::to_string(static_cast<unsigned long long>(first) * 512);
    }
};

// Builds the disk in memory from three separately formatted images. In sectors: primary at 2048
// (2880 long), extended and first boot record at 6976, first logical at 7039 (1440 long), second
// record at 8579, second logical at 8642 (32768 long), end at 41427. The uneven gaps of 100 and 17
// catch code that takes one partition to begin where the last ended.
ExtendedDisk make_extended_disk(const std::string& dir) {
    make_fat_image(dir + "/p1", 1440, 12);
    make_fat_image(dir + "/l1", 720, 12);
    make_fat_image(dir + "/l2", 16384, 16);
    std::string p1 = read_host_file(dir + "/p1"), l1 = read_host_file(dir + "/l1"),
                l2 = read_host_file(dir + "/l2");
    ExtendedDisk d;
    auto sectors = [](const std::string& s) { return static_cast<unsigned>(s.size() / 512); };
    d.extended = d.primary + sectors(p1) + 2048;
    d.ebr[0] = d.extended;
    d.logical[0] = d.ebr[0] + 63;
    d.ebr[1] = d.logical[0] + sectors(l1) + 100;
    d.logical[1] = d.ebr[1] + 63;
    unsigned end = d.logical[1] + sectors(l2) + 17;
    d.bytes.assign(static_cast<size_t>(end) * 512, '\0');
    table_entry(&d.bytes, 0, 0, 0x06, d.primary, sectors(p1));
    table_entry(&d.bytes, 0, 1, 0x0F, d.extended, end - d.extended);
    // Each logical partition lies relative to its own boot record, the next record relative to
    // the extended partition.
    table_entry(&d.bytes, d.ebr[0], 0, 0x01, d.logical[0] - d.ebr[0], sectors(l1));
    // The two bases differ: this link is 8579 - 6976 = 1603 from the extended partition, while the
    // logical partition in the next record is 63 from that record. The second record gets no link,
    // which ends the chain.
    table_entry(&d.bytes, d.ebr[0], 1, 0x05, d.ebr[1] - d.extended, sectors(l2) + 63);
    table_entry(&d.bytes, d.ebr[1], 0, 0x06, d.logical[1] - d.ebr[1], sectors(l2));
    // Each replacement has the length of what it replaces, so the sectors worked out above stay
    // valid.
    d.bytes.replace(static_cast<size_t>(d.primary) * 512, p1.size(), p1);
    d.bytes.replace(static_cast<size_t>(d.logical[0]) * 512, l1.size(), l1);
    d.bytes.replace(static_cast<size_t>(d.logical[1]) * 512, l2.size(), l2);
    return d;
}

// Logical partitions are numbered from 5, since 1 to 4 belong to the table in the first sector,
// even when it has fewer entries in use. The test writes to all three file systems at once, then
// damages the chain of boot records step by step.
TEST(ImageDrive, LogicalPartitionsOfAnExtendedPartition) {
    TempMachine m{{"D"}};
    std::string disk = m.root() + "/disk.img";
    ExtendedDisk d = make_extended_disk(m.root());
    write_host_file(disk, d.bytes);
    ASSERT_EQ(m.load_raw("[drives]\nC = disk.img\nE = disk.img [partition=5]\nF = disk.img "
                         "[partition=6]\nD = D\n"),
              "");
    ASSERT_EQ(write_file("C:\\ONE.TXT", "primary"), 0);
    ASSERT_EQ(dos_make_dir("E:\\SUB"), 0);
    ASSERT_EQ(write_file("E:\\SUB\\TWO.TXT", pattern_bytes(5000, 2)), 0);
    ASSERT_EQ(write_file("F:\\THREE.TXT", pattern_bytes(70000, 3)), 0);
    DosDiskFree f;
    ASSERT_EQ(dos_disk_free(6, &f), 0);  // F:
    // Drive 6 is F:. More than 15000000 bytes free out of 16 MiB shows that it took the size of
    // the second logical partition and not that of a smaller neighbour.
    EXPECT_GT(static_cast<unsigned long long>(f.free_clusters) * f.sectors_per_cluster *
                  f.bytes_per_sector,
              15000000ull);
    EXPECT_EQ(mtools_read(d.part(disk, d.primary), "/ONE.TXT"), "primary");
    EXPECT_EQ(mtools_read(d.part(disk, d.logical[0]), "/SUB/TWO.TXT"), pattern_bytes(5000, 2));
    EXPECT_EQ(mtools_read(d.part(disk, d.logical[1]), "/THREE.TXT"), pattern_bytes(70000, 3));
    // Each file system checked on its own bytes; the boot records and the gaps are untouched.
    std::string after = read_host_file(disk);
    // Lengths in sectors of the three images: 1440, 720 and 16384 KiB, doubled.
    const std::pair<unsigned, unsigned> systems[] = {
        {d.primary, 2880}, {d.logical[0], 1440}, {d.logical[1], 32768}};
    for (const auto& [first, count] : systems) {
        write_host_file(m.root() + "/alone.img", after.substr(static_cast<size_t>(first) * 512,
                                                              static_cast<size_t>(count) * 512));
        ToolRun fsck = fsck_check(m.root() + "/alone.img");
        EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
    }
    // Everything between the file systems: sectors 0 to 2048 with the partition table, 4928 to
    // 7039 with the first boot record, and 8479 to 8642 with the second.
    for (const auto& [from, to] : std::vector<std::pair<unsigned, unsigned>>{
             {0, d.primary}, {d.primary + 2880, d.logical[0]}, {d.logical[0] + 1440, d.logical[1]}})
        EXPECT_TRUE(
            after.substr(static_cast<size_t>(from) * 512, static_cast<size_t>(to - from) * 512) ==
            d.bytes.substr(static_cast<size_t>(from) * 512, static_cast<size_t>(to - from) * 512))
            << "sectors " << from << " to " << to;

    // No FAT primary partition: the first logical one is the disk's first FAT partition.
    after[446 + 4] = static_cast<char>(0x83);
    // SUB was made on E:, so finding it on C: proves that the choice moved on to the first logical
    // partition.
    write_host_file(disk, after);
    ASSERT_EQ(m.load_raw("[drives]\nC = disk.img\nD = D\n"), "");
    EXPECT_EQ(find_names("C:\\*.*"), (std::vector<std::string>{"SUB"}));
    EXPECT_NE(m.load_raw("[drives]\nC = disk.img [partition=7]\n").find("no FAT partition 7"),
              std::string::npos);
    // A chain that loops back, or leads out of the image, ends where it goes wrong.
    table_entry(&after, d.ebr[1], 1, 0x05, d.ebr[0] - d.extended, 100);
    write_host_file(disk, after);
    // The second record now links back to the first, at distance 0. Partition 6 is found before
    // the loop closes; going round again must not count the first logical partition as number 7.
    ASSERT_EQ(m.load_raw("[drives]\nC = disk.img [partition=6]\nD = D\n"), "");
    EXPECT_NE(m.load_raw("[drives]\nC = disk.img [partition=7]\n").find("no FAT partition 7"),
              std::string::npos);
    table_entry(&after, d.ebr[0], 1, 0x05, 0x7FFFFFF0u, 100);
    write_host_file(disk, after);
    // Now the first record's link points far beyond the 41427 sectors of the image. The partition
    // described in that same record stays usable, and the one behind the link is gone.
    EXPECT_EQ(m.load_raw("[drives]\nC = disk.img [partition=5]\nD = D\n"), "");
    EXPECT_NE(m.load_raw("[drives]\nC = disk.img [partition=6]\n").find("no FAT partition 6"),
              std::string::npos);
}

// A write to a full disk is no error: it returns 0 with a smaller `done`. Ten writes of 50000
// bytes are more than 360 KiB can hold, so the total must come out as exactly the free clusters
// times 1024, the last one filled to its end.
TEST(ImageDrive, AFullDiskTakesWhatFitsAndFreesWhatIsDeleted) {
    ImageMachine im(360, 12);
    DosDiskFree before;
    ASSERT_EQ(dos_disk_free(3, &before), 0);
    EXPECT_EQ(before.bytes_per_sector, 512);
    EXPECT_EQ(static_cast<unsigned>(before.sectors_per_cluster) * before.bytes_per_sector, 1024u);
    int h = -1;
    ASSERT_EQ(dos_create("C:\\HUGE.BIN", DOS_ATTR_NORMAL, &h), 0);
    std::string chunk(50000, 'z');
    size_t total = 0, done = 0;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(dos_write(h, chunk.data(), chunk.size(), &done), 0);
        total += done;
    }
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(total, static_cast<size_t>(before.free_clusters) * 1024);
    DosDiskFree full;
    ASSERT_EQ(dos_disk_free(3, &full), 0);
    EXPECT_EQ(full.free_clusters, 0);
    // A folder needs a cluster of its own, even an empty one, and none is left.
    EXPECT_EQ(dos_make_dir("C:\\NOROOM"), DOS_EACCES);
    EXPECT_EQ(fsck_check(im.image).exit_code, 0) << fsck_check(im.image).out;
    EXPECT_EQ(mtools_read(im.image, "/HUGE.BIN").size(), total);
    ASSERT_EQ(dos_delete("C:\\HUGE.BIN"), 0);
    DosDiskFree after;
    ASSERT_EQ(dos_disk_free(3, &after), 0);
    // Equal to the count before, since the root of a FAT12 volume has a fixed place and takes no
    // clusters for its entries.
    EXPECT_EQ(after.free_clusters, before.free_clusters);
    EXPECT_EQ(fsck_check(im.image).exit_code, 0);
}

// The files are empty and so use no clusters; only the fixed root table can run out. The loop
// tries 200 names, so it ends by a refusal and not by its own limit.
TEST(ImageDrive, TheRootOfAFloppyHoldsWhatItHasRoomFor) {
    ImageMachine im(360, 12);  // 112 root entries
    int made = 0;
    for (int i = 0; i < 200; ++i) {
        std::string name = "C:\\R" + std::to_string(i);
        if (write_file(name.c_str(), "") != 0) break;
        ++made;
    }
    EXPECT_EQ(made, 112);
    EXPECT_EQ(fsck_check(im.image).exit_code, 0);
}

// Patches bytes of an image behind the program's back.
void patch(const std::string& image, long long at, const std::vector<unsigned char>& bytes) {
    // Reads the whole image, changes it in memory and writes it back. The patched bytes must lie
    // inside the image, as nothing here makes it longer.
    std::string s = read_host_file(image);
    for (size_t i = 0; i < bytes.size(); ++i)
        s[static_cast<size_t>(at) + i] = static_cast<char>(bytes[i]);
    write_host_file(image, s);
}

TEST(ImageDrive, DamageGivesDosErrorsAndNothingIsWrittenOutside) {
    // A 1.44 MB floppy: FAT at 512, root at 512 * 19, data (cluster 2) at 512 * 33.
    struct Damage {
        // Also selects the checks: the loop below compares this text to find the folder case, so
        // changing the wording there means changing it in both places.
        const char* what;
        long long at;
        std::vector<unsigned char> bytes;
    };
    // FAT12 packs two entries into three bytes, so a patch must repeat the half byte of its
    // neighbour. 30 00 at byte 4 keeps entry 2 at 3 and makes entry 3 point to itself; 00 FF makes
    // it 0xFF0, beyond the last cluster of a floppy. 5F 00 at byte 7 keeps the end mark in entry 4
    // and makes entry 5 its own successor. In the root entry, bytes 26 and 28 hold the first
    // cluster (now 0x7FF0) and the size (now 16777215).
    const Damage cases[] = {
        // FILE.BIN takes clusters 2, 3, 4 and SUB cluster 5; FAT12 entry 3 is the high half of
        // byte 4 and byte 5, entry 5 the high half of byte 7 and byte 8.
        {"a chain in a loop", 512 + 4, {0x30, 0x00}},
        {"a chain out of the disk", 512 + 4, {0x00, 0xFF}},
        {"an entry outside the disk", 512 * 19 + 26, {0xF0, 0x7F}},
        {"a size the chain cannot hold", 512 * 19 + 28, {0xFF, 0xFF, 0xFF, 0x00}},
        {"a folder in a loop", 512 + 7, {0x5F, 0x00}},
    };
    for (const Damage& d : cases) {
        ImageMachine im(1440, 12);
        // 1200 bytes take three 512-byte clusters and the folder the next one. This order gives
        // the cluster numbers that the patches count on, and makes FILE.BIN the first root entry.
        ASSERT_EQ(write_file("C:\\FILE.BIN", pattern_bytes(1200, 1)), 0);
        ASSERT_EQ(dos_make_dir("C:\\SUB"), 0);
        patch(im.image, d.at, d.bytes);
        // Mounted again so that the drive starts from the damaged bytes. The copy taken next is
        // what the image must still equal after the failed calls.
        im.load("C = c.img");
        std::string damaged = read_host_file(im.image);
        if (std::string(d.what) == "a folder in a loop") {
            DosFind f;
            EXPECT_EQ(dos_find_first("C:\\SUB\\*.*", DOS_ATTR_DIRECTORY, &f), DOS_EGENERAL)
                << d.what;
            EXPECT_NE(write_file("C:\\SUB\\NEW.TXT", "x"), 0) << d.what;
        } else {
            // Either the open or the read may notice the damage, but no content may come back.
            // Opening for writing is stricter and has to fail at once.
            std::string got = read_file("C:\\FILE.BIN");
            EXPECT_TRUE(got == "<open failed>" || got == "<read failed>")
                << d.what << ": " << got.size();
            int h = -1;
            EXPECT_NE(dos_open("C:\\FILE.BIN", DOS_READ_WRITE, &h), 0) << d.what;
        }
        EXPECT_EQ(read_host_file(im.image), damaged) << d.what;
    }
    // A boot sector that is none refuses the description, with the reason.
    TempMachine m{{"D"}};
    std::string image = m.root() + "/bad.img";
    // The size of a 1.44 MB floppy, filled with one byte value: the length alone must not make it
    // a volume.
    write_host_file(image, std::string(1474560, '\xF6'));
    EXPECT_NE(m.load_raw("[drives]\nC = bad.img\n").find("no FAT file system"), std::string::npos);
}

// An image that cannot be used is refused with what is wrong with it: a bare volume's damaged
// boot sector is not taken for a partition table.
TEST(ImageDrive, AnUnusableFirstSectorIsToldForWhatItIs) {
    TempMachine m{{"D"}};
    const std::string floppy = m.root() + "/floppy", p1 = m.root() + "/p1",
                      linux_part = m.root() + "/p2";
    make_fat_image(floppy, 1440, 12);
    make_fat_image(p1, 1440, 12);
    make_fat_image(linux_part, 1440, 12);
    struct Case {
        const char* what;
        std::string image;  // host file to copy
        long long at;       // where to patch it (-1: not)
        std::vector<unsigned char> bytes;
        const char* told;
    };
    const std::string partitioned = m.root() + "/disk", other = m.root() + "/other";
    make_partitioned_image(partitioned, {p1});
    make_partitioned_image(other, {linux_part}, {0x83});
    // Offsets within a boot sector: 0 is the jump, 11 the sector size, 13 the sectors per cluster,
    // 16 the number of FAT copies. 1 << 20 | 13 is byte 13 of the partition that starts at 1 MiB,
    // since the shift binds before the "or".
    const Case cases[] = {
        {"no sector size",
         floppy,
         11,
         {0, 0},
         "has a damaged boot sector: its sector size (0 bytes) is not 512"},
        {"no FAT copy", floppy, 16, {0}, "has a damaged boot sector: it names 0 copies of the FAT"},
        {"no jump",
         floppy,
         0,
         {0, 0, 0},
         "has a damaged boot sector: it does not start with a jump"},
        {"a partition's",
         partitioned,
         1 << 20 | 13,
         {3},
         "has a damaged boot sector in its partition 1: its cluster size (3 sectors) is not a "
         "power of two"},
        {"no FAT partition", other, -1, {}, "has no FAT partition in its partition table"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so no damage carries over to the next. With `at` at
        // -1 the patch loop does not run.
        std::string bytes = read_host_file(c.image);
        for (size_t i = 0; c.at >= 0 && i < c.bytes.size(); ++i)
            bytes[static_cast<size_t>(c.at) + i] = static_cast<char>(c.bytes[i]);
        write_host_file(m.root() + "/x.img", bytes);
        std::string error = m.load_raw("[drives]\nC = x.img\n");
        EXPECT_NE(error.find("x.img " + std::string(c.told)), std::string::npos)
            << c.what << ": " << error;
    }
    // Neither a jump nor the mark of a partition table, so the message can name neither a damaged
    // volume nor a missing partition.
    write_host_file(m.root() + "/x.img", std::string(4096, 'x'));
    EXPECT_NE(m.load_raw("[drives]\nC = x.img\n")
                  .find("holds no FAT file system: its first sector is neither a boot "
                        "sector nor a partition table"),
              std::string::npos);
}

TEST(ImageDrive, ASecondWriterIsRefusedWithAClearMessage) {
    ImageMachine im(1440, 12);
    int other = ::open(im.image.c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    // flock ties a lock to the opened file and not to the process, so this second descriptor
    // stands in for another program. The image is already mounted by then: the conflict shows only
    // at the first change.
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    testing::internal::CaptureStderr();
    int h = -1;
    EXPECT_EQ(dos_create("C:\\NEW.TXT", DOS_ATTR_NORMAL, &h), DOS_EACCES);
    EXPECT_EQ(dos_make_dir("C:\\NEW"), DOS_EACCES);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("is in use by another program"), std::string::npos) << err;
    // Two changes were refused but one line is expected, so the first line break must also be the
    // last character. The check above rules out an empty text, for which both sides here would be
    // equal as well.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << "told once: " << err;
    // Reading goes on.
    EXPECT_EQ(find_names("C:\\*.*"), std::vector<std::string>{});
    ::close(other);
}

// A protected drive answers with its own code, not the DOS_EACCES of a locked image, and neither
// the refused changes nor the reading may alter a single byte of it.
TEST(ImageDrive, AProtectedImageIsWriteProtected) {
    ImageMachine im(1440, 12);
    ASSERT_EQ(write_file("C:\\A.TXT", "a"), 0);
    im.load("C = c.img [protected]");
    std::string before = read_host_file(im.image);
    int h = -1;
    EXPECT_EQ(dos_create("C:\\B.TXT", DOS_ATTR_NORMAL, &h), DOS_EWRITE_PROTECT);
    EXPECT_EQ(dos_delete("C:\\A.TXT"), DOS_EWRITE_PROTECT);
    EXPECT_EQ(read_file("C:\\A.TXT"), "a");
    EXPECT_EQ(read_host_file(im.image), before);
}

TEST(ImageDrive, AnEditorsRewriteLeavesTheNewContentAndNothingElse) {
    ImageMachine im(1440, 12);
    ASSERT_EQ(write_file("C:\\CONFIG.SYS", "FILES=20\r\n"), 0);
    // The second text is shorter than the first, so any rest of the old content would show at the
    // end.
    for (const char* content : {"FILES=30\r\nBUFFERS=20\r\n", "FILES=40\r\n"}) {
        DurableFile f;
        // The calls go in this order for each rewrite: recover what an earlier one may have left,
        // begin, write, commit. The new content is looked for on the image only after the commit.
        ASSERT_EQ(durable_recover("C:\\CONFIG.SYS"), 0);
        ASSERT_EQ(durable_begin(&f, "C:\\CONFIG.SYS", 0), 0);
        ASSERT_EQ(durable_write_text(&f, content), 0);
        ASSERT_EQ(durable_commit(&f), 0);
        EXPECT_EQ(mtools_read(im.image, "/CONFIG.SYS"), content);
    }
    // CONFIG.SYS alone: no helper file of the rewrite remains in the folder.
    EXPECT_EQ(find_names("C:\\*.*", 0x37), std::vector<std::string>{"CONFIG.SYS"});
    EXPECT_EQ(fsck_check(im.image).exit_code, 0) << fsck_check(im.image).out;
}

// The label is an entry in the root like a file's, told apart by its attribute. A search for the
// volume attribute must return it without the files, and other searches must leave it out.
TEST(ImageDrive, TheVolumeLabelIsFoundAlone) {
    ImageMachine im(1440, 12, {"-n", "KITDISK1"});
    ASSERT_EQ(write_file("C:\\A.TXT", "a"), 0);
    EXPECT_EQ(find_names("C:\\*.*", DOS_ATTR_VOLUME), std::vector<std::string>{"KITDISK1"});
    EXPECT_EQ(find_names("C:\\*.*", DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN),
              std::vector<std::string>{"A.TXT"});
}

}  // namespace
