// The plan's copy of a drive is filled a folder at a time, when a DOS call first looks into it:
// what DOS sees through it, and what the plan finds changed, must be as if it had been whole.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "platform/base/sha256.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/image/internal/image_drive.h"
#include "receipt/plan.h"
#include "receipt/receipt.h"
#include "receipt/undo.h"
#include "temp_machine.h"
#include "tree_state.h"

namespace {

std::string read_dos(const char* path) {
    return read_through_dos(path, DOS_READ, "(cannot open)");
}

std::set<std::string> found(const char* pattern) {
    std::set<std::string> names;
    DosFind f;
    for (int rc = dos_find_first(pattern, DOS_ATTR_DIRECTORY, &f); rc == 0; rc = dos_find_next(&f))
        names.insert(f.name);
    return names;
}

std::set<std::string> changes() {
    std::set<std::string> out;
    const char* kinds[] = {"created ", "deleted ", "changed ", "made ", "removed "};
    for (const PlanChange& c : change_plan_changes()) out.insert(kinds[c.kind] + c.dos);
    return out;
}

TEST(PlanLayer, FoldersNotYetLookedIntoBehaveAsTheDrivesOwn) {
    TempMachine m;
    m.write("C:\\A\\B\\FILE.TXT", "deep");
    m.write("C:\\A\\B\\C\\MORE.TXT", "deeper");
    m.write("C:\\KEEP\\SUB\\X.TXT", "never looked at");
    m.mkdir("C:\\EMPTY\\INNER");
    auto before = tree_state(m.root() + "/C");
    // The private copy goes under TMPDIR, and goes whole at the end.
    const std::string temp = m.root() + "/tmp";
    std::filesystem::create_directories(temp);
    const char* was = std::getenv("TMPDIR");
    const std::string kept = was ? was : "";
    setenv("TMPDIR", temp.c_str(), 1);
    std::string error;
    ASSERT_EQ(change_plan_start(&error), 0) << error;
    if (kept.empty())
        unsetenv("TMPDIR");
    else
        setenv("TMPDIR", kept.c_str(), 1);
    EXPECT_FALSE(std::filesystem::is_empty(temp));

    // A folder holding only an empty folder is not empty, however deep it was first reached.
    EXPECT_NE(dos_remove_dir("C:\\EMPTY"), 0);
    EXPECT_NE(dos_remove_dir("C:\\A\\B"), 0);
    EXPECT_EQ(found("C:\\A\\B\\*.*"), (std::set<std::string>{".", "..", "C", "FILE.TXT"}));
    // A folder that moves takes everything below it along, even what nobody looked at.
    ASSERT_EQ(dos_rename("C:\\A", "C:\\Z"), 0);
    EXPECT_EQ(read_dos("C:\\Z\\B\\C\\MORE.TXT"), "deeper");
    EXPECT_EQ(read_dos("C:\\A\\B\\FILE.TXT"), "(cannot open)");
    int handle = -1;
    ASSERT_EQ(dos_create("C:\\KEEP\\NEW.TXT", 0, &handle), 0);
    (void)dos_close(handle);
    EXPECT_EQ(dos_remove_dir("C:\\EMPTY\\INNER"), 0);

    EXPECT_EQ(changes(),
              (std::set<std::string>{
                  "removed C:\\A", "deleted C:\\A\\B\\FILE.TXT", "deleted C:\\A\\B\\C\\MORE.TXT",
                  "removed C:\\A\\B", "removed C:\\A\\B\\C", "made C:\\Z", "made C:\\Z\\B",
                  "made C:\\Z\\B\\C", "created C:\\Z\\B\\FILE.TXT", "created C:\\Z\\B\\C\\MORE.TXT",
                  "created C:\\KEEP\\NEW.TXT", "removed C:\\EMPTY\\INNER"}));
    change_plan_end();
    EXPECT_EQ(tree_difference(before, tree_state(m.root() + "/C")), "");
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

// A folder the run only looks up names in gets only those names, yet behaves whole: what it
// removed stays removed when it is listed, and its date is the drive's.
TEST(PlanLayer, AFolderLookedIntoByNameIsTheDrivesOwnForTheRest) {
    TempMachine m;
    m.write("C:\\P\\A.TXT", "a");
    m.write("C:\\P\\B.TXT", "b");
    m.write("C:\\P\\SUB\\X.TXT", "x");
    m.write("C:\\P\\notes.text", "n");
    struct timespec old_date[2] = {{761227200, 0}, {761227200, 0}};  // 1994-02-14
    utimensat(AT_FDCWD, m.host("C:\\P").c_str(), old_date, 0);
    auto dated = [] {
        std::map<std::string, std::string> out;
        DosFind f;
        for (int rc = dos_find_first("C:\\*.*", DOS_ATTR_DIRECTORY, &f); rc == 0;
             rc = dos_find_next(&f))
            out[f.name] = std::to_string(f.date) + " " + std::to_string(f.time);
        return out;
    };
    const auto dates = dated();
    auto before = tree_state(m.root() + "/C");
    std::string error;
    ASSERT_EQ(change_plan_start(&error), 0) << error;
    EXPECT_EQ(read_dos("C:\\P\\A.TXT"), "a");
    ASSERT_EQ(dos_delete("C:\\P\\B.TXT"), 0);
    int handle = -1;
    ASSERT_EQ(dos_create("C:\\P\\C.TXT", 0, &handle), 0);
    (void)dos_close(handle);
    EXPECT_EQ(changes(), (std::set<std::string>{"deleted C:\\P\\B.TXT", "created C:\\P\\C.TXT"}));
    EXPECT_EQ(dated(), dates);
    EXPECT_EQ(found("C:\\P\\*.*"),
              (std::set<std::string>{".", "..", "A.TXT", "C.TXT", "SUB", "notes.text"}));
    EXPECT_EQ(read_dos("C:\\P\\SUB\\X.TXT"), "x");
    EXPECT_EQ(changes(), (std::set<std::string>{"deleted C:\\P\\B.TXT", "created C:\\P\\C.TXT"}));
    change_plan_end();
    EXPECT_EQ(tree_difference(before, tree_state(m.root() + "/C")), "");
}

// A dry run that only clears a file's read-only bit: listed, and the drive's file untouched
// (the copy shares the drive's file until it changes, and a host permission is the file's own).
TEST(PlanLayer, AnAttributeChangeIsListedAndNeverReachesTheDrive) {
    TempMachine m;
    const std::string host = m.write("C:\\RO.TXT", "read only");
    chmod(host.c_str(), 0444);
    auto before = tree_state(m.root() + "/C");
    std::string error;
    ASSERT_EQ(change_plan_start(&error), 0) << error;
    ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_ARCHIVE), 0);
    std::vector<PlanChange> found = change_plan_changes();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dos, "C:\\RO.TXT");
    EXPECT_EQ(found[0].kind, PlanChange::file_changed);
    EXPECT_EQ(found[0].attr_before, 0x21);
    EXPECT_EQ(found[0].attr_after, 0x20);
    change_plan_end();
    EXPECT_EQ(tree_difference(before, tree_state(m.root() + "/C")), "");
}

