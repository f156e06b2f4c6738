// copy_file: packed and plain sources, the overwrite questions, every failure it reports, and
// the file written beside its target so that no failure loses or truncates one.
#include <gtest/gtest.h>

#include <cstring>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "transfer/copy_engine.h"
#include "transfer/copy_questions.h"
#include "transfer/transfer_state.h"
#include "transfer_fixture.h"

namespace {

constexpr uint16_t k_date = dos_pack_date(1993, 6, 7);
constexpr uint16_t k_time = dos_pack_time(10, 20, 30);
constexpr uint16_t k_later = dos_pack_date(1995, 1, 1);

class CopyEngineTest : public TransferTest {
  protected:
    void SetUp() override {
        TransferTest::SetUp();
        settings_set_text(install_settings().target_dir, "C:\\NET\\");
    }
    int copy(const char* source, const char* target) { return copy_file(source, target, "x"); }
    uint8_t attributes(const char* path) {
        uint8_t a = 0xFF;
        (void)dos_get_attributes(path, &a);
        return a;
    }
};

TEST_F(CopyEngineTest, PackedNames) {
    struct Case {
        const char* source;
        const char* packed;
    } cases[] = {
        {"A:\\DIR\\NAME", "A:\\DIR\\NAME._"},
        {"A:\\V1.0\\README", "A:\\V1.0\\README._"},
        {"A:\\NAME.", "A:\\NAME._"},
        {"A:\\NAME.EXT", "A:\\NAME.EX_"},
        {"A:\\NAME.E", "A:\\NAME._"},
        {"NAME", "NAME._"},
        {"A:\\KVCLIENT\\DRIVER.EXE", "A:\\KVCLIENT\\DRIVER.EX_"},
    };
    for (const Case& c : cases) {
        char out[256];
        ASSERT_EQ(packed_source_name(c.source, out, sizeof out), 0);
        EXPECT_STREQ(out, c.packed);
    }
    char small[8];
    EXPECT_EQ(packed_source_name("A:\\NAME", small, sizeof small), 1);  // refused, not cut
}

TEST_F(CopyEngineTest, PlainCopiesKeepTheirDateAndMakeTheirDirectories) {
    for (size_t size : {size_t{0}, size_t{59999}, size_t{60000}, size_t{60001}, size_t{200000}}) {
        SCOPED_TRACE(size);
        std::string bytes = some_bytes(size, static_cast<unsigned>(size));
        put("C:\\SRC\\FILE.BIN", bytes, k_date, k_time);
        EXPECT_EQ(copy("C:\\SRC\\FILE.BIN", "C:\\NET\\NEW\\SUB\\FILE.BIN"), 0);
        EXPECT_EQ(machine_->read("C:\\NET\\NEW\\SUB\\FILE.BIN"), bytes);
        EXPECT_EQ(time_of("C:\\NET\\NEW\\SUB\\FILE.BIN"), std::make_pair(k_date, k_time));
    }
    // Over an old file, in a folder that refuses renames too.
    use_machine({"C", "D:norename"});
    put("C:\\SRC\\A.TXT", "new", k_date, k_time);
    put("D:\\NET\\A.TXT", "old content", dos_pack_date(1990, 1, 1), 0);
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "D:\\NET\\A.TXT"), 0);
    EXPECT_EQ(machine_->read("D:\\NET\\A.TXT"), "new");
    EXPECT_EQ(time_of("D:\\NET\\A.TXT"), std::make_pair(k_date, k_time));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(CopyEngineTest, APackedFormIsExpandedWhateverThePlainFile) {
    std::string content = some_bytes(150000, 3);
    put("C:\\KVCLIENT\\DRIVER.EXE", "the plain file");
    put_packed("C:\\KVCLIENT\\DRIVER.EX_", content, "DRIVER.EXE", k_date, k_time);
    put("C:\\NET\\DRIVER.EXE", "old");
    EXPECT_EQ(copy("C:\\KVCLIENT\\DRIVER.EXE", "C:\\NET\\DRIVER.EXE"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\DRIVER.EXE"), content);
    EXPECT_EQ(time_of("C:\\NET\\DRIVER.EXE"), std::make_pair(k_date, k_time));
    // Without an extension the packed name ends in "._"; the plain file need not exist.
    put_packed("C:\\V1.0\\README._", "read me", "README");
    EXPECT_EQ(copy("C:\\V1.0\\README", "C:\\NET\\DOC\\README"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\DOC\\README"), "read me");
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(CopyEngineTest, TheSamePathInAnotherCaseIsLeftAlone) {
    put("C:\\NET\\A.TXT", "same");
    EXPECT_EQ(copy("C:\\NET\\A.TXT", "c:\\net\\a.txt"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\A.TXT"), "same");
}

TEST_F(CopyEngineTest, ReadOnlyTargetsAreAskedFor) {
    put("C:\\SRC\\A.TXT", "new");
    // Dated before the source: written a moment later, it could fall into the next two-second
    // step of a DOS time and bring a question of a newer file that the keys do not answer.
    put("C:\\NET\\A.TXT", "old", dos_pack_date(1990, 1, 1), 0);
    ASSERT_EQ(dos_set_attributes("C:\\NET\\A.TXT", DOS_ATTR_READ_ONLY), 0);
    // No (the default): untouched, and no failure.
    keys("F10\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\A.TXT"), "old");
    EXPECT_NE(shown().find("The file C:\\NET\\A.TXT is read-only"), std::string::npos);
    EXPECT_EQ(attributes("C:\\NET\\A.TXT") & DOS_ATTR_READ_ONLY, DOS_ATTR_READ_ONLY);
    // Yes: overwritten, with normal attributes.
    keys("Up arrow\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\A.TXT"), "new");
    EXPECT_EQ(attributes("C:\\NET\\A.TXT") & DOS_ATTR_READ_ONLY, 0);
    // Yes, and then the copy fails: the old file keeps its content and its attribute.
    put("C:\\NET\\B.TXT", "old b");
    ASSERT_EQ(dos_set_attributes("C:\\NET\\B.TXT", DOS_ATTR_READ_ONLY), 0);
    put("C:\\SRC\\B.TX_", "not a packed file at all, but it has the packed name");
    keys("Up arrow\nEnter\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\B.TXT", "C:\\NET\\B.TXT"), 1);
    EXPECT_EQ(machine_->read("C:\\NET\\B.TXT"), "old b");
    EXPECT_EQ(attributes("C:\\NET\\B.TXT") & DOS_ATTR_READ_ONLY, DOS_ATTR_READ_ONLY);
    // Yes to the read-only file, then No to replacing it because it is newer: the file stays as
    // it was, read-only too.
    put("C:\\NET\\C.TXT", "mine", dos_pack_date(2030, 1, 1), 0);
    ASSERT_EQ(dos_set_attributes("C:\\NET\\C.TXT", DOS_ATTR_READ_ONLY), 0);
    keys("Up arrow\nEnter\nDown arrow\nEnter\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\C.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\C.TXT"), "mine");
    EXPECT_EQ(attributes("C:\\NET\\C.TXT") & DOS_ATTR_READ_ONLY, DOS_ATTR_READ_ONLY);
}

TEST_F(CopyEngineTest, NewerTargetsAndTheQuestionMemory) {
    put("C:\\SRC\\A.TXT", "new a", k_date, k_time);
    put("C:\\SRC\\B.TXT", "new b", k_date, k_time);
    put("C:\\SRC\\C.TXT", "new c", k_date, k_time);
    put("C:\\NET\\A.TXT", "old a", k_later, 0);
    put("C:\\NET\\B.TXT", "old b", k_later, 0);
    put("C:\\NET\\C.TXT", "old c", k_date, k_time);  // not newer: no question
    // The first newer target: replace it? No. Ask again next time? No.
    keys("F10\nDown arrow\nEnter\nF10\nDown arrow\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\A.TXT"), "old a");
    EXPECT_NE(shown().find("already exists and is newer than the file being installed"),
              std::string::npos);
    EXPECT_NE(shown().find("The file C:\\NET\\A.TXT will be kept."), std::string::npos);
    // Every later newer target takes the first answer without a question.
    keys("");
    EXPECT_EQ(copy("C:\\SRC\\B.TXT", "C:\\NET\\B.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\B.TXT"), "old b");
    EXPECT_EQ(copy("C:\\SRC\\C.TXT", "C:\\NET\\C.TXT"), 0);
    EXPECT_EQ(machine_->read("C:\\NET\\C.TXT"), "new c");
    // Esc at the question overwrites, and the next question defaults to No.
    transfer_reset();
    keys("Esc\nEnter\n");
    EXPECT_EQ(ask_overwrite_newer("C:\\NET\\B.TXT"), -1);
    EXPECT_EQ(transfer_state().newer_answer, -1);
}

TEST_F(CopyEngineTest, FailuresAreReportedAndLeaveTheOldFile) {
    put("C:\\NET\\OLD.TXT", "old");
    put("C:\\SRC\\OTHER.TXT", "the source disk's folder exists");
    put("C:\\FILE", "a file where a directory should be");
    struct Case {
        const char* source;
        const char* target;
        int result;
        const char* message;
    } cases[] = {
        {"C:\\SRC\\MISSING.TXT", "C:\\NET\\OLD.TXT", 1, "cannot be found on the installation disk"},
        {"C:\\NET\\OLD.TXT", "C:\\FILE\\X.TXT", 1, "The directory of the file C:\\FILE\\X.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        keys("F10\nEnter\n");
        EXPECT_EQ(copy(c.source, c.target), c.result);
        EXPECT_NE(shown().find(c.message), std::string::npos) << shown();
    }
    EXPECT_EQ(machine_->read("C:\\NET\\OLD.TXT"), "old");
    EXPECT_EQ(transfer_state().copy_failures, 2);
    // A path too long for the copy engine's buffers is refused, never cut.
    std::string longer = "C:\\" + std::string(300, 'A');
    keys("F10\nEnter\n");
    EXPECT_EQ(copy("C:\\NET\\OLD.TXT", longer.c_str()), 1);
    EXPECT_NE(shown().find("is too long to be used"), std::string::npos);
}

// The second fault of a run: armed by the watch one operation before it.
long g_second_fault_at = 0;
void arm_second_fault(long number) {
    if (number + 1 == g_second_fault_at) fault_arm(1, FaultKind::error);
}

// Where a replace does not keep the new file's date (on an image, and in a folder that refuses
// renames) the date is set again after the commit: the last two operations of a copy are that
// setting and the close that writes it. A failure there is tried once more, after a look at the
// date (a close that fails has written it all the same); when the retry's setting or close fails
// too, the copy fails with the target's report instead of passing for done.
TEST_F(CopyEngineTest, ADateThatCannotBeSetAgainFailsTheCopy) {
    const std::string content = some_bytes(3000, 41);
    struct Drive {
        Backend backend;
        const char* drive;
    } drives[] = {{Backend::folder, "C:norename"}, {Backend::image, "C"}};
    struct Case {
        int from_end;  // the faulted operation: 1 the close, 2 the setting of the date
        int second;    // 0, or the retry's operation that fails too, counted from the first fault:
                       // after a failed setting, 4 is the retry's setting and 5 its close
        CopyResult result;
    } cases[] = {{2, 0, COPY_DONE}, {1, 0, COPY_DONE}, {2, 4, COPY_FAILED}, {2, 5, COPY_FAILED}};
    for (const Drive& d : drives) {
        for (const char* source : {"C:\\SRC\\A.TXT", "C:\\SRC\\P.TXT"}) {
            auto start = [&]() {
                use_machine({d.drive}, "", "", d.backend);
                settings_set_text(install_settings().target_dir, "C:\\NET\\");
                put("C:\\SRC\\A.TXT", content, k_date, k_time);
                put_packed("C:\\SRC\\P.TX_", content, "P.TXT", k_date, k_time);
                put("C:\\NET\\A.TXT", "old", dos_pack_date(1990, 1, 1), 0);
                put("C:\\NET\\P.TXT", "old", dos_pack_date(1990, 1, 1), 0);
                keys("F10\nEnter\n");
                fault_reset();
            };
            const std::string target = std::string("C:\\NET\\") + (source + 7);
            start();
            ASSERT_EQ(copy(source, target.c_str()), COPY_DONE);
            const long total = fault_operation_count();
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << (d.backend == Backend::image ? "image " : "") << source
                             << ", operation " << total - c.from_end + 1 << " of " << total
                             << ", then " << c.second);
                start();
                const long first = total - c.from_end + 1;
                g_second_fault_at = c.second ? first + c.second : 0;
                fault_watch(FaultWatch{&arm_second_fault});
                fault_arm(first, FaultKind::error);
                CopyResult result = copy_file(source, target.c_str(), "x");
                fault_watch(FaultWatch{});
                EXPECT_EQ(result, c.result);
                EXPECT_EQ(machine_->read(target), content);
                EXPECT_TRUE(temporaries().empty());
                bool reported =
                    shown().find("The file " + target + " cannot be created.") != std::string::npos;
                EXPECT_EQ(reported, c.result != COPY_DONE) << shown();
                if (c.result == COPY_DONE) {
                    EXPECT_EQ(time_of(target), std::make_pair(k_date, k_time));
                }
            }
        }
    }
}

TEST_F(CopyEngineTest, TooManyOpenFiles) {
    put("C:\\SRC\\A.TXT", "a");
    std::vector<int> handles;
    for (int h = -1; dos_open("C:\\SRC\\A.TXT", DOS_READ, &h) == 0;) handles.push_back(h);
    keys("F10\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), 1);
    EXPECT_NE(shown().find("Too many files are open: C:\\SRC\\A.TXT cannot be read"),
              std::string::npos);
    // One handle free: the source opens, the target cannot be made.
    (void)dos_close(handles.back());
    keys("F10\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), 1);
    EXPECT_NE(shown().find("Too many files are open: C:\\NET\\A.TXT cannot be created"),
              std::string::npos);
    handles.pop_back();
    for (int h : handles) (void)dos_close(h);
    EXPECT_FALSE(machine_->exists("C:\\NET\\A.TXT"));
}

TEST_F(CopyEngineTest, AReadErrorMidCopyFailsTheCopyAndKeepsTheOldFile) {
    std::string big = some_bytes(150000, 9);
    put("C:\\SRC\\BIG.BIN", big);
    // Every read of the source that fails, of its date or of its bytes, is found by trying each
    // operation in turn.
    int seen = 0;
    for (int n = 1; n < 200; ++n) {
        // Dated well before the source, so that no question of a newer file comes first.
        put("C:\\NET\\BIG.BIN", "old", dos_pack_date(1990, 1, 1), 0);
        keys("F10\nEnter\nEnter\n");
        fault_reset();
        fault_arm(n, FaultKind::error);
        int result = copy("C:\\SRC\\BIG.BIN", "C:\\NET\\BIG.BIN");
        bool fired = fault_fired();
        fault_reset();
        if (!fired) break;
        if (shown().find("could not be read to its end") == std::string::npos) continue;
        ++seen;
        EXPECT_EQ(result, 1) << "fault at operation " << n;
        EXPECT_EQ(machine_->read("C:\\NET\\BIG.BIN"), "old") << "fault at operation " << n;
        EXPECT_TRUE(temporaries().empty()) << "fault at operation " << n;
    }
    EXPECT_EQ(seen, 4);  // the date, and the three reads of 150,000 bytes
}

TEST_F(CopyEngineTest, AFullDiskFailsTheCopyAsFatalAndKeepsTheOldFile) {
    std::string big = some_bytes(150000, 10);
    put("C:\\SRC\\BIG.BIN", big);
    put_packed("C:\\SRC\\PACKED.BI_", big, "PACKED.BIN");
    for (const char* source : {"C:\\SRC\\BIG.BIN", "C:\\SRC\\PACKED.BIN"}) {
        SCOPED_TRACE(source);
        // The disk fills up at some operation of the copy: the first that shows the message.
        bool seen = false;
        for (int n = 1; n < 100 && !seen; ++n) {
            put("C:\\NET\\BIG.BIN", "old", dos_pack_date(1990, 1, 1), 0);
            put("C:\\NET\\vtarget.ins", "This file is by: KVC Install\r\n");
            keys("F10\nEnter\nEnter\nEnter\n");
            fault_reset();
            fault_arm(n, FaultKind::disk_full);
            int result = copy(source, "C:\\NET\\BIG.BIN");
            bool fired = fault_fired();
            fault_reset();
            if (!fired) break;
            if (shown().find("not enough free space on the target disk") == std::string::npos)
                continue;
            seen = true;
            EXPECT_EQ(result, -1);
            EXPECT_EQ(machine_->read("C:\\NET\\BIG.BIN"), "old");
            EXPECT_FALSE(machine_->exists("C:\\NET\\vtarget.ins"));
            EXPECT_TRUE(temporaries().empty());
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(CopyEngineTest, NoCopyBufferWhenMemoryIsShort) {
    use_machine({"C"}, "[machine]\nmemory = 245K\n");
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
    put("C:\\SRC\\A.TXT", "a");
    keys("F10\nEnter\n");
    EXPECT_EQ(copy("C:\\SRC\\A.TXT", "C:\\NET\\A.TXT"), -1);
    EXPECT_NE(shown().find("not enough memory to copy"), std::string::npos);
    EXPECT_FALSE(machine_->exists("C:\\NET\\A.TXT"));
    EXPECT_TRUE(temporaries().empty());
}

TEST_F(CopyEngineTest, ABadPackedFileIsReportedAndLeavesNoPartialTarget) {
    std::string content = some_bytes(100000, 4);
    put_packed("C:\\SRC\\CUT.BI_", content, "CUT.BIN");
    std::string packed = machine_->read("C:\\SRC\\CUT.BI_");
    put("C:\\SRC\\CUT.BI_", packed.substr(0, packed.size() / 2));
    for (bool old : {true, false}) {
        if (old) put("C:\\NET\\CUT.BIN", "old", dos_pack_date(1990, 1, 1), 0);
        keys("F10\nEnter\n");
        EXPECT_EQ(copy("C:\\SRC\\CUT.BIN", "C:\\NET\\CUT.BIN"), 1);
        EXPECT_NE(shown().find("The file C:\\NET\\CUT.BIN cannot be written"), std::string::npos);
        EXPECT_EQ(machine_->exists("C:\\NET\\CUT.BIN"), old);
        if (old) {
            EXPECT_EQ(machine_->read("C:\\NET\\CUT.BIN"), "old");
        }
        EXPECT_TRUE(temporaries().empty());
        machine_->write("C:\\NET\\CUT.BIN", "");
        std::remove(machine_->host("C:\\NET\\CUT.BIN").c_str());
    }
}

}  // namespace
