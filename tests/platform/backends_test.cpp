// The DOS file and directory services behave the same on a folder drive and on a disk-image
// drive: each case runs on both, through DOS calls only.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos_directory.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "fat_tools.h"
#include "temp_machine.h"

namespace {

// What drive C: lies on; the parameter of every case here.
enum class Backend { folder, image };

// SetUp puts C: on a host folder or on a fresh FAT image and makes its root the current directory.
// The cases then run unchanged on either, and TearDown has the image's file system checked.
class Backends : public ::testing::TestWithParam<Backend> {
protected:
    // D: is described alike for both parameters and serves as the other drive for the rename
    // across drives. The machine outlives TearDown, so the image is still there to be checked.
    TempMachine m{{"D"}};
    // Stays empty on a folder drive, which tells TearDown that there is nothing to check.
    std::string image;
    void SetUp() override {
        std::string c = "C";
        if (GetParam() == Backend::image) {
            image = m.root() + "/c.img";
            make_fat_image(image, 1440, 12);
            c = "c.img";
        } else {
            std::filesystem::create_directories(m.root() + "/C");
        }
        // load_raw returns the error text, so an empty string means the description was accepted.
        ASSERT_EQ(m.load_raw("[drives]\nC = " + c + "\nD = D\n[machine]\ncurrent = C:\\\n"), "");
    }
    void TearDown() override {
        if (!image.empty()) {
            // Runs after a failed case too: whatever the calls did, they must leave a consistent
            // file system.
            ToolRun fsck = fsck_check(image);
            EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
        }
    }
};

// Returns the first error met, or 0. The file is closed even when the write fails, so no handle
// stays taken, and the write's error goes before that of the close.
int put(const char* path, const std::string& bytes, int flags = 0) {
    int h = -1;
    if (int rc = dos_create(path, DOS_ATTR_NORMAL, &h, flags)) return rc;
    size_t done = 0;
    int rc = dos_write(h, bytes.data(), bytes.size(), &done);
    int closed = dos_close(h);
    return rc ? rc : closed;
}

std::string get(const char* path, int mode = DOS_READ) {
    int h = -1;
    if (dos_open(path, mode, &h) != 0) return "<none>";
    std::string out;
    // Kept tiny so that most files need several reads, each going on where the last one stopped:
    // "a\r\nb\r\n" comes as 5 bytes and then 1.
    char buf[5];
    size_t got = 0;
    while (dos_read(h, buf, sizeof buf, &got) == 0 && got > 0) out.append(buf, got);
    dos_close(h);
    return out;
}

// The names stay in the order of the search, so the expected lists check the order as well. A
// failed search gives an empty list whatever its error; where the code matters, dos_find_first is
// called directly.
std::vector<std::string> names(const char* pattern, int mask) {
    std::vector<std::string> out;
    DosFind f;
    for (int rc = dos_find_first(pattern, mask, &f); rc == 0; rc = dos_find_next(&f)) out.push_back(f.name);
    return out;
}

TEST_P(Backends, TextAndBinaryHandles) {
    // Written through a text handle and read back through a binary one, which shows the added
    // carriage returns.
    ASSERT_EQ(put("C:\\T.TXT", "a\nb\n", DOS_TEXT), 0);
    EXPECT_EQ(get("C:\\T.TXT"), "a\r\nb\r\n");
    ASSERT_EQ(put("C:\\Z.TXT", "x\r\ny\x1az"), 0);
    // Reading as text drops the carriage return and stops at the Ctrl-Z, so the z behind it is not
    // seen.
    EXPECT_EQ(get("C:\\Z.TXT", DOS_READ | DOS_TEXT), "x\ny");
    // "a+" drops a Ctrl-Z that ends the file before it appends.
    ASSERT_EQ(put("C:\\A.TXT", "one\r\n\x1a"), 0);
    int h = -1;
    ASSERT_EQ(dos_fopen("C:\\A.TXT", "a+", &h), 0);
    ASSERT_EQ(dos_write_text(h, "two\n"), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(get("C:\\A.TXT"), "one\r\ntwo\r\n");
}

TEST_P(Backends, SeekTruncateAndSharedView) {
    int h = -1;
    ASSERT_EQ(dos_create("C:\\S.BIN", DOS_ATTR_NORMAL, &h), 0);
    uint32_t at = 0;
    size_t done = 0;
    // Seeking beyond the end of the empty file is allowed; the write at 3 then makes it 5 bytes
    // long, with zeros in the gap.
    ASSERT_EQ(dos_seek(h, 3, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_write(h, "xy", 2, &done), 0);
    ASSERT_EQ(dos_seek(h, 0, DOS_SEEK_END, &at), 0);
    EXPECT_EQ(at, 5u);
    // A second handle of the file reads what the first wrote.
    int other = -1;
    ASSERT_EQ(dos_open("C:\\S.BIN", DOS_READ, &other), 0);
    char buf[8] = {};
    ASSERT_EQ(dos_read(other, buf, sizeof buf, &done), 0);
    // The length is given because the leading zero bytes would end a C string at once.
    EXPECT_EQ(std::string(buf, done), std::string("\0\0\0xy", 5));
    ASSERT_EQ(dos_seek(h, 4, DOS_SEEK_SET, &at), 0);
    // Cuts at the handle's position, 4, so the y goes and the x stays.
    ASSERT_EQ(dos_truncate(h), 0);
    // The date is set after the writes and must survive the close. DOS keeps seconds in steps of
    // two, hence an even number.
    ASSERT_EQ(dos_set_file_time(h, dos_pack_date(1990, 1, 2), dos_pack_time(3, 4, 6)), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_close(other), 0);
    EXPECT_EQ(get("C:\\S.BIN"), std::string("\0\0\0x", 4));
    ASSERT_EQ(dos_open("C:\\S.BIN", DOS_READ, &h), 0);
    uint16_t date = 0, time = 0;
    ASSERT_EQ(dos_get_file_time(h, &date, &time), 0);
    EXPECT_EQ(date, dos_pack_date(1990, 1, 2));
    EXPECT_EQ(time, dos_pack_time(3, 4, 6));
    dos_close(h);
}

TEST_P(Backends, ReadOnlyAndExistingFiles) {
    ASSERT_EQ(put("C:\\RO.TXT", "keep"), 0);
    ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_READ_ONLY), 0);
    int h = -1;
    EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_WRITE, &h), DOS_EACCES);
    EXPECT_EQ(dos_create("C:\\RO.TXT", DOS_ATTR_NORMAL, &h), DOS_EACCES);
    EXPECT_EQ(dos_delete("C:\\RO.TXT"), DOS_EACCES);
    EXPECT_EQ(dos_rename("C:\\RO.TXT", "C:\\RW.TXT"), DOS_EACCES);
    // That the file exists counts before its being read-only, so the error differs from that of
    // dos_create.
    EXPECT_EQ(dos_create_new("C:\\RO.TXT", DOS_ATTR_NORMAL, &h), DOS_EEXIST);
    EXPECT_EQ(get("C:\\RO.TXT"), "keep");
    uint8_t attr = 0;
    ASSERT_EQ(dos_get_attributes("C:\\RO.TXT", &attr), 0);
    EXPECT_EQ(attr, DOS_ATTR_READ_ONLY);
    EXPECT_EQ(dos_open("C:\\NONE.TXT", DOS_READ, &h), DOS_ENOFILE);
    // A missing folder on the way is told apart from a missing file in a folder that exists.
    EXPECT_EQ(dos_open("C:\\NODIR\\A.TXT", DOS_READ, &h), DOS_ENOPATH);
    EXPECT_EQ(dos_delete("C:\\NONE.TXT"), DOS_ENOFILE);
    // Changing attributes must work on a read-only file, or the mark could never be taken off.
    ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_NORMAL), 0);
}

