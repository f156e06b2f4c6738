// Directory searches: DOS wildcards, attribute masks, the order of the listing; each search on a
// folder drive and on a disk-image drive.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "temp_machine.h"

namespace {

struct MatchCase {
    const char* pattern;
    const char* name;
    bool match;
};

TEST(Wildcards, MatchAsFindFirstDoes) {
    const MatchCase cases[] = {
        {"*.*", "FILE.TXT", true},
        {"*.*", "FILE", true},
        {"*", "FILE", true},
        {"*", "FILE.TXT", false},  // "*" alone means no extension, as DOS has it
        {"*.EX_", "SETUP.EX_", true},
        {"*.EX_", "SETUP.EXE", false},
        {"*.ex_", "Setup.EX_", true},  // case-blind
        {"A?", "A", true},             // "?" also matches the end of a name
        {"A?", "AB", true},
        {"A?", "ABC", false},
        {"A?C", "A", false},
        {"?????.*", "DISK1", true},
        {"DISK?", "DISK12", false},
        {"F*.T*", "FILE.TXT", true},
        {"F*X.TXT", "FILE.TXT", true},  // after "*" the rest of its side is not looked at
        {"FILE.TXT", "FILE.TXT", true},
        {"FILE.TXT", "FILE.TX", false},
        {"FILE.", "FILE", true},
        {"*.", "FILE", true},
        {"*.", "FILE.TXT", false},
        {"*.TXT", "MY.LONG.NAME.TXT", true},  // long names split at their last dot
        {"*.*", ".", true},
        {"*.*", "..", true},
        {"*.TXT", ".", false},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

class FindFirst : public OnBothBackends {};

std::vector<std::string> listing(const char* pattern, int mask) {
    std::vector<std::string> names;
    DosFind f;
    for (int rc = dos_find_first(pattern, mask, &f); rc == 0; rc = dos_find_next(&f))
        names.push_back(f.name);
    return names;
}

TEST_P(FindFirst, ListsSortedByUpperCaseNameWithFolderEntriesFirst) {
    TempMachine m({"C"}, "", GetParam());
    for (const char* n : {"zeta.txt", "Alpha.TXT", "beta.txt", "SUB/x.txt"})
        m.write(std::string("C:\\") + n, "x");
    using V = std::vector<std::string>;
    EXPECT_EQ(listing("C:\\*.*", 0), (V{"ALPHA.TXT", "BETA.TXT", "ZETA.TXT"}));
    EXPECT_EQ(listing("C:\\*.*", DOS_ATTR_DIRECTORY),
              (V{"ALPHA.TXT", "BETA.TXT", "SUB", "ZETA.TXT"}));
    EXPECT_EQ(listing("C:\\SUB\\*.*", DOS_ATTR_DIRECTORY), (V{".", "..", "X.TXT"}));
    EXPECT_EQ(listing("C:\\SUB\\*.*", 0), (V{"X.TXT"}));
    EXPECT_EQ(listing("C:\\SUB\\?.T*", 0), (V{"X.TXT"}));
}

// Host names that differ only in case are one name for DOS: only the one a lookup finds is listed
// (host folders only: an image's names are DOS's own).
TEST(FindFirstOnFolders, ACaseClashIsListedOnce) {
    TempMachine m;
    m.write("C:\\a.txt", "lower");
    m.write("C:\\A.TXT", "upper");
    m.write("C:\\b.txt", "lower");
    m.write("C:\\B.txt", "mixed");
    m.write("C:\\Long Name.txt", "1");
    m.write("C:\\LONG NAME.TXT", "2");
    std::vector<std::string> names;
    DosFind f;
    for (int rc = dos_find_first("C:\\*.*", 0, &f); rc == 0; rc = dos_find_next(&f))
        names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "B.TXT", "LONG NAME.TXT"}));
    ASSERT_EQ(dos_find_first("C:\\B.TXT", 0, &f), 0);
    EXPECT_EQ(dos_find_next(&f), DOS_ENMFILE);
}