// An image gets its private copy at the first change, not before, and only once it holds the
// image's lock: a plan is refused where the run would be.
TEST(PlanLayer, AnImageIsCopiedAtItsFirstChangeUnderItsLock) {
    TempMachine m({"C"}, "", Backend::image);
    m.write("C:\\A.TXT", "a");
    const std::string image = m.image("C");
    const std::string bytes = sha256_of(read_host_file(image));
    std::string error;
    int handle = -1;

    // The writes above took the lock: a machine loaded anew holds none.
    m.load("");
    int other = open(image.c_str(), O_RDONLY);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    ASSERT_EQ(change_plan_start(&error), 0) << error;
    EXPECT_NE(dos_create("C:\\B.TXT", 0, &handle), 0);
    EXPECT_TRUE(change_plan_changes().empty());
    change_plan_end();
    close(other);

    m.load("");
    ASSERT_EQ(change_plan_start(&error), 0) << error;
    EXPECT_EQ(read_dos("C:\\A.TXT"), "a");
    ASSERT_EQ(dos_create("C:\\B.TXT", 0, &handle), 0);
    size_t done = 0;
    (void)dos_write(handle, "b", 1, &done);
    (void)dos_close(handle);
    EXPECT_EQ(dos_delete("C:\\A.TXT"), 0);
    EXPECT_EQ(read_dos("C:\\B.TXT"), "b");
    EXPECT_EQ(changes(), (std::set<std::string>{"created C:\\B.TXT", "deleted C:\\A.TXT"}));
    change_plan_end();
    EXPECT_EQ(sha256_of(read_host_file(image)), bytes);
    EXPECT_EQ(read_dos("C:\\A.TXT"), "a");
    EXPECT_EQ(read_dos("C:\\B.TXT"), "(cannot open)");
}

// A date set through a handle opened only for reading is a change the receipt keeps.
class ReceiptLayer : public OnBothBackends {};
INSTANTIATE_ON_BOTH_BACKENDS(ReceiptLayer);