TEST_P(Backends, FoldersAndSearches) {
    ASSERT_EQ(dos_make_dir("C:\\KV"), 0);
    EXPECT_EQ(dos_make_dir("C:\\KV"), DOS_EACCES);
    ASSERT_EQ(dos_make_dir("C:\\KV\\SUB"), 0);
    ASSERT_EQ(put("C:\\KV\\B.TXT", "b"), 0);
    ASSERT_EQ(put("C:\\KV\\A.DAT", "a"), 0);
    ASSERT_EQ(put("C:\\KV\\H.SYS", "h"), 0);
    ASSERT_EQ(dos_set_attributes("C:\\KV\\H.SYS", DOS_ATTR_HIDDEN), 0);
    // Mask 0 leaves out hidden files and folders. The names come sorted although B.TXT was made
    // before A.DAT.
    EXPECT_EQ(names("C:\\KV\\*.*", 0), (std::vector<std::string>{"A.DAT", "B.TXT"}));
    EXPECT_EQ(names("C:\\KV\\*.*", DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN),
              (std::vector<std::string>{".", "..", "A.DAT", "B.TXT", "H.SYS", "SUB"}));
    EXPECT_EQ(names("C:\\KV\\?.T*", 0), std::vector<std::string>{"B.TXT"});
    EXPECT_EQ(names("C:\\NODIR\\*.*", 0), std::vector<std::string>{});
    DosFind f;
    EXPECT_EQ(dos_find_first("C:\\NODIR\\*.*", 0, &f), DOS_ENOPATH);
    EXPECT_EQ(dos_find_first("C:\\KV\\*.XYZ", 0, &f), DOS_ENOFILE);
    EXPECT_EQ(dos_remove_dir("C:\\KV"), DOS_EACCES);
    // A folder can't be moved into its own subtree.
    EXPECT_EQ(dos_rename("C:\\KV", "C:\\KV\\SUB\\KV"), DOS_EACCES);
    ASSERT_EQ(dos_rename("C:\\KV\\B.TXT", "C:\\KV\\SUB\\C.TXT"), 0);
    EXPECT_EQ(get("C:\\KV\\SUB\\C.TXT"), "b");
    EXPECT_EQ(dos_rename("C:\\KV\\A.DAT", "D:\\A.DAT"), DOS_ENOTSAME);
    ASSERT_EQ(dos_set_current_dir("C:\\KV\\SUB"), 0);
    EXPECT_EQ(get("C.TXT"), "b");
    // The folder is refused as the current directory, before its still holding C.TXT counts.
    // Leaving it and emptying it come first below.
    EXPECT_EQ(dos_remove_dir("C:\\KV\\SUB"), DOS_ECURDIR);
    ASSERT_EQ(dos_set_current_dir("C:\\"), 0);
    ASSERT_EQ(dos_delete("C:\\KV\\SUB\\C.TXT"), 0);
    ASSERT_EQ(dos_remove_dir("C:\\KV\\SUB"), 0);
    EXPECT_EQ(dos_set_current_dir("C:\\KV\\SUB"), DOS_ENOPATH);
    char truename[DOS_MAX_PATH];
    ASSERT_EQ(dos_truename("kv\\..\\kv\\a.dat", truename, sizeof truename), 0);
    EXPECT_STREQ(truename, "C:\\KV\\A.DAT");
    DosDiskFree free;
    // Drives count from 1 for A:, so 3 is C:.
    ASSERT_EQ(dos_disk_free(3, &free), 0);
    EXPECT_GT(free.free_clusters, 0);
    EXPECT_LE(free.free_clusters, free.total_clusters);
}

TEST_P(Backends, TheHandleLimit) {
    std::vector<int> handles;
    int h = -1, rc = 0;
    ASSERT_EQ(put("C:\\F.TXT", "f"), 0);
    while ((rc = dos_open("C:\\F.TXT", DOS_READ, &h)) == 0) handles.push_back(h);
    EXPECT_EQ(rc, DOS_EMFILE);
    // The five handles that DOS opens for a program's standard devices take their places in the
    // table.
    EXPECT_EQ(handles.size(), static_cast<size_t>(DOS_MAX_HANDLES - 5));
    for (int open : handles) dos_close(open);
}

// The names show in the test list, so a failure tells which kind of drive it came from.
INSTANTIATE_TEST_SUITE_P(Both, Backends, ::testing::Values(Backend::folder, Backend::image),
                         [](const auto& info) { return info.param == Backend::folder ? "Folder" : "Image"; });

}  // namespace
