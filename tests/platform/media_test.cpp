// Removable media: the options of a medium, empty slots and write-protected disks through the
// critical-error path, the disk that holds a marker, autoload.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fat_tools.h"
#include "platform/dos/critical_error.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace {

// Drive A: with a disk, a write-protected disk and an empty slot; B: another letter of it. The
// disks are the folders C/D1 and C/D2, or the floppy images D1.img and D2.img.
struct MediaMachine {
    // The description loaded last in this machine decides what the letters A:, B: and C: mean, so
    // every helper below depends on when it is called.
    TempMachine m;
    explicit MediaMachine(Backend backend) : m({"C"}, "", backend) {
        // On images this first load puts the two disks in A: and B:, both writable. Folders need
        // no such step, because their disks lie inside C:.
        if (m.on_image()) {
            m.add_floppy("D1.img");
            m.add_floppy("D2.img");
            // Filled through DOS before the second is write-protected.
            EXPECT_EQ(m.load_raw("[drives]\nA = D1.img\nB = D2.img\nC = C.img\n"), "");
        }
        // OLD.TXT and SUB go on both disks, so a test that changes either disk can't fail merely
        // because its target is missing.
        m.write(at(1, "DISK1"), "1");
        m.write(at(1, "OLD.TXT"), "old");
        m.mkdir(at(1, "SUB"));
        m.write(at(2, "disk2"), "2");
        m.write(at(2, "OLD.TXT"), "old");
        m.mkdir(at(2, "SUB"));
        // Media count from 0 and disks from 1: disk 1 is medium 0, the protected disk 2 is medium
        // 1 and the empty slot is medium 2.
        std::string error = m.load_raw(
            "[drives]\nA = " + disk(1) + " | " + disk(2) +
            " [protected] | [empty], removable\nB = same=A\nC = " + m.medium("C") + "\n");
        // EXPECT, since GoogleTest's ASSERT macros return from the function and can't be used in a
        // constructor. A bad description is reported, but the test goes on.
        EXPECT_EQ(error, "");
    }
    std::string disk(int n) const {
        return m.on_image() ? "D" + std::to_string(n) + ".img" : "C/D" + std::to_string(n);
    }
    // A file of disk n by the path the filling machine gives it.
    std::string at(int n, const std::string& name) const {
        // On images these letters hold only while the constructor fills the disks. Afterwards B:
        // is another letter of A:, so read() and exists() go to the image file instead.
        if (m.on_image()) return std::string(n == 1 ? "A:\\" : "B:\\") + name;
        return "C:\\D" + std::to_string(n) + "\\" + name;
    }
    // What disk n holds, read behind DOS's back.
    std::string read(int n, const std::string& name) const {
        // The folder path goes by C:, so the answer doesn't depend on which medium is in A: at the
        // time.
        if (!m.on_image()) return m.read(at(n, name));
        return mtools_read(m.root() + "/" + disk(n), name);
    }
    bool exists(int n, const std::string& name) const {
        if (!m.on_image()) return m.exists(at(n, name));
        return !mdir_line(m.root() + "/" + disk(n), "/", name).empty();
    }
};

// What the handler saw, and how it is to behave. A test sets the fields after HandlerScope has
// reset them and before the call that fails.
struct HandlerLog {
    // Error word and device word of each call, in the order the calls came.
    std::vector<std::pair<unsigned, unsigned>> calls;
    int answer = DOS_CRITICAL_FAIL;
    // -1 stands for none, as 0 is a valid medium. From 0 up it takes precedence over answer.
    int insert_on_retry = -1;  // medium of A: the handler inserts before it answers retry
    bool call_inside = false;  // the handler itself opens a file on the failing drive
    int inside_result = -1;
};
// Global because the handler is a bare function that gets two words and no pointer to a test's own
// data.
HandlerLog g_log;

int logging_handler(unsigned error_word, unsigned device_word) {
    // Logged before the nested open, so a second call of the handler from inside it would show as
    // a second entry.
    g_log.calls.push_back({error_word, device_word});
    if (g_log.call_inside) {
        int h = -1;
        g_log.inside_result = dos_open("A:\\DISK1", DOS_READ, &h);
    }
    // The setting is not cleared: if the inserted medium didn't cure the error, each further call
    // would insert it and answer retry again.
    if (g_log.insert_on_retry >= 0) {
        machine_insert_medium(0, g_log.insert_on_retry);
        return DOS_CRITICAL_RETRY;
    }
    return g_log.answer;
}