TEST_P(ReceiptLayer, ADateSetThroughAReadHandleIsRecordedAndTakenBack) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\A.TXT", "a");
    m.load("");
    auto date_of = [] {
        int handle = -1;
        uint16_t date = 0, time = 0;
        if (dos_open("C:\\A.TXT", DOS_READ, &handle) == 0) {
            (void)dos_get_file_time(handle, &date, &time);
            (void)dos_close(handle);
        }
        return std::to_string(date) + " " + std::to_string(time);
    };
    const std::string before = date_of();
    std::string receipt = m.root() + "/receipt", error;
    ASSERT_EQ(change_receipt_start(receipt.c_str(), {"test", m.description_path(), ""}, &error), 0)
        << error;
    int handle = -1;
    ASSERT_EQ(dos_open("C:\\A.TXT", DOS_READ, &handle), 0);
    ASSERT_EQ(dos_set_file_time(handle, 0x1c21, 0x4800), 0);  // 1994-01-01 09:00:00
    ASSERT_EQ(dos_close(handle), 0);
    change_receipt_finish("installed", 1);
    ASSERT_NE(date_of(), before);
    std::vector<UndoStep> steps;
    EXPECT_EQ(change_undo(receipt.c_str(), false, false, &steps, &error), 0) << error;
    EXPECT_EQ(date_of(), before);
    receipt_reset();
}

// Writes `bytes` over a file through DOS, as an installation rewrites it.
void rewrite(const char* path, const std::string& bytes) {
    int handle = -1;
    ASSERT_EQ(dos_open(path, DOS_WRITE, &handle), 0) << path;
    size_t done = 0;
    ASSERT_EQ(dos_write(handle, bytes.data(), bytes.size(), &done), 0);
    ASSERT_EQ(dos_truncate(handle), 0);  // cut at the end of what was written
    ASSERT_EQ(dos_close(handle), 0);
}

// The state after a file's close holds the hash of the file's bytes however a handle wrote them
// (the receipt hashes what a handle writes as it goes, and must notice when that is not the file).
TEST(ReceiptLayer, TheHashAfterAWriteIsTheFilesHoweverItWasWritten) {
    auto put = [](int handle, const char* bytes) {
        size_t done = 0;
        ASSERT_EQ(dos_write(handle, bytes, std::strlen(bytes), &done), 0);
    };
    auto seek = [](int handle, int at) {
        ASSERT_EQ(dos_seek(handle, at, DOS_SEEK_SET, nullptr), 0);
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        std::string bytes;  // the file's bytes at the end
    } cases[] = {
        {"in pieces",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "abc");
             put(h, "def");
             (void)dos_close(h);
         },
         "abcdef"},
        {"cut at its end",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "abcdef");
             (void)dos_truncate(h);
             (void)dos_close(h);
         },
         "abcdef"},
        {"a seek back",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "abcdef");
             seek(h, 0);
             put(h, "X");
             (void)dos_close(h);
         },
         "Xbcdef"},
        // As many bytes written as the file holds, but not where they were hashed.
        {"seeks back and past the end",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "abcd");
             seek(h, 2);
             put(h, "XY");
             seek(h, 6);
             put(h, "ZZ");
             (void)dos_close(h);
         },
         std::string("abXY\0\0ZZ", 8)},
        {"a read between",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "abc");
             seek(h, 0);
             char c;
             size_t got;
             (void)dos_read(h, &c, 1, &got);
             put(h, "Z");
             (void)dos_close(h);
         },
         "aZc"},
        {"the start of a longer file",
         [&] {
             int h;
             (void)dos_open("C:\\OLD.TXT", DOS_WRITE, &h);
             put(h, "ab");
             (void)dos_close(h);
         },
         "ab23456789"},
        // A small file written a line at a time by handles opened anew: added to at its end, then
        // cut back (as the copy engine keeps its notes).
        {"reopened, added to and cut",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "head\r\n");
             (void)dos_close(h);
             (void)dos_open("C:\\F.TXT", DOS_WRITE, &h);
             (void)dos_seek(h, 0, DOS_SEEK_END, nullptr);
             put(h, "line\r\n");
             (void)dos_close(h);
             (void)dos_open("C:\\F.TXT", DOS_WRITE, &h);
             seek(h, 4);
             put(h, "!");
             seek(h, 3);
             (void)dos_truncate(h);
             (void)dos_close(h);
         },
         "hea"},
        {"reopened and written past its end",
         [&] {
             int h;
             (void)dos_create("C:\\F.TXT", 0, &h);
             put(h, "ab");
             (void)dos_close(h);
             (void)dos_open("C:\\F.TXT", DOS_WRITE, &h);
             seek(h, 4);
             put(h, "cd");
             (void)dos_close(h);
         },
         std::string("ab\0\0cd", 6)},
        {"two handles",
         [&] {
             int a, b;
             (void)dos_create("C:\\F.TXT", 0, &a);
             put(a, "aaaa");
             (void)dos_open("C:\\F.TXT", DOS_WRITE, &b);
             put(b, "bb");
             (void)dos_close(b);
             put(a, "cc");
             (void)dos_close(a);
         },
         "bbaacc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine m;
        m.write("C:\\OLD.TXT", "0123456789");
        std::string receipt = m.root() + "/receipt", error;
        ASSERT_EQ(change_receipt_start(receipt.c_str(), {"test", m.description_path(), ""}, &error),
                  0)
            << error;
        c.write();
        change_receipt_finish("installed", 1);
        const std::string path = c.bytes == "ab23456789" ? "C:\\OLD.TXT" : "C:\\F.TXT";
        ASSERT_EQ(m.read(path), c.bytes);
        std::istringstream lines(read_host_file(receipt + "/RECEIPT.TXT"));
        std::string after;
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(path + "\tafter\t", 0) == 0) after = line;
        EXPECT_NE(after.find("sha256 " + sha256_of(c.bytes) + " "), std::string::npos) << after;
        receipt_reset();
    }
}

