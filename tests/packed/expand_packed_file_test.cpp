// The installer's one-call expansion on a temporary DOS machine.

#include <gtest/gtest.h>

#include "packed/expand_packed_file.h"
#include "packed/packed_file_reader.h"
#include "packed_builder.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

using namespace packed_test;

namespace {

// Holds the content as literals only, with a header size that agrees with it. Under the default
// flat trees each byte costs 9 bits: one flag bit and an 8-bit code. A test passes another minor
// to get a version the reader refuses.
std::string packed(const std::string& name, const std::string& content, int minor = 10) {
    Header h;
    h.name = name;
    h.size = static_cast<uint32_t>(content.size());
    h.minor = minor;
    return PackedBuilder(h).trees().literals(content).bytes();
}

// Returns void because the ASSERT macros leave a function with a plain return; a failure is
// recorded, but the calling test goes on.
void set_time(const char* path, uint16_t date, uint16_t time) {
    int h = -1;
    ASSERT_EQ(dos_open(path, DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_set_file_time(h, date, time), 0);
    ASSERT_EQ(dos_close(h), 0);
}

// On failure the outputs keep the caller's values, which start at 0, so the comparison with the
// expected date fails as well.
void get_time(const char* path, uint16_t* date, uint16_t* time) {
    int h = -1;
    ASSERT_EQ(dos_open(path, DOS_READ, &h), 0);
    ASSERT_EQ(dos_get_file_time(h, date, time), 0);
    (void)dos_close(h);
}

}  // namespace

TEST(ExpandPackedFile, IntoADirectoryUnderTheStoredNameWithThePackedDateAndTime) {
    TempMachine m({"C", "A"});
    m.write("A:\\README.TX_", packed("README.TXT", "hello\r\n"));
    m.mkdir("C:\\KV");
    const uint16_t date = dos_pack_date(1994, 3, 5), time = dos_pack_time(9, 5, 10);
    set_time("A:\\README.TX_", date, time);
    // Three spellings of one directory, with and without a closing separator. README.TXT is not
    // removed between passes, so the second and third also expand over an existing file.
    for (const char* target : {"C:\\KV", "C:\\KV\\", "C:\\KV/"}) {
        SCOPED_TRACE(target);
        int result = -1;
        EXPECT_EQ(expand_packed_file_result("A:\\README.TX_", target, &result), 0);
        EXPECT_EQ(result, PACKED_OK);
        EXPECT_EQ(m.read("C:\\KV\\README.TXT"), "hello\r\n");
        uint16_t d = 0, t = 0;
        get_time("C:\\KV\\README.TXT", &d, &t);
        EXPECT_EQ(d, date);
        EXPECT_EQ(t, time);
    }
    EXPECT_EQ(expand_packed_file("A:\\README.TX_", "C:\\"), 0);
    EXPECT_EQ(m.read("C:\\README.TXT"), "hello\r\n");
}

TEST(ExpandPackedFile, ToAFilePathReplacingAnyFileAndMakingTheFolders) {
    TempMachine m({"C"});
    m.write("C:\\P.EX_", packed("OTHER.EXE", "MZ-data"));
    // 24 bytes against the 7 that replace them: if the old file were not cut short, its tail would
    // show up in the read.
    m.write("C:\\OUT.EXE", "an older and longer file");
    EXPECT_EQ(expand_packed_file("C:\\P.EX_", "C:\\OUT.EXE"), 0);
    EXPECT_EQ(m.read("C:\\OUT.EXE"), "MZ-data");
    // Neither NEW nor DEEP exists yet, so more than one level has to be made.
    EXPECT_EQ(expand_packed_file("C:\\P.EX_", "C:\\NEW\\DEEP\\OUT.EXE"), 0);
    EXPECT_EQ(m.read("C:\\NEW\\DEEP\\OUT.EXE"), "MZ-data");
}

TEST(ExpandPackedFile, Failures) {
    TempMachine m({"C"});
    m.write("C:\\OLD.TX_", packed("OLD.TXT", "x", 9));
    m.write("C:\\PLAIN.TXT", "this is not packed at all, no");
    // Just the 12 bytes that open a packed file: that check passes and the data ends where the
    // stored name should begin, hence a header failure and not PACKED_NOT_PACKED.
    m.write("C:\\SHORT.TX_", "Packed File ");
    m.mkdir("C:\\T");
    int result = -1;
    EXPECT_EQ(expand_packed_file_result("", "C:\\T", &result), 1);
    EXPECT_EQ(expand_packed_file_result("C:\\NONE.TX_", "C:\\T", &result), 1);
    EXPECT_EQ(result, PACKED_OPEN_FAILURE);
    EXPECT_EQ(expand_packed_file_result("C:\\PLAIN.TXT", "C:\\T", &result), 1);
    EXPECT_EQ(result, PACKED_NOT_PACKED);
    EXPECT_EQ(expand_packed_file_result("C:\\SHORT.TX_", "C:\\T", &result), 1);
    EXPECT_EQ(result, PACKED_HEADER_FAILURE);
    // A wrong version writes nothing at all.
    EXPECT_EQ(expand_packed_file_result("C:\\OLD.TX_", "C:\\T", &result), 1);
    EXPECT_EQ(result, PACKED_WRONG_VERSION);
    EXPECT_FALSE(m.exists("C:\\T\\OLD.TXT"));
}

TEST(ExpandPackedFile, APartialOutputStaysAfterAFailure) {
    TempMachine m({"C"});
    std::string content(20000, 'p');
    std::string file = packed("BIG.DAT", content);
    m.write("C:\\BIG.DA_", file.substr(0, file.size() / 2));
    int result = -1;
    EXPECT_EQ(expand_packed_file_result("C:\\BIG.DA_", "C:\\BIG.DAT", &result), 1);
    EXPECT_EQ(result, PACKED_READ_PAST_END);
    // The whole file is 23,491 bytes: 31 of header, three trees of 2,559 bits each and 20,000
    // literals of 9 bits. Its first 11,745 bytes hold 9,559 whole literals, yet only the first
    // 8192 bytes are expected on disk.
    EXPECT_EQ(m.read("C:\\BIG.DAT"), std::string(8192, 'p'));
}

TEST(ExpandPackedFile, AFailingReadOrWriteIsReported) {
    TempMachine m({"C"});
    m.write("C:\\BIG.DA_", packed("BIG.DAT", std::string(20000, 'q')));
    // Fail each file operation in turn until the expansion goes through; none may report success
    // with a wrong output.
    for (long nth = 1; nth < 100; ++nth) {
        fault_reset();
        fault_arm(nth);
        int result = -1;
        int rc = expand_packed_file_result("C:\\BIG.DA_", "C:\\BIG.DAT", &result);
        // Taken before the reset, which in turn comes before the output is read, so that no armed
        // fault is left for that read.
        bool fired = fault_fired();
        fault_reset();
        // nth lies past the last operation: this run was undisturbed, and each operation before it
        // has had its turn.
        if (!fired) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(m.read("C:\\BIG.DAT"), std::string(20000, 'q'));
            break;
        }
        // An operation may fail without spoiling the expansion, so success is accepted here as
        // long as the output is whole.
        if (rc == 0)
            EXPECT_EQ(m.read("C:\\BIG.DAT"), std::string(20000, 'q')) << "operation " << nth;
        else
            EXPECT_NE(result, PACKED_OK);
    }
    // A full disk: the create or a write fails, never silently.
    bool write_failure = false;
    for (long nth = 1; nth < 40; ++nth) {
        fault_reset();
        fault_arm(nth, FaultKind::disk_full);
        int result = -1;
        int rc = expand_packed_file_result("C:\\BIG.DA_", "C:\\FULL.DAT", &result);
        fault_reset();
        if (rc == 0) {
            EXPECT_EQ(m.read("C:\\FULL.DAT"), std::string(20000, 'q'));
            break;
        }
        // Which failure is reported depends on where the disk fills up; one pass that ends in
        // PACKED_WRITE_FAILURE is enough.
        write_failure = write_failure || result == PACKED_WRITE_FAILURE;
    }
    EXPECT_TRUE(write_failure);
}