// Declare it after the MediaMachine: the disks are then set up without a handler, and the handler
// is removed before the machine goes.
struct HandlerScope {
    HandlerScope() {
        // The log is reset first, so that no calls or settings of an earlier test are left in it.
        g_log = HandlerLog{};
        dos_set_critical_handler(logging_handler);
    }
    // Without this, tests that expect the plain DOS errors would still reach the handler.
    ~HandlerScope() { dos_set_critical_handler(nullptr); }
};

// Suites apart from Media, because GoogleTest does not let TEST and TEST_P share a suite name.
class MediaOnBoth : public OnBothBackends {};
class CriticalError : public OnBothBackends {};

TEST_P(MediaOnBoth, OptionsOfEachMedium) {
    MediaMachine mm(GetParam());
    // The empty slot counts as a medium.
    EXPECT_EQ(machine_medium_count(0), 3);
    EXPECT_EQ(machine_medium_count(1), 3);  // B: is the same device
    EXPECT_FALSE(machine_medium_protected(0, 0));
    EXPECT_TRUE(machine_medium_protected(0, 1));
    EXPECT_TRUE(machine_medium_empty(0, 2));
    EXPECT_FALSE(machine_medium_empty(0, 0));
    EXPECT_FALSE(machine_medium_empty(0, 3));  // no such medium
    // A fixed drive may be write-protected too.
    EXPECT_EQ(mm.m.load_raw("[drives]\nC = " + mm.m.medium("C") + " [Protected]\n"), "");
    // Drive 2 is C:. The option is spelled [Protected] here and [protected] above, so its case
    // doesn't matter.
    EXPECT_TRUE(machine_medium_protected(2, 0));
}

// Asked before a first change, without a critical error: a directory that does not exist yet
// counts by the folder above it.
TEST_P(MediaOnBoth, WhetherADirectoryCanTakeChanges) {
    MediaMachine mm(GetParam());
    // Installed only to show that it is not called: the log must still be empty after all three
    // media.
    HandlerScope scope;
    struct Case {
        int medium;
        int rc;
        const char* why;
    } cases[] = {
        {0, 0, ""},
        {1, DOS_EWRITE_PROTECT, "the disk in drive A: is write-protected"},
        {2, DOS_ENOT_READY, "there is no disk in drive A:"},
    };
    for (const Case& c : cases) {
        machine_insert_medium(0, c.medium);
        std::string why;
        // Neither NEW nor SUB exists, so the answer comes from the root of whichever medium is in
        // the drive.
        EXPECT_EQ(dos_dir_writable("A:\\NEW\\SUB\\", &why), c.rc) << c.medium;
        EXPECT_EQ(why, c.why) << c.medium;
    }
    EXPECT_TRUE(g_log.calls.empty());
    std::string why;
    EXPECT_EQ(dos_dir_writable("Q:\\NET\\", &why), DOS_EDRIVE);
    EXPECT_EQ(mm.m.load_raw("[drives]\nC = " + mm.m.medium("C") + ", free=0\n"), "");
    EXPECT_EQ(dos_dir_writable("C:\\NET\\", &why), DOS_EDISK_FULL);
    EXPECT_EQ(why, "drive C: has no free space left");
    // A read-only host folder (its permission bits bind every user but root).
    if (mm.m.on_image() || geteuid() == 0) return;
    // Loaded again without free=0, or the full drive would still be refused where the last check
    // expects 0.
    EXPECT_EQ(mm.m.load_raw("[drives]\nC = " + mm.m.medium("C") + "\n"), "");
    mm.m.mkdir("C:\\RO");
    ASSERT_EQ(chmod(mm.m.host("C:\\RO").c_str(), 0555), 0);
    // NET does not exist in RO, so RO decides. The same name under the writable root is accepted
    // below.
    EXPECT_EQ(dos_dir_writable("C:\\RO\\NET\\", &why), DOS_EACCES);
    EXPECT_NE(why.find("is read-only"), std::string::npos) << why;
    EXPECT_EQ(dos_dir_writable("C:\\NET\\", &why), 0);
    chmod(mm.m.host("C:\\RO").c_str(), 0755);
}