// A user's edit since the installation is kept even when it keeps the file's size and date.
TEST(ReceiptLayer, UninstallKeepsAnEditOfTheSameSizeAndDate) {
    TempMachine m;
    const std::string host = m.write("C:\\A.TXT", "aaaa");
    std::string receipt = m.root() + "/receipt", error;
    ASSERT_EQ(change_receipt_start(receipt.c_str(), {"test", m.description_path(), ""}, &error), 0)
        << error;
    rewrite("C:\\A.TXT", "bbbb");
    change_receipt_finish("installed", 1);
    struct stat installed;
    ASSERT_EQ(stat(host.c_str(), &installed), 0);
    write_host_file(host, "cccc");
    struct timespec times[2] = {installed.st_atim, installed.st_mtim};
    utimensat(AT_FDCWD, host.c_str(), times, 0);

    std::vector<UndoStep> steps;
    EXPECT_EQ(change_undo(receipt.c_str(), false, false, &steps, &error), 1) << error;
    bool kept = false;
    for (const UndoStep& s : steps)
        if (s.dos == "C:\\A.TXT") kept = s.kept && s.why == "changed since the installation";
    EXPECT_TRUE(kept);
    EXPECT_EQ(read_host_file(host), "cccc");
    receipt_reset();
}

// A restored file gets its attributes back, and on a folder drive its host permissions and its
// attribute record exactly as they were: kept where it was kept, absent where it was absent.
TEST_P(ReceiptLayer, UninstallGivesBackAttributesAndPermissions) {
    TempMachine m({"C"}, "", GetParam());
    m.write("C:\\H.TXT", "hidden");
    ASSERT_EQ(dos_set_attributes("C:\\H.TXT", DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM), 0);
    if (!m.on_image()) {
        chmod(m.write("C:\\KVNET.EXE", "program").c_str(), 0750);
        chmod(m.write("C:\\RO.TXT", "read only").c_str(), 0444);
    }
    m.load("");
    auto state = [&] {
        return m.on_image() ? image_tree(m.image("C")) : tree_state(m.root() + "/C");
    };
    const auto before = state();
    std::string receipt = m.root() + "/receipt", error;
    ASSERT_EQ(change_receipt_start(receipt.c_str(), {"test", m.description_path(), ""}, &error), 0)
        << error;
    rewrite("C:\\H.TXT", "rewritten");
    if (!m.on_image()) {
        rewrite("C:\\KVNET.EXE", "new program");
        ASSERT_EQ(dos_set_attributes("C:\\RO.TXT", DOS_ATTR_ARCHIVE), 0);
        rewrite("C:\\RO.TXT", "writable");
    }
    change_receipt_finish("installed", 1);
    std::vector<UndoStep> steps;
    EXPECT_EQ(change_undo(receipt.c_str(), false, false, &steps, &error), 0) << error;
    uint8_t attributes = 0;
    EXPECT_EQ(dos_get_attributes("C:\\H.TXT", &attributes), 0);
    EXPECT_EQ(attributes, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    image_close_all();
    EXPECT_EQ(tree_difference(before, state()), "");
    receipt_reset();
}

}  // namespace
