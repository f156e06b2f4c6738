// Version stamps as the scanner finds them, and the replace rules of file entries.
#include <gtest/gtest.h>

#include "platform/dos/dos_file.h"
#include "transfer/version_stamp.h"
#include "transfer_fixture.h"

namespace {

using VersionStampTest = TransferTest;

TEST_F(VersionStampTest, StampsAsTheScannerFindsThem) {
    std::string pad(600, 'x');
    struct Case {
        std::string content;
        std::string version;
    } cases[] = {
        {"MZ\x01\x02VeRsIoN=5.1.14\0more", "5.1.14"},
        {"VeRsIoN=release 4.02 beta and more text", "4.02"},
        {"VeRsIoN=1..2 and nothing else", ""},
        {"VeRsIoN=v2. 3.4.5x", "3.4.5"},
        {"VeRsIoN=6.0... end", "6.0..."},  // the run goes on over dots
        {"VeRsIoN=.5 then 7.1", "7.1"},
        // Only the first key counts, even when a later stamp is good.
        {"VeRsIoNx here VeRsIoN=2.0 and on", ""},
        // A used-up mismatch: the second V is compared with "e".
        {"VVeRsIoN=1.0 padding text", ""},
        {"xVeRsIoN=1.0 padding text", "1.0"},
        // Files of 11 bytes or fewer hold no stamp; 12 bytes may.
        {"VeRsIoN=1.2", ""},
        {"VeRsIoN=1.23", "1.23"},
        // Keys cut by the 511-byte block are found through the step back.
        {std::string(508, 'x') + "VeRsIoN=3.2 tail", "3.2"},
        {std::string(505, 'x') + "VeRsIoN=3.3 tail", "3.3"},
        {std::string(504, 'x') + "VeRsIoN=3.4 tail",
         "3.4"},  // the deepest cut the step back reaches
        {pad + pad + "VeRsIoN=9.9.9", "9.9.9"},
        // The record form: the text after FVER= up to the first comma.
        {std::string("VeRsIoNiNfO\x01\x02 CO=x FVER=3.11.2,PVER=3"), "3.11.2"},
        {"VeRsIoNiNfO FVER=8.0", "8.0"},
        {"VeRsIoNiNfO no version here", ""},
        {std::string("VeRsIoNiNfO\0FVER=1.0", 21), ""},  // the text ends at the NUL
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.substr(0, 40));
        put("C:\\F.BIN", c.content);
        EXPECT_EQ(read_version_stamp("C:\\F.BIN"), static_cast<int>(c.version.size()));
        EXPECT_EQ(found_version(), c.version);
    }
    EXPECT_EQ(read_version_stamp("C:\\MISSING.BIN"), 0);
    EXPECT_STREQ(found_version(), "");
}

TEST_F(VersionStampTest, VersionAndDateRules) {
    put("C:\\NEWER.EXE", "....VeRsIoN=5.1.2 ...");
    put("C:\\SAME.EXE", "....VeRsIoN=5.1.14 ..");
    put("C:\\PLAIN.EXE", "no stamp in this file");
    struct Case {
        const char* path;
        const char* line;
        int rule;
    } cases[] = {
        {"C:\\PLAIN.EXE", "AN_ENTRY p[PLAIN.EXE] v[-1]", 1},
        {"C:\\MISSING.EXE", "AN_ENTRY p[MISSING.EXE] v[-1]", 0},
        {"C:\\PLAIN.EXE", "AN_ENTRY v[]", -1},
        {"C:\\SAME.EXE", "AN_ENTRY v[]", 1},
        {"C:\\NEWER.EXE", "AN_ENTRY v[5.1.14] f[2]", 1},
        {"C:\\SAME.EXE", "AN_ENTRY v[5.1.14] f[2]", 0},
        {"C:\\SAME.EXE", "AN_ENTRY v[5.1] f[2]", 1},
        {"C:\\SAME.EXE", "AN_ENTRY v[5.1.14", 0},
        {"C:\\PLAIN.EXE", "AN_ENTRY v[5.1]", 0},
        {"C:\\SAME.EXE", "AN_ENTRY p[SAME.EXE]", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(version_rule(c.path, c.line), c.rule);
    }
    put("C:\\DATED.EXE", "x", dos_pack_date(1994, 3, 5), dos_pack_time(9, 0, 0));
    int32_t stamp = dos_pack_date(1994, 3, 5) << 16 | dos_pack_time(9, 0, 0);
    EXPECT_EQ(date_rule("C:\\DATED.EXE", stamp - 1), 1);
    EXPECT_EQ(date_rule("C:\\DATED.EXE", stamp), 0);
    EXPECT_EQ(date_rule("C:\\DATED.EXE", -5), 1);
    EXPECT_EQ(date_rule("C:\\MISSING.EXE", -5), 0);
}

TEST_F(VersionStampTest, MayCopyAsksWhereTheTargetCountsAsNewer) {
    put("C:\\PLAIN.EXE", "no stamp in this file", dos_pack_date(1994, 3, 5), 0);
    put("C:\\NEWER.EXE", "....VeRsIoN=5.1.2 ...");
    int32_t limit = dos_pack_date(1994, 1, 1) << 16;
    std::string above = "AN_ENTRY v[] t[" + std::to_string(limit) + "]";
    std::string below = "AN_ENTRY v[] t[ +" + std::to_string(limit * 2) + "]";
    // No stamp, not above the limit: copied without a question.
    keys("");
    EXPECT_EQ(may_copy("C:\\PLAIN.EXE", below.c_str()), 1);
    EXPECT_EQ(may_copy("C:\\PLAIN.EXE", "AN_ENTRY v[5.1]"), 1);
    // Above the limit: asked (No, and no more questions), so the target stays.
    keys("Down arrow\nEnter\nDown arrow\nEnter\n");
    EXPECT_EQ(may_copy("C:\\PLAIN.EXE", above.c_str()), 0);
    // A newer version: the memory answers the second question without asking.
    keys("");
    EXPECT_EQ(may_copy("C:\\NEWER.EXE", "AN_ENTRY v[5.1.14]"), 0);
}

}  // namespace