TEST(Media, BadMediaAreRefusedWithTheLine) {
    TempMachine m({"C"});
    m.mkdir("C:\\D1");
    struct Case {
        const char* drives;
        const char* expected;
    } cases[] = {
        {"A = C/D1 | | C/D1, removable", "line 2: drive A: an empty medium in the list"},
        {"A = C/D1 |, removable", "line 2: drive A: an empty medium in the list"},
        {"A = C/D1 [empty], removable", "line 2: drive A: [empty] stands alone"},
        {"A = [empty, protected], removable", "[empty] stands alone"},
        {"A = [protected], removable", "a medium needs a folder before its options"},
        {"A = C/D1 [bent], removable",
         "unknown medium option [bent] (a medium takes [empty], [protected] or, for a disk image, "
         "[partition=N]: 1 to 4 a primary partition, 5 and on a logical one)"},
        {"C = [empty]", "only a removable drive can be empty"},
    };
    for (const Case& c : cases) {
        std::string error = m.load_raw(std::string("[drives]\n") + c.drives + "\n");
        // The expected text may be just a part of the message. A description that loads gives an
        // empty error and fails here too.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.drives << " gave: " << error;
    }
}

TEST_P(CriticalError, WithoutAHandlerCallsFailWithDosErrors) {
    MediaMachine mm(GetParam());
    int h = -1;
    ASSERT_EQ(machine_insert_medium(0, 2), 0);
    DosFind f;
    uint8_t attributes = 0;
    DosDiskFree space;
    // The calls run while the table is built, in the order listed, and the loop afterwards only
    // compares. The medium must therefore be inserted before the table.
    struct Case {
        const char* what;
        int rc;
    } empty[] = {
        {"open", dos_open("A:\\DISK1", DOS_READ, &h)},
        {"create", dos_create("A:\\NEW.TXT", 0, &h)},
        {"find", dos_find_first("A:\\*.*", 0, &f)},
        {"find on B:", dos_find_first("B:\\*.*", 0, &f)},
        {"attributes", dos_get_attributes("A:\\DISK1", &attributes)},
        {"make dir", dos_make_dir("A:\\NEW")},
        {"change dir", dos_set_current_dir("A:\\SUB")},
        {"free space", dos_disk_free(1, &space)},
    };
    for (const Case& c : empty) EXPECT_EQ(c.rc, DOS_ENOT_READY) << c.what;
    // Naming a drive needs no disk in it.
    char abs[DOS_MAX_PATH];
    EXPECT_EQ(dos_truename("A:X", abs, sizeof abs), 0);
    EXPECT_EQ(dos_set_current_drive(0), 0);

    ASSERT_EQ(machine_insert_medium(0, 1), 0);
    // OLD.TXT and SUB exist and NEW and NEW.TXT do not, so it is the protection that refuses each
    // call and not a missing or clashing name.
    Case protect[] = {
        {"create", dos_create("A:\\NEW.TXT", 0, &h)},
        {"create new", dos_create_new("A:\\NEW.TXT", 0, &h)},
        {"open to write", dos_open("A:\\OLD.TXT", DOS_WRITE, &h)},
        {"open to read and write", dos_open("A:\\OLD.TXT", DOS_READ_WRITE, &h)},
        {"delete", dos_delete("A:\\OLD.TXT")},
        {"rename", dos_rename("A:\\OLD.TXT", "A:\\NEW.TXT")},
        {"make dir", dos_make_dir("A:\\NEW")},
        {"remove dir", dos_remove_dir("A:\\SUB")},
        {"attributes", dos_set_attributes("A:\\OLD.TXT", DOS_ATTR_READ_ONLY)},
        {"through B:", dos_delete("B:\\OLD.TXT")},
    };
    for (const Case& c : protect) EXPECT_EQ(c.rc, DOS_EWRITE_PROTECT) << c.what;
    // The error code alone would not show that a call failed before it changed anything, so the
    // disk itself is looked at.
    EXPECT_EQ(mm.read(2, "OLD.TXT"), "old");
    EXPECT_FALSE(mm.exists(2, "NEW.TXT"));
    EXPECT_FALSE(mm.exists(2, "NEW"));
    EXPECT_TRUE(mm.exists(2, "SUB"));
    // Reading a protected disk works, and so does a change that needs no write; a date set
    // through a handle that only reads is refused at the close, where it would be written.
    ASSERT_EQ(dos_find_first("A:\\OLD.TXT", 0, &f), 0);
    // Copied because the next search fills the same f.
    const uint16_t old_date = f.date, old_time = f.time;
    ASSERT_EQ(dos_open("A:\\OLD.TXT", DOS_READ, &h), 0);
    ASSERT_EQ(dos_set_file_time(h, dos_pack_date(1990, 1, 2), dos_pack_time(3, 4, 6)), 0);
    EXPECT_EQ(dos_close(h), DOS_EWRITE_PROTECT);
    ASSERT_EQ(dos_find_first("A:\\OLD.TXT", 0, &f), 0);
    EXPECT_EQ(f.date, old_date);
    EXPECT_EQ(f.time, old_time);
    ASSERT_EQ(dos_open("A:\\OLD.TXT", DOS_READ, &h), 0);
    (void)dos_close(h);
    // The marker was written as disk2, and the search finds it in either case.
    EXPECT_EQ(dos_find_first("A:\\DISK2", 0, &f), 0);
    // No such file, hence nothing to write: the call reports the missing file and not the
    // protection.
    EXPECT_EQ(dos_delete("A:\\MISSING.TXT"), DOS_ENOFILE);
}