TEST(ExpandPackedFile, UnsafeStoredNamesAreRefused) {
    TempMachine m({"C"});
    m.mkdir("C:\\T");
    // SUB exists so that "SUB/X.TXT" names a place that could be written; the refusal then has to
    // come from the name and not from a missing folder.
    m.mkdir("C:\\T\\SUB");
    // With a directory as target the stored name would become part of the output path. The list
    // covers empty and dot names, separators, a drive letter, wildcards, a control character and
    // device names, which count in lower case, with an extension and with spaces around them, as
    // in "nul.txt" and "LPT1 .BAT".
    for (const char* name : {"", ".", "..", "..\\AUTOEXEC.BAT", "C:EVIL.EXE", "\\ROOT.TXT",
                             "SUB/X.TXT", "*.*", "A?.TXT", "CON", "nul.txt", "LPT1.DAT", "CLOCK$",
                             "COM4", "TAB\tX", "AUX.X", " CON", " NUL.TXT", "LPT1 .BAT"}) {
        SCOPED_TRACE(name);
        m.write("C:\\EVIL.PK_", packed(name, "owned"));
        int result = -1;
        EXPECT_EQ(expand_packed_file_result("C:\\EVIL.PK_", "C:\\T", &result), 1);
        EXPECT_EQ(result, PACKED_UNSAFE_NAME);
    }
    EXPECT_FALSE(m.exists("C:\\AUTOEXEC.BAT"));
    // The result code alone would not show a file made before the refusal, so the places that
    // "\ROOT.TXT" and "SUB/X.TXT" point to are looked at too.
    EXPECT_FALSE(m.exists("C:\\ROOT.TXT"));
    EXPECT_FALSE(m.exists("C:\\T\\SUB\\X.TXT"));
    // The name decides nothing when the target is a file path.
    m.write("C:\\EVIL.PK_", packed("..\\X", "fine"));
    EXPECT_EQ(expand_packed_file("C:\\EVIL.PK_", "C:\\T\\GOOD.TXT"), 0);
    EXPECT_EQ(m.read("C:\\T\\GOOD.TXT"), "fine");
}
