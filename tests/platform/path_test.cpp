// DOS paths: the absolute form, current directories, and how host names show through; the
// DOS rules on a folder drive and on a disk-image drive alike.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "temp_machine.h"

namespace {

std::string truename(const char* path, int* rc = nullptr) {
    char out[DOS_MAX_PATH];
    int r = dos_truename(path, out, sizeof out);
    if (rc) *rc = r;
    return r == 0 ? out : "";
}

struct TruenameCase {
    const char* path;
    const char* expected;  // "" when an error is expected
    int error;
};

class Truename : public ::testing::TestWithParam<std::tuple<Backend, TruenameCase>> {};

TEST_P(Truename, ResolvesAsDosDoes) {
    TempMachine m({"C", "D"}, "[machine]\ncurrent = C:\\WORK\\SUB\n", std::get<0>(GetParam()));
    const TruenameCase& c = std::get<1>(GetParam());
    int rc = -1;
    std::string got = truename(c.path, &rc);
    EXPECT_EQ(rc, c.error) << c.path;
    EXPECT_EQ(got, c.expected) << c.path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Truename,
    ::testing::Combine(
        ::testing::Values(Backend::folder, Backend::image),
        ::testing::Values(
            TruenameCase{"file.txt", "C:\\WORK\\SUB\\FILE.TXT", 0},
            TruenameCase{".", "C:\\WORK\\SUB", 0}, TruenameCase{"..", "C:\\WORK", 0},
            TruenameCase{"..\\..\\..\\..\\x", "C:\\X", 0},  // never above the root
            TruenameCase{"\\", "C:\\", 0},
            TruenameCase{"c:/a/b\\c", "C:\\A\\B\\C", 0},  // mixed separators
            TruenameCase{"C:\\A\\\\B\\", "C:\\A\\B", 0},  // doubled and trailing
            TruenameCase{"C:\\A\\.\\B\\..\\C", "C:\\A\\C", 0},
            TruenameCase{"d:x", "D:\\X", 0},           // D:'s own current dir
            TruenameCase{"C:\\NAME.", "C:\\NAME", 0},  // empty extension
            TruenameCase{"*.EX_", "C:\\WORK\\SUB\\*.EX_", 0},
            // New names take DOS's 8.3 form.
            TruenameCase{"C:\\Long File Name.text", "C:\\LONGFILE.TEX", 0},
            TruenameCase{"C:\\DIR\\NAME ", "C:\\DIR\\NAME", 0},
            TruenameCase{"BLANK .TXT", "C:\\WORK\\SUB\\BLANK.TXT", 0},
            TruenameCase{"C:\\VERYLONGNAME.TEXT\\X", "C:\\VERYLONG.TEX\\X", 0},
            TruenameCase{"C:\\ARCHIVE.TAR.GZ", "C:\\ARCHIVE.TAR", 0},
            TruenameCase{"C:\\A+B", "", DOS_ENOPATH}, TruenameCase{"C:\\[X]", "", DOS_ENOPATH},
            TruenameCase{"C:\\.TXT", "", DOS_ENOPATH}, TruenameCase{"C:\\...\\X", "", DOS_ENOPATH},
            TruenameCase{"C:\\ ..\\X", "", DOS_ENOPATH},  // never the host's ".."
            TruenameCase{"C:\\.. .\\X", "", DOS_ENOPATH}, TruenameCase{"Q:\\X", "", DOS_EDRIVE},
            TruenameCase{"1:\\X", "", DOS_EDRIVE}, TruenameCase{"C:\\A|B", "", DOS_ENOPATH},
            TruenameCase{"C:\\A\x01", "", DOS_ENOPATH}, TruenameCase{"C:\\A:B", "", DOS_ENOPATH})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == Backend::folder ? "Folder" : "Image") +
               std::to_string(info.index);
    });

class Paths : public OnBothBackends {};