TEST_P(CriticalError, TheHandlerIsAskedAndItsFailEndsTheCall) {
    MediaMachine mm(GetParam());
    HandlerScope scope;
    int h = -1;
    ASSERT_EQ(machine_insert_medium(0, 2), 0);
    // With a handler that answers fail, the program gets DOS_ENOPATH where it would get
    // DOS_ENOT_READY without one.
    EXPECT_EQ(dos_open("B:\\DISK1", DOS_READ, &h), DOS_ENOPATH);
    ASSERT_EQ(machine_insert_medium(0, 1), 0);
    EXPECT_EQ(dos_create("A:\\NEW.TXT", 0, &h), DOS_ENOPATH);
    // ASSERT, because the lines below index both entries.
    ASSERT_EQ(g_log.calls.size(), 2u);
    // Drive not ready on B: (a read), write-protected on A: (a write); fail and retry allowed.
    EXPECT_EQ(g_log.calls[0].first, 2u);
    // The low byte is the drive the program named, 1 for B:, although A: is the same device. In
    // the next call it is 0, and 0100h is added for the write.
    EXPECT_EQ(g_log.calls[0].second, 0x1801u);
    EXPECT_EQ(g_log.calls[1].first, 0u);
    EXPECT_EQ(g_log.calls[1].second, 0x1900u);
    EXPECT_FALSE(g_log.calls[1].second & 0x8000);
    EXPECT_FALSE(mm.exists(2, "NEW.TXT"));
    // Any answer but retry fails the call.
    g_log.answer = 0;
    EXPECT_EQ(dos_delete("A:\\OLD.TXT"), DOS_ENOPATH);
    EXPECT_EQ(mm.read(2, "OLD.TXT"), "old");
}

TEST_P(CriticalError, RetryAfterTheHandlerInsertedADisk) {
    MediaMachine mm(GetParam());
    HandlerScope scope;
    ASSERT_EQ(machine_insert_medium(0, 2), 0);
    g_log.insert_on_retry = 0;
    int h = -1;
    // The create is repeated within the same DOS call, so the program sees only success and never
    // learns that the slot was empty.
    ASSERT_EQ(dos_create("A:\\NEW.TXT", 0, &h), 0);
    (void)dos_close(h);
    // Medium 0 is disk 1, so the file must be on the disk the handler put in.
    EXPECT_TRUE(mm.exists(1, "NEW.TXT"));
    // One call: the repeated create found a disk and had nothing more to ask.
    EXPECT_EQ(g_log.calls.size(), 1u);
}