TEST_P(FindFirst, AttributeMaskDecidesHiddenSystemAndFolders) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\NORMAL.TXT", "n");
    m.write("C:\\HIDDEN.TXT", "h");
    m.write("C:\\SYSTEM.TXT", "s");
    m.write("C:\\RO.TXT", "r");
    m.mkdir("C:\\DIR");
    (void)dos_set_attributes("C:\\HIDDEN.TXT", DOS_ATTR_HIDDEN);
    (void)dos_set_attributes("C:\\SYSTEM.TXT", DOS_ATTR_SYSTEM);
    (void)dos_set_attributes("C:\\RO.TXT", DOS_ATTR_READ_ONLY);
    using V = std::vector<std::string>;
    EXPECT_EQ(listing("C:\\*.TXT", 0), (V{"NORMAL.TXT", "RO.TXT"}));  // read-only always counts
    EXPECT_EQ(listing("C:\\*.TXT", DOS_ATTR_HIDDEN), (V{"HIDDEN.TXT", "NORMAL.TXT", "RO.TXT"}));
    EXPECT_EQ(listing("C:\\*.*", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY),
              (V{"DIR", "HIDDEN.TXT", "NORMAL.TXT", "RO.TXT", "SYSTEM.TXT"}));
    EXPECT_TRUE(listing("C:\\*.*", DOS_ATTR_VOLUME).empty());  // a drive without a label lists none
}

TEST_P(FindFirst, ReportsSizeDateAndAttributes) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\DATA.BIN", std::string(1234, 'd'));
    DosFind f;
    ASSERT_EQ(dos_find_first("c:\\data.bin", 0, &f), 0);
    EXPECT_STREQ(f.name, "DATA.BIN");
    EXPECT_EQ(f.size, 1234u);
    EXPECT_EQ(f.attributes, DOS_ATTR_ARCHIVE);
    EXPECT_GE(dos_date_year(f.date), 2020);
    EXPECT_EQ(dos_find_next(&f), DOS_ENMFILE);
}

TEST_P(FindFirst, Failures) {
    TempMachine m({"C"}, "", GetParam());
    DosFind f;
    EXPECT_EQ(dos_find_first("C:\\*.XYZ", 0, &f), DOS_ENOFILE);
    EXPECT_EQ(dos_find_first("C:\\NODIR\\*.*", 0, &f), DOS_ENOPATH);
    EXPECT_EQ(dos_find_first("Q:\\*.*", 0, &f), DOS_EDRIVE);
    EXPECT_EQ(dos_find_first("C:\\", DOS_ATTR_DIRECTORY, &f), DOS_ENOFILE);  // a root is no entry
    EXPECT_EQ(dos_find_next(&f), DOS_ENMFILE);
}

// Several searches may run at once; each keeps its own place.
TEST_P(FindFirst, SearchesAreIndependent) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\A.TXT", "");
    m.write("C:\\B.TXT", "");
    DosFind one, two;
    ASSERT_EQ(dos_find_first("C:\\*.TXT", 0, &one), 0);
    ASSERT_EQ(dos_find_first("C:\\*.TXT", 0, &two), 0);
    ASSERT_EQ(dos_find_next(&one), 0);
    EXPECT_STREQ(one.name, "B.TXT");
    EXPECT_STREQ(two.name, "A.TXT");
}

// A folder of many files (a subfolder, and the root, which on FAT32 grows as a subfolder does)
// grows past its first cluster, lists them all in order, takes new names into the places of
// deleted ones, and is empty again once they are gone.
TEST_P(FindFirst, AFolderOfManyFiles) {
    for (std::string folder : {"C:\\DIR\\", "C:\\"}) {
        SCOPED_TRACE(folder);
        TempMachine m({"C"}, "", GetParam());
        auto name = [&](const char* stem, int i) {
            return folder + stem + std::to_string(i) + ".TXT";
        };
        for (int i = 0; i < 150; ++i) m.write(name("F", i), std::to_string(i));
        for (int i = 0; i < 150; i += 2) ASSERT_EQ(dos_delete(name("F", i).c_str()), 0) << i;
        for (int i = 0; i < 40; ++i) m.write(name("N", i), "n");
        std::vector<std::string> found = listing((folder + "*.*").c_str(), 0);
        ASSERT_EQ(found.size(), 115u);
        EXPECT_EQ(found.front(), "F1.TXT");
        EXPECT_EQ(found.back(), "N9.TXT");
        EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));
        EXPECT_EQ(m.read(name("F", 149)), "149");
        EXPECT_EQ(m.files("C").size(), 115u);
        for (const std::string& f : found) ASSERT_EQ(dos_delete((folder + f).c_str()), 0) << f;
        EXPECT_EQ(listing((folder + "*.*").c_str(), 0), std::vector<std::string>{});
        if (folder != "C:\\") {
            EXPECT_EQ(dos_remove_dir("C:\\DIR"), 0);
        }
    }
}

INSTANTIATE_ON_BOTH_BACKENDS(FindFirst);

}  // namespace