TEST_P(Paths, ATruenameThatDoesNotFitIsRefused) {
    TempMachine m({"C"}, "", GetParam());
    char small[8];
    EXPECT_EQ(dos_truename("C:\\LONGER\\PATH", small, sizeof small), DOS_ENOPATH);
    // One byte short of the 9 characters and their NUL: refused, and nothing written past it.
    char exact[12];
    std::memset(exact, '#', sizeof exact);
    EXPECT_EQ(dos_truename("C:\\AB\\CDE", exact, 9), DOS_ENOPATH);
    EXPECT_EQ(exact[9], '#');
    EXPECT_EQ(dos_truename("C:\\AB\\CDE", exact, 10), 0);
    EXPECT_STREQ(exact, "C:\\AB\\CDE");
    std::string deep = "C:";
    while (deep.size() < 300) deep += "\\ABCDEFGH";
    EXPECT_EQ(truename(deep.c_str()), "");
}

TEST_P(Paths, EachDriveKeepsItsOwnCurrentDirectory) {
    TempMachine m({"C", "D"}, "", GetParam());
    m.mkdir("C:\\ONE");
    m.mkdir("D:\\TWO");
    ASSERT_EQ(dos_set_current_dir("C:\\one"), 0);
    ASSERT_EQ(dos_set_current_dir("D:\\two"), 0);
    char cur[DOS_MAX_PATH];
    ASSERT_EQ(dos_get_current_dir(1 + 2, cur, sizeof cur), 0);
    EXPECT_STREQ(cur, "ONE");
    ASSERT_EQ(dos_get_current_dir(1 + 3, cur, sizeof cur), 0);
    EXPECT_STREQ(cur, "TWO");
    EXPECT_EQ(dos_get_current_drive(), 2);  // changing D:'s directory does not change the drive
    EXPECT_EQ(truename("D:F"), "D:\\TWO\\F");
    EXPECT_EQ(dos_set_current_dir("C:\\MISSING"), DOS_ENOPATH);
    EXPECT_EQ(dos_set_current_drive(3), 0);
    EXPECT_EQ(truename("F"), "D:\\TWO\\F");
    EXPECT_EQ(dos_set_current_drive(20), DOS_EDRIVE);
}

// Several host names that differ only in case: the all-upper-case one wins, else the first in
// byte order (host folders only, as the other HostNames cases: an image holds DOS's names).
TEST(HostNames, CaseClashesPickUpperCaseThenByteOrder) {
    TempMachine m;
    m.write("C:\\readme.txt", "lower");
    m.write("C:\\README.TXT", "upper");
    m.write("C:\\Readme.txt", "mixed");
    m.write("C:\\note.txt", "n-lower");
    m.write("C:\\Note.txt", "n-mixed");
    int h = -1;
    char buf[16] = {};
    size_t got = 0;
    ASSERT_EQ(dos_open("c:\\readme.TXT", DOS_READ, &h), 0);
    (void)dos_read(h, buf, sizeof buf - 1, &got);
    (void)dos_close(h);
    EXPECT_STREQ(buf, "upper");
    ASSERT_EQ(dos_open("C:\\NOTE.TXT", DOS_READ, &h), 0);
    std::fill(std::begin(buf), std::end(buf), 0);
    (void)dos_read(h, buf, sizeof buf - 1, &got);
    (void)dos_close(h);
    EXPECT_STREQ(buf, "n-mixed");  // "Note.txt" < "note.txt" in byte order
}

TEST(HostNames, CreatedNamesAreUpperCaseAndExistingSpellingIsKept) {
    TempMachine m;
    m.mkdir("C:\\MixedDir");
    int h = -1;
    ASSERT_EQ(dos_create("c:\\mixeddir\\new.txt", 0, &h), 0);
    (void)dos_close(h);
    EXPECT_TRUE(m.exists("C:\\MixedDir\\NEW.TXT"));
    ASSERT_EQ(dos_make_dir("C:\\sub"), 0);
    EXPECT_TRUE(m.exists("C:\\SUB"));
}