TEST_P(CriticalError, AHandlerThatMeetsACriticalErrorIsNotAskedAgain) {
    MediaMachine mm(GetParam());
    HandlerScope scope;
    ASSERT_EQ(machine_insert_medium(0, 2), 0);
    g_log.call_inside = true;
    int h = -1;
    // The open meets the empty slot and asks the handler, which opens the same file. That inner
    // open fails at once without asking, then the handler answers fail and the outer open ends
    // too.
    EXPECT_EQ(dos_open("A:\\DISK1", DOS_READ, &h), DOS_ENOPATH);
    // It starts at -1, so this value also shows that the inner open took place.
    EXPECT_EQ(g_log.inside_result, DOS_ENOPATH);
    EXPECT_EQ(g_log.calls.size(), 1u);
}

TEST_P(MediaOnBoth, TheMediumThatHoldsAMarker) {
    TempMachine m({"C"}, "", GetParam());
    // The index is the medium's number in A:. Index 1 is the empty slot, so its strings stay empty
    // and the loop below skips it.
    std::string d[4] = {"C/D1", "", "C/D2", "C/D3"};
    std::string fill[4] = {"C:\\D1\\", "", "C:\\D2\\", "C:\\D3\\"};
    if (m.on_image()) {
        for (int i : {0, 2, 3}) {
            d[i] = "D" + std::to_string(i) + ".img";
            m.add_floppy(d[i]);
            // The letter follows the index: 0 gives A:, 2 gives C: and 3 gives D:, as in the
            // description loaded next.
            fill[i] = std::string(1, static_cast<char>('A' + i)) + ":\\";
        }
        ASSERT_EQ(m.load_raw("[drives]\nA = D0.img\nC = D2.img\nD = D3.img\n"), "");
    }
    m.write(fill[0] + "DISK1", "1");
    // Media 2 and 3 both get this name, in different case, so that it points to no single medium.
    m.write(fill[2] + "disk2", "2");
    m.write(fill[3] + "DISK2", "2");
    m.write(fill[3] + "DISK3", "3");
    m.mkdir(fill[3] + "DISK4");  // a folder is no marker
    ASSERT_EQ(m.load_raw("[drives]\nA = " + d[0] + " | [empty] | " + d[2] + " | " + d[3] +
                         ", removable\nB = same=A\nC = " + m.medium("C") + "\n"),
              "");
    EXPECT_EQ(machine_medium_holding(0, "DISK1"), 0);
    EXPECT_EQ(machine_medium_holding(0, "disk3"), 3);
    EXPECT_EQ(machine_medium_holding(1, "DISK3"), 3);   // through the device's other letter
    EXPECT_EQ(machine_medium_holding(0, "DISK2"), -1);  // on two media
    EXPECT_EQ(machine_medium_holding(0, "DISK4"), -1);
    EXPECT_EQ(machine_medium_holding(0, "NONE"), -1);
    // On folders this path leads from each disk to DISK1 of the first. A marker is a name in the
    // medium's root, not a path.
    EXPECT_EQ(machine_medium_holding(0, "..\\D1\\DISK1"), -1);
    // Drive 4 is E:, which the description does not have.
    EXPECT_EQ(machine_medium_holding(4, "DISK1"), -1);
}

TEST(Media, AutoloadIsOnUnlessTheDescriptionSaysOff) {
    TempMachine m({"C"});
    EXPECT_TRUE(machine_autoload());
    m.load("[machine]\nautoload = OFF\n");
    EXPECT_FALSE(machine_autoload());
    // The setter overrides what the loaded description said.
    machine_set_autoload(true);
    EXPECT_TRUE(machine_autoload());
    std::string error = m.load_raw("[drives]\nC = C\n[machine]\nautoload = maybe\n");
    EXPECT_NE(error.find("line 4: autoload = maybe: on or off"), std::string::npos) << error;
}

// GoogleTest runs a TEST_P only once its suite is instantiated, so a new suite on OnBothBackends
// needs its own line here.
INSTANTIATE_ON_BOTH_BACKENDS(MediaOnBoth);
INSTANTIATE_ON_BOTH_BACKENDS(CriticalError);

}  // namespace
