// File handles: text and binary mode, lines, seeking, dates, read-only rules, the handle limit;
// each on a folder drive and on a disk-image drive.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "temp_machine.h"

namespace {

// Small reads on purpose: CR LF pairs straddle them.
std::string read_all(const char* path, int mode) {
    return read_through_dos(path, mode, "<open failed>", 7);
}

class TextMode : public OnBothBackends {};
class Lines : public OnBothBackends {};
class Handles : public OnBothBackends {};
class Dates : public OnBothBackends {};
class ReadOnly : public OnBothBackends {};
class Attributes : public OnBothBackends {};
class Directories : public OnBothBackends {};

struct TextReadCase {
    const char* name;
    std::string bytes;
    std::string text;
};

TEST_P(TextMode, ReadsAsTheDosRunTimeLibraryDoes) {
    const TextReadCase cases[] = {
        {"crlf", "a\r\nb\r\n", "a\nb\n"},
        {"lone cr stays", "a\rb\r", "a\rb\r"},
        {"lf alone stays", "a\nb", "a\nb"},
        {"cr cr lf", "a\r\r\n", "a\r\n"},
        {"ctrl-z ends the file",
         "a\r\nb\x1a"
         "c\r\n",
         "a\nb"},
        {"ctrl-z first",
         "\x1a"
         "abc",
         ""},
        {"nul bytes pass", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    TempMachine m({"C"}, "", GetParam());
    for (const TextReadCase& c : cases) {
        m.write("C:\\T.TXT", c.bytes);
        EXPECT_EQ(read_all("C:\\T.TXT", DOS_READ | DOS_TEXT), c.text) << c.name;
        EXPECT_EQ(read_all("C:\\T.TXT", DOS_READ), c.bytes) << c.name;
    }
}

TEST_P(TextMode, CrLfAcrossTheReadBufferBoundary) {
    TempMachine m({"C"}, "", GetParam());
    std::string big(32767, 'x');
    big += "\r\nend\r\n";  // the CR is the buffer's last byte
    m.write("C:\\B.TXT", big);
    EXPECT_EQ(read_all("C:\\B.TXT", DOS_READ | DOS_TEXT), std::string(32767, 'x') + "\nend\n");
}

TEST_P(TextMode, WritesLineEndsAsCrLf) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    ASSERT_EQ(dos_fopen("C:\\OUT.TXT", "wt", &h), 0);
    size_t done = 0;
    ASSERT_EQ(dos_write(h, "one\ntwo\r\n", 9, &done), 0);
    EXPECT_EQ(done, 9u);  // the bytes given, not the CRs added
    ASSERT_EQ(dos_write_text(h, "three"), 0);
    ASSERT_EQ(dos_close(h), 0);
    // "\r\n" written in text mode gets a second CR, as under DOS.
    EXPECT_EQ(m.read("C:\\OUT.TXT"), "one\r\ntwo\r\r\nthree");
    // A handle created in text mode writes line ends the same way.
    ASSERT_EQ(dos_create("C:\\NEW.TXT", DOS_ATTR_NORMAL, &h, DOS_TEXT), 0);
    ASSERT_EQ(dos_write(h, "a\nb\n", 4, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\NEW.TXT"), "a\r\nb\r\n");
}

TEST_P(Lines, ReadLikeFgetsInPiecesOfTheBufferSize) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\L.TXT", "short\r\n" + std::string(300, 'y') + "\r\nlast");
    int h = -1;
    ASSERT_EQ(dos_fopen("C:\\L.TXT", "rt", &h), 0);
    char line[256];
    size_t len = 0;
    ASSERT_EQ(dos_read_line(h, line, sizeof line, &len), 0);
    EXPECT_STREQ(line, "short\n");
    ASSERT_EQ(dos_read_line(h, line, sizeof line, &len), 0);
    EXPECT_EQ(len, 255u);  // a long line arrives in pieces
    ASSERT_EQ(dos_read_line(h, line, sizeof line, &len), 0);
    EXPECT_EQ(std::string(line), std::string(45, 'y') + "\n");
    ASSERT_EQ(dos_read_line(h, line, sizeof line, &len), 0);
    EXPECT_STREQ(line, "last");
    EXPECT_EQ(dos_read_line(h, line, sizeof line, &len), DOS_ENMFILE);
    (void)dos_close(h);
}

TEST_P(Handles, SeekTruncateAndReadWriteMix) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    ASSERT_EQ(dos_create("C:\\F.BIN", 0, &h), 0);
    size_t done = 0;
    ASSERT_EQ(dos_write(h, "0123456789", 10, &done), 0);
    uint32_t pos = 0;
    ASSERT_EQ(dos_seek(h, 4, DOS_SEEK_SET, &pos), 0);
    char c[3] = {};
    ASSERT_EQ(dos_read(h, c, 2, &done), 0);
    EXPECT_STREQ(c, "45");
    ASSERT_EQ(dos_write(h, "ab", 2, &done), 0);  // at the logical position, after the read
    ASSERT_EQ(dos_truncate(h), 0);
    ASSERT_EQ(dos_seek(h, 0, DOS_SEEK_END, &pos), 0);
    EXPECT_EQ(pos, 8u);
    EXPECT_EQ(dos_seek(h, -20, DOS_SEEK_CUR, &pos), DOS_EINVAL_FUNCTION);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\F.BIN"), "012345ab");
    EXPECT_EQ(dos_close(h), DOS_EBADF);
}

// A seek past the end leaves a gap of zero bytes once written; a second handle of the file sees
// what the first wrote, and a date set through a handle stays through a later cut.
TEST_P(Handles, SeekPastTheEndAndASecondHandlesView) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    ASSERT_EQ(dos_create("C:\\S.BIN", DOS_ATTR_NORMAL, &h), 0);
    uint32_t at = 0;
    size_t done = 0;
    ASSERT_EQ(dos_seek(h, 3, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_write(h, "xy", 2, &done), 0);
    ASSERT_EQ(dos_seek(h, 0, DOS_SEEK_END, &at), 0);
    EXPECT_EQ(at, 5u);
    int other = -1;
    ASSERT_EQ(dos_open("C:\\S.BIN", DOS_READ, &other), 0);
    char buf[8] = {};
    ASSERT_EQ(dos_read(other, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), std::string("\0\0\0xy", 5));
    ASSERT_EQ(dos_seek(h, 4, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_set_file_time(h, dos_pack_date(1990, 1, 2), dos_pack_time(3, 4, 6)), 0);
    ASSERT_EQ(dos_truncate(h), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_close(other), 0);
    EXPECT_EQ(m.read("C:\\S.BIN"), std::string("\0\0\0x", 4));
    DosFind f;
    ASSERT_EQ(dos_find_first("C:\\S.BIN", 0, &f), 0);
    EXPECT_EQ(f.date, dos_pack_date(1990, 1, 2));
    EXPECT_EQ(f.time, dos_pack_time(3, 4, 6));
}

// A file cut short and grown again by a write past its end reads zero bytes in the gap, never
// the bytes its freed clusters held.
TEST_P(Handles, ACutFileGrownAgainReadsZerosInTheGap) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    size_t done = 0;
    uint32_t at = 0;
    ASSERT_EQ(dos_create("C:\\F.BIN", DOS_ATTR_NORMAL, &h), 0);
    ASSERT_EQ(dos_write(h, std::string(3000, 'x').data(), 3000, &done), 0);
    ASSERT_EQ(dos_seek(h, 100, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_truncate(h), 0);
    ASSERT_EQ(dos_seek(h, 2500, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_write(h, "y", 1, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\F.BIN"), std::string(100, 'x') + std::string(2400, '\0') + "y");
}

// A file changed under an open handle (deleted, cut by a create, moved to another folder) stays
// the handle's own: what it writes lands in that file and never in one made after the change.
TEST_P(Handles, AFileChangedUnderAnOpenHandleStaysItsOwn) {
    TempMachine m({"C"}, "", GetParam());
    m.mkdir("C:\\SUB");
    int h = -1, g = -1;
    size_t done = 0;
    m.write("C:\\DEL.TXT", std::string(3000, 'd'));
    ASSERT_EQ(dos_open("C:\\DEL.TXT", DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_delete("C:\\DEL.TXT"), 0);
    m.write("C:\\AFTER1.TXT", std::string(3000, '1'));  // may take the entry and the clusters
    ASSERT_EQ(dos_write(h, std::string(5000, 'w').data(), 5000, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_FALSE(m.exists("C:\\DEL.TXT"));
    EXPECT_EQ(m.read("C:\\AFTER1.TXT"), std::string(3000, '1'));

    m.write("C:\\CUT.TXT", std::string(3000, 'c'));
    ASSERT_EQ(dos_open("C:\\CUT.TXT", DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_create("C:\\CUT.TXT", DOS_ATTR_NORMAL, &g), 0);
    ASSERT_EQ(dos_write(g, "new", 3, &done), 0);
    ASSERT_EQ(dos_close(g), 0);
    m.write("C:\\AFTER2.TXT", std::string(3000, '2'));
    char buf[8] = {};
    ASSERT_EQ(dos_read(h, buf, sizeof buf, &done), 0);
    EXPECT_EQ(std::string(buf, done), "new");  // the cut file, not its old clusters
    ASSERT_EQ(dos_write(h, "XXXX", 4, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\CUT.TXT"), "newXXXX");
    EXPECT_EQ(m.read("C:\\AFTER2.TXT"), std::string(3000, '2'));

    m.write("C:\\MOVE.TXT", "move");
    ASSERT_EQ(dos_open("C:\\MOVE.TXT", DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_rename("C:\\MOVE.TXT", "C:\\SUB\\MOVED.TXT"), 0);
    m.write("C:\\AFTER3.TXT", "3333");  // may take the old entry
    ASSERT_EQ(dos_write(h, std::string(3000, 'm').data(), 3000, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    EXPECT_EQ(m.read("C:\\AFTER3.TXT"), "3333");
    EXPECT_EQ(m.read("C:\\SUB\\MOVED.TXT"), std::string(3000, 'm'));
}

// A program that ends with files open leaves them as DOS does when it closes them for it: whole,
// with their size, and nothing else on the disk touched.
TEST_P(Handles, FilesLeftOpenAtTheEndAreWhole) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\OLD.TXT", "old");
    pid_t child = fork();
    if (child == 0) {
        int h = -1, g = -1;
        size_t done = 0;
        std::string big(5000, 'b');
        if (dos_create("C:\\LEFT.TXT", DOS_ATTR_NORMAL, &h) ||
            dos_write(h, big.data(), big.size(), &done) ||
            dos_open("C:\\OLD.TXT", DOS_READ_WRITE, &g) || dos_seek(g, 0, DOS_SEEK_END, nullptr) ||
            dos_write(g, big.data(), 2000, &done))
            _exit(1);
        // Another file closed after them writes out what the volume holds in common.
        if (dos_create("C:\\CLOSED.TXT", DOS_ATTR_NORMAL, &h) || dos_write(h, "c", 1, &done) ||
            dos_close(h))
            _exit(1);
        std::exit(0);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(m.read("C:\\LEFT.TXT"), std::string(5000, 'b'));
    EXPECT_EQ(m.read("C:\\OLD.TXT"), "old" + std::string(2000, 'b'));
    EXPECT_EQ(m.read("C:\\CLOSED.TXT"), "c");
}

// Loading the machine again closes what was left open as the end of a program does.
TEST_P(Handles, FilesLeftOpenAtAReloadAreWhole) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    size_t done = 0;
    const std::string big(5000, 'b');
    ASSERT_EQ(dos_create("C:\\LEFT.TXT", DOS_ATTR_NORMAL, &h), 0);
    ASSERT_EQ(dos_write(h, big.data(), big.size(), &done), 0);
    m.load("");
    EXPECT_EQ(m.read("C:\\LEFT.TXT"), big);
}

// What a commit has written is there for any other reader while the file stays open.
TEST_P(Handles, ACommitMakesTheFileWholeForOtherReaders) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    size_t done = 0;
    ASSERT_EQ(dos_create("C:\\LOG.TXT", DOS_ATTR_NORMAL, &h), 0);
    ASSERT_EQ(dos_write(h, std::string(3000, 'a').data(), 3000, &done), 0);
    ASSERT_EQ(dos_commit(h), 0);
    EXPECT_EQ(m.read("C:\\LOG.TXT"), std::string(3000, 'a'));
    uint32_t at = 0;
    ASSERT_EQ(dos_seek(h, 1000, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_truncate(h), 0);
    ASSERT_EQ(dos_write(h, "end", 3, &done), 0);
    ASSERT_EQ(dos_commit(h), 0);
    EXPECT_EQ(m.read("C:\\LOG.TXT"), std::string(1000, 'a') + "end");
    ASSERT_EQ(dos_close(h), 0);
}

TEST_P(Handles, OpenCreateAndCreateNewResults) {
    TempMachine m({"C"}, "", GetParam());
    m.mkdir("C:\\DIR");
    m.write("C:\\OLD.TXT", "old");
    int h = -1;
    EXPECT_EQ(dos_open("C:\\MISSING.TXT", DOS_READ, &h), DOS_ENOFILE);
    EXPECT_EQ(dos_open("C:\\NODIR\\X.TXT", DOS_READ, &h), DOS_ENOPATH);
    EXPECT_EQ(dos_open("C:\\DIR", DOS_READ, &h), DOS_EACCES);
    EXPECT_EQ(dos_create("C:\\DIR", 0, &h), DOS_EACCES);
    EXPECT_EQ(dos_create("C:\\NODIR\\X.TXT", 0, &h), DOS_ENOPATH);
    EXPECT_EQ(dos_create_new("C:\\OLD.TXT", 0, &h), DOS_EEXIST);
    EXPECT_EQ(m.read("C:\\OLD.TXT"), "old");
    ASSERT_EQ(dos_create("C:\\OLD.TXT", 0, &h), 0);  // create cuts an existing file
    (void)dos_close(h);
    EXPECT_EQ(m.read("C:\\OLD.TXT"), "");
    ASSERT_EQ(dos_open("C:\\OLD.TXT", DOS_READ, &h), 0);
    size_t done = 0;
    EXPECT_EQ(dos_write(h, "x", 1, &done), DOS_EACCES);  // opened for reading only
    (void)dos_close(h);
}

TEST_P(Handles, AProgramHasAtMostFifteenFilesOpen) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\A.TXT", "a");
    int handles[DOS_MAX_HANDLES];
    int opened = 0;
    for (; opened < DOS_MAX_HANDLES; ++opened)
        if (dos_open("C:\\A.TXT", DOS_READ, &handles[opened]) != 0) break;
    EXPECT_EQ(opened, DOS_MAX_HANDLES - 5);  // 0 to 4 are DOS's standard devices
    int h = -1;
    EXPECT_EQ(dos_open("C:\\A.TXT", DOS_READ, &h), DOS_EMFILE);
    EXPECT_GE(handles[0], 5);
    for (int i = 0; i < opened; ++i) (void)dos_close(handles[i]);
}

TEST_P(Handles, FopenModes) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\A.TXT", "one\r\n\x1a");
    int h = -1;
    ASSERT_EQ(dos_fopen("C:\\A.TXT", "a+", &h), 0);  // "a+" in text mode drops the Ctrl-Z
    (void)dos_write_text(h, "two\n");
    (void)dos_close(h);
    EXPECT_EQ(m.read("C:\\A.TXT"), "one\r\ntwo\r\n");
    ASSERT_EQ(dos_fopen("C:\\A.TXT", "ab", &h), 0);
    (void)dos_write_text(h, "3\n");
    (void)dos_close(h);
    EXPECT_EQ(m.read("C:\\A.TXT"), "one\r\ntwo\r\n3\n");
    ASSERT_EQ(dos_fopen("C:\\NEW.TXT", "a", &h), 0);  // append creates a missing file
    (void)dos_close(h);
    EXPECT_TRUE(m.exists("C:\\NEW.TXT"));
    EXPECT_EQ(dos_fopen("C:\\GONE.TXT", "r", &h), DOS_ENOFILE);
}

// DOS dates count from 1980 in two-second steps; a date set through a handle stays, whatever
// was written after it.
TEST_P(Dates, RoundTripThroughAHandleAndStayAfterLaterWrites) {
    TempMachine m({"C"}, "", GetParam());
    struct Case {
        int y, mo, d, h, mi, s;
    } cases[] = {{1980, 1, 1, 0, 0, 0},
                 {1994, 3, 5, 9, 5, 58},
                 {2107, 12, 31, 23, 59, 58},
                 {2000, 2, 29, 12, 0, 30}};
    for (const Case& c : cases) {
        int h = -1;
        ASSERT_EQ(dos_create("C:\\D.TXT", 0, &h), 0);
        uint16_t date = dos_pack_date(c.y, c.mo, c.d), time = dos_pack_time(c.h, c.mi, c.s);
        ASSERT_EQ(dos_set_file_time(h, date, time), 0);
        size_t done = 0;
        (void)dos_write(h, "late", 4, &done);
        ASSERT_EQ(dos_close(h), 0);
        ASSERT_EQ(dos_open("C:\\D.TXT", DOS_READ, &h), 0);
        uint16_t got_date = 0, got_time = 0;
        ASSERT_EQ(dos_get_file_time(h, &got_date, &got_time), 0);
        (void)dos_close(h);
        EXPECT_EQ(got_date, date) << c.y;
        EXPECT_EQ(got_time, time) << c.y;
        DosFind f;
        ASSERT_EQ(dos_find_first("C:\\D.TXT", 0, &f), 0);
        EXPECT_EQ(f.date, date);
        EXPECT_EQ(f.time, time);
    }
}

// A file written or created takes the DOS clock's date and time at its close, as DOS stamps
// it, also when the machine's clock is not the host's.
TEST_P(Dates, WrittenFilesTakeTheDosClocksTime) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\OLD.TXT", "old");
    DosDateTime clock;
    clock.year = 1994, clock.month = 3, clock.day = 5, clock.hour = 9, clock.minute = 5,
    clock.second = 58;
    dos_clock_stop_at(clock);
    int h = -1;
    size_t done = 0;
    ASSERT_EQ(dos_create("C:\\NEW.TXT", 0, &h), 0);
    ASSERT_EQ(dos_write(h, "new", 3, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_create("C:\\EMPTY.TXT", 0, &h), 0);
    ASSERT_EQ(dos_close(h), 0);
    ASSERT_EQ(dos_open("C:\\OLD.TXT", DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_write(h, "x", 1, &done), 0);
    ASSERT_EQ(dos_close(h), 0);
    for (const char* name : {"C:\\NEW.TXT", "C:\\EMPTY.TXT", "C:\\OLD.TXT"}) {
        DosFind f;
        ASSERT_EQ(dos_find_first(name, 0, &f), 0) << name;
        EXPECT_EQ(f.date, dos_pack_date(1994, 3, 5)) << name;
        EXPECT_EQ(f.time, dos_pack_time(9, 5, 58)) << name;
    }
    dos_clock_run();
}

// Host folders only: a host file's time can lie outside DOS's range, an image's cannot.
TEST(DatesOnFolders, HostTimesOutsideDosRangeAreClamped) {
    TempMachine m;
    std::string host = m.write("C:\\OLD.TXT", "x");
    struct timespec times[2] = {{100, 0}, {100, 0}};  // 1970
    utimensat(AT_FDCWD, host.c_str(), times, 0);
    DosFind f;
    ASSERT_EQ(dos_find_first("C:\\OLD.TXT", 0, &f), 0);
    EXPECT_EQ(f.date, dos_pack_date(1980, 1, 1));
    EXPECT_EQ(f.time, 0);
    EXPECT_EQ(dos_pack_date(1994, 3, 5), (14 << 9) | (3 << 5) | 5);
    EXPECT_EQ(dos_pack_time(9, 5, 59), (9 << 11) | (5 << 5) | 29);
}

// Read-only is DOS's rule, enforced by the platform even for a host user (root) who could write.
TEST_P(ReadOnly, RefusesWritingDeletingAndRenamingEvenForRoot) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\RO.TXT", "keep");
    ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_READ_ONLY), 0);
    int h = -1;
    EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_WRITE, &h), DOS_EACCES);
    EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_READ_WRITE, &h), DOS_EACCES);
    EXPECT_EQ(dos_create("C:\\RO.TXT", 0, &h), DOS_EACCES);
    EXPECT_EQ(dos_delete("C:\\RO.TXT"), DOS_EACCES);
    EXPECT_EQ(dos_rename("C:\\RO.TXT", "C:\\RW.TXT"), DOS_EACCES);
    ASSERT_EQ(dos_open("C:\\RO.TXT", DOS_READ, &h), 0);
    (void)dos_close(h);
    EXPECT_EQ(m.read("C:\\RO.TXT"), "keep");
    uint8_t attributes = 0;
    ASSERT_EQ(dos_get_attributes("C:\\RO.TXT", &attributes), 0);
    EXPECT_EQ(attributes, DOS_ATTR_READ_ONLY);
    if (!m.on_image()) {
        struct stat st;
        stat(m.host("C:\\RO.TXT").c_str(), &st);
        EXPECT_FALSE(st.st_mode & S_IWUSR);  // also the host's write permission
    }
    ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_ARCHIVE), 0);
    EXPECT_EQ(dos_delete("C:\\RO.TXT"), 0);
}

// Host folders only: there the attributes live in the host's extended attribute.
TEST(AttributesOnFolders, KeptInTheExtendedAttributeAsFileServersKeepThem) {
    TempMachine m;
    std::string host = m.write("C:\\H.SYS", "x");
    uint8_t a = 0;
    ASSERT_EQ(dos_get_attributes("C:\\H.SYS", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_ARCHIVE);  // a host file without the attribute
    ASSERT_EQ(dos_set_attributes("C:\\H.SYS", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM), 0);
    char buf[32] = {};
    ssize_t n = getxattr(host.c_str(), "user.DOSATTRIB", buf, sizeof buf - 1);
    if (n > 0) {
        EXPECT_STREQ(buf, "0x6");
    }
    ASSERT_EQ(dos_get_attributes("C:\\H.SYS", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    // Read leniently: an upper-case form, and a form this platform does not know.
    setxattr(host.c_str(), "user.DOSATTRIB", "0X21", 4, 0);
    ASSERT_EQ(dos_get_attributes("C:\\H.SYS", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_ARCHIVE | DOS_ATTR_READ_ONLY);
    setxattr(host.c_str(), "user.DOSATTRIB", "\x01\x02\x03\x04", 4, 0);
    chmod(host.c_str(), 0644);
    ASSERT_EQ(dos_get_attributes("C:\\H.SYS", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_ARCHIVE);
    m.mkdir("C:\\DIR");
    ASSERT_EQ(dos_get_attributes("C:\\DIR", &a), 0);
    EXPECT_EQ(a, DOS_ATTR_DIRECTORY);
    EXPECT_EQ(dos_set_attributes("C:\\H.SYS", DOS_ATTR_DIRECTORY), DOS_EACCES);
}

// File servers keep a binary record after the "0x.." text: a long value still says read-only
// (host folders only, as above).
TEST(AttributesOnFolders, ALongValueIsReadByItsPrefix) {
    TempMachine m;
    std::string host = m.write("C:\\RO.TXT", "keep");
    for (size_t size : {63u, 64u, 200u, 4000u}) {
        std::string value = std::string("0x21") + '\0';
        value.resize(size, '\x07');
        if (setxattr(host.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0) != 0)
            GTEST_SKIP();
        uint8_t a = 0;
        ASSERT_EQ(dos_get_attributes("C:\\RO.TXT", &a), 0);
        EXPECT_EQ(a, DOS_ATTR_ARCHIVE | DOS_ATTR_READ_ONLY) << size;
        int h = -1;
        EXPECT_EQ(dos_open("C:\\RO.TXT", DOS_WRITE, &h), DOS_EACCES) << size;
    }
    EXPECT_EQ(m.read("C:\\RO.TXT"), "keep");
}

// DOS sets the archive bit on every create and on every write.
TEST_P(Attributes, CreateAndWriteSetTheArchiveBit) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\A.TXT", "a");
    m.write("C:\\B.TXT", "b");
    m.write("C:\\C.TXT", "c");
    m.write("C:\\D.TXT", "d");
    for (const char* p : {"C:\\A.TXT", "C:\\B.TXT", "C:\\C.TXT", "C:\\D.TXT"})
        ASSERT_EQ(dos_set_attributes(p, p[3] == 'C' ? DOS_ATTR_HIDDEN : DOS_ATTR_NORMAL), 0);
    int h = -1;
    size_t done = 0;
    ASSERT_EQ(dos_open("C:\\A.TXT", DOS_READ_WRITE, &h), 0);  // written
    ASSERT_EQ(dos_write(h, "x", 1, &done), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_open("C:\\B.TXT", DOS_READ, &h), 0);  // only read
    (void)dos_close(h);
    ASSERT_EQ(dos_create("C:\\C.TXT", 0, &h), 0);  // cut by a create: hidden goes
    (void)dos_close(h);
    ASSERT_EQ(dos_open("C:\\D.TXT", DOS_WRITE, &h), 0);  // cut by a truncate
    ASSERT_EQ(dos_truncate(h), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_create("C:\\E.TXT", DOS_ATTR_HIDDEN, &h), 0);
    (void)dos_close(h);
    struct Case {
        const char* path;
        uint8_t expected;
    } cases[] = {{"C:\\A.TXT", DOS_ATTR_ARCHIVE},
                 {"C:\\B.TXT", DOS_ATTR_NORMAL},
                 {"C:\\C.TXT", DOS_ATTR_ARCHIVE},
                 {"C:\\D.TXT", DOS_ATTR_ARCHIVE},
                 {"C:\\E.TXT", DOS_ATTR_ARCHIVE | DOS_ATTR_HIDDEN}};
    for (const Case& c : cases) {
        uint8_t a = 0xFF;
        ASSERT_EQ(dos_get_attributes(c.path, &a), 0);
        EXPECT_EQ(a, c.expected) << c.path;
    }
}

TEST_P(Directories, MakeRemoveRenameDelete) {
    TempMachine m({"C"}, "", GetParam());
    ASSERT_EQ(dos_make_dir("C:\\A"), 0);
    EXPECT_EQ(dos_make_dir("C:\\A"), DOS_EACCES);
    EXPECT_EQ(dos_make_dir("C:\\X\\Y"), DOS_ENOPATH);
    m.write("C:\\A\\F.TXT", "f");
    EXPECT_EQ(dos_remove_dir("C:\\A"), DOS_EACCES);  // not empty
    EXPECT_EQ(dos_delete("C:\\A"), DOS_EACCES);
    ASSERT_EQ(dos_rename("C:\\A\\F.TXT", "C:\\G.TXT"), 0);  // rename also moves on one drive
    EXPECT_EQ(m.read("C:\\G.TXT"), "f");
    m.write("C:\\H.TXT", "h");
    EXPECT_EQ(dos_rename("C:\\G.TXT", "C:\\H.TXT"), DOS_EACCES);  // the target exists
    EXPECT_EQ(m.read("C:\\H.TXT"), "h");
    EXPECT_EQ(dos_rename("C:\\MISSING", "C:\\X"), DOS_ENOFILE);
    ASSERT_EQ(dos_set_current_dir("C:\\A"), 0);
    EXPECT_EQ(dos_remove_dir("C:\\A"), DOS_ECURDIR);
    ASSERT_EQ(dos_set_current_dir("C:\\"), 0);
    EXPECT_EQ(dos_remove_dir("C:\\A"), 0);
    EXPECT_EQ(dos_delete("C:\\G.TXT"), 0);
    EXPECT_EQ(dos_delete("C:\\G.TXT"), DOS_ENOFILE);
    EXPECT_EQ(dos_remove_dir("C:\\"), DOS_EACCES);
}

// A folder moves with what it holds, but never into itself; a removed folder cannot become current.
TEST_P(Directories, AFolderMovesButNotIntoItself) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\KV\\SUB\\F.TXT", "f");
    EXPECT_EQ(dos_rename("C:\\KV", "C:\\KV\\SUB\\KV"), DOS_EACCES);
    EXPECT_EQ(dos_rename("C:\\KV\\SUB", "C:\\KV\\SUB\\X"), DOS_EACCES);
    ASSERT_EQ(dos_make_dir("C:\\TOP"), 0);
    ASSERT_EQ(dos_rename("C:\\KV\\SUB", "C:\\TOP\\MOVED"), 0);
    EXPECT_EQ(m.read("C:\\TOP\\MOVED\\F.TXT"), "f");
    ASSERT_EQ(dos_set_current_dir("C:\\TOP\\MOVED"), 0);
    int h = -1;
    ASSERT_EQ(dos_open("..\\MOVED\\F.TXT", DOS_READ, &h), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_set_current_dir("C:\\"), 0);
    ASSERT_EQ(dos_delete("C:\\TOP\\MOVED\\F.TXT"), 0);
    ASSERT_EQ(dos_remove_dir("C:\\TOP\\MOVED"), 0);
    EXPECT_EQ(dos_set_current_dir("C:\\TOP\\MOVED"), DOS_ENOPATH);
    EXPECT_FALSE(m.exists("C:\\KV\\SUB"));
}

TEST_P(Directories, RenameAcrossDrivesIsRefused) {
    TempMachine m({"C", "D"}, "", GetParam());
    m.write("C:\\F.TXT", "f");
    EXPECT_EQ(dos_rename("C:\\F.TXT", "D:\\F.TXT"), DOS_ENOTSAME);
    EXPECT_TRUE(m.exists("C:\\F.TXT"));
}

INSTANTIATE_ON_BOTH_BACKENDS(TextMode);
INSTANTIATE_ON_BOTH_BACKENDS(Lines);
INSTANTIATE_ON_BOTH_BACKENDS(Handles);
INSTANTIATE_ON_BOTH_BACKENDS(Dates);
INSTANTIATE_ON_BOTH_BACKENDS(ReadOnly);
INSTANTIATE_ON_BOTH_BACKENDS(Attributes);
INSTANTIATE_ON_BOTH_BACKENDS(Directories);

}  // namespace