// A new name is stored as DOS would store it: in its 8.3 form, in every service that makes a name.
TEST_P(Paths, NewNamesTakeTheirShortForm) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\OLD.TXT", "old");
    int h = -1;
    ASSERT_EQ(dos_create("C:\\blank .txt", 0, &h), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_create("C:\\VERYLONGNAME.TEXT", 0, &h), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_make_dir("C:\\KVCLIENT32 "), 0);
    ASSERT_EQ(dos_rename("C:\\OLD.TXT", "C:\\RENAMED FILE.TEXT"), 0);
    EXPECT_TRUE(m.exists("C:\\BLANK.TXT"));
    EXPECT_TRUE(m.exists("C:\\VERYLONG.TEX"));
    EXPECT_TRUE(m.exists("C:\\KVCLIENT"));
    EXPECT_EQ(m.read("C:\\RENAMEDF.TEX"), "old");
    // The long name is looked up again by its short form, as DOS would find it.
    ASSERT_EQ(dos_open("C:\\VERYLONGNAME.TEXT", DOS_READ, &h), 0);
    (void)dos_close(h);
    EXPECT_EQ(truename("C:\\kvclient32\\x"), "C:\\KVCLIENT\\X");
    EXPECT_EQ(dos_create("C:\\A;B.TXT", 0, &h), DOS_ENOPATH);
    EXPECT_EQ(dos_make_dir("C:\\ . "), DOS_ENOPATH);
    DosFind f;
    int n = 0;
    for (int rc = dos_find_first("C:\\*.*", DOS_ATTR_DIRECTORY, &f); rc == 0;
         rc = dos_find_next(&f))
        ++n;
    EXPECT_EQ(n, 4);
}

// An existing long host name is used and shown as it is, and keeps its spelling.
TEST(HostNames, LongNamesStayUsableAsTheyAre) {
    TempMachine m;
    m.write("C:\\Some Long Name.data", "x");
    m.write("C:\\notes.text", "x");
    m.write("C:\\short.txt", "x");
    DosFind f;
    std::vector<std::string> names;
    for (int rc = dos_find_first("C:\\*.*", 0, &f); rc == 0; rc = dos_find_next(&f))
        names.push_back(f.name);
    // Only a name DOS could hold itself is shown in its upper case.
    EXPECT_EQ(names, (std::vector<std::string>{"notes.text", "SHORT.TXT", "Some Long Name.data"}));
    EXPECT_EQ(truename("C:\\some long name.data"), "C:\\SOME LONG NAME.DATA");
    int h = -1;
    EXPECT_EQ(dos_open("C:\\SOME LONG NAME.DATA", DOS_READ, &h), 0);
    (void)dos_close(h);
}

// Names with letters of the code page above 7Fh, E5h first among them (a FAT entry marks a
// deleted file with that byte), are made, found, moved and removed as any other name.
TEST_P(Paths, NamesWithCodePageLettersWorkAsAnyOther) {
    TempMachine m({"C"}, "", GetParam());
    int h = -1;
    for (const char* name : {"C:\\\xe5X.TXT",
                             "C:\\\x8e"
                             "BC.TXT",
                             "C:\\\x81\x82.\x83"}) {
        ASSERT_EQ(dos_create(name, DOS_ATTR_NORMAL, &h), 0) << name;
        (void)dos_close(h);
    }
    auto names = [](const char* pattern) {
        std::vector<std::string> out;
        DosFind f;
        for (int rc = dos_find_first(pattern, DOS_ATTR_DIRECTORY, &f); rc == 0;
             rc = dos_find_next(&f))
            out.push_back(f.name);
        return out;
    };
    using V = std::vector<std::string>;
    V all = names("C:\\*.*");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (V{"\x81\x82.\x83",
                      "\x8e"
                      "BC.TXT",
                      "\xe5X.TXT"}));
    // On a folder the host names are the UTF-8 of the DOS names.
    struct stat st;
    if (GetParam() == Backend::folder) {
        EXPECT_EQ(stat((m.host("C:\\") + "/ÄBC.TXT").c_str(), &st), 0);
    }
    EXPECT_EQ(truename("C:\\\xe5x.txt"), "C:\\\xe5X.TXT");
    ASSERT_EQ(dos_open("C:\\\xe5X.TXT", DOS_READ, &h), 0);
    (void)dos_close(h);
    ASSERT_EQ(dos_delete("C:\\\xe5X.TXT"), 0);
    ASSERT_EQ(dos_make_dir("C:\\\xe5"
                           "DIR"),
              0);
    ASSERT_EQ(dos_rename("C:\\\x8e"
                         "BC.TXT",
                         "C:\\\xe5"
                         "DIR\\\xe5Y.TXT"),
              0);
    EXPECT_EQ(names("C:\\*.*"), (V{"\x81\x82.\x83",
                                   "\xe5"
                                   "DIR"}));
    EXPECT_EQ(names("C:\\\xe5"
                    "DIR\\*.*"),
              (V{".", "..", "\xe5Y.TXT"}));
    ASSERT_EQ(dos_delete("C:\\\xe5"
                         "DIR\\\xe5Y.TXT"),
              0);
    EXPECT_EQ(dos_remove_dir("C:\\\xe5"
                             "DIR"),
              0);
}

// Double-byte names in code page 932: a trail byte 5Ch is no separator, 8.3 counts bytes and
// never splits a character, and the host folder spells the names in UTF-8.
TEST_P(Paths, DoubleByteNames) {
    TempMachine m({"C"}, "[machine]\ncountry = 81\n", GetParam());
    // 表 is 95h 5Ch, 漢 8Ah BFh, 字 8Eh 9Ah. The host's disk checker takes a 5Ch in a FAT name
    // for a fault, so the image holds 字 where the folder holds 表.
    bool folder = GetParam() == Backend::folder;
    std::string dir = folder ? "\x95\x5c" : "\x8e\x9a";
    ASSERT_EQ(dos_make_dir(("C:\\" + dir).c_str()), 0);
    int h = -1;
    ASSERT_EQ(dos_create(("C:\\" + dir + "\\\x8a\xbf\x8e\x9a.TXT").c_str(), DOS_ATTR_NORMAL, &h),
              0);
    (void)dos_close(h);
    EXPECT_EQ(truename(("C:\\" + dir + "\\\x8a\xbf\x8e\x9a.txt").c_str()),
              "C:\\" + dir + "\\\x8a\xbf\x8e\x9a.TXT");
    DosFind f;
    ASSERT_EQ(dos_find_first(("C:\\" + dir + "\\*.TXT").c_str(), DOS_ATTR_NORMAL, &f), 0);
    EXPECT_STREQ(f.name, "\x8a\xbf\x8e\x9a.TXT");
    if (folder) {
        struct stat st;
        EXPECT_EQ(stat((m.host("C:\\") + "/表/漢字.TXT").c_str(), &st), 0);
    }
    EXPECT_EQ(truename("C:\\\x95\x5c\\X"), "C:\\\x95\x5c\\X");
    // Nine bytes of base: the fifth character would be cut, so the name keeps four.
    EXPECT_EQ(truename("C:\\A\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a.TXT"),
              "C:\\A\x8a\xbf\x8e\x9a\x8a\xbf.TXT");
    EXPECT_EQ(truename("C:\\\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a\x8a\xbf"),
              "C:\\\x8a\xbf\x8e\x9a\x8a\xbf\x8e\x9a");
    // Lower-case trail bytes stay as they are: 83h 61h is one character, not "a".
    EXPECT_EQ(truename("C:\\\x83\x61x"), "C:\\\x83\x61X");
}

INSTANTIATE_ON_BOTH_BACKENDS(Paths);

TEST(DeviceNames, AreRecognisedWithAnyExtensionAndCase) {
    for (const char* n : {"CON", "nul", "Aux", "PRN", "COM1", "COM4", "LPT1", "LPT3", "CLOCK$",
                          "NUL.TXT", "con.dat", " CON", " NUL.TXT", "LPT1 .BAT", "C ON", "AUX  "})
        EXPECT_TRUE(dos_is_device_name(n)) << n;
    for (const char* n :
         {"CONFIG.SYS", "NULL", "COM5", "LPT4", "COM", "A.NUL", "", " ", "CON X", ". CON"})
        EXPECT_FALSE(dos_is_device_name(n)) << n;
}

}  // namespace
