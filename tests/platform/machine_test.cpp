// The machine description: keys, errors, media, drive kinds and the system services it sets.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fat_tools.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace {

TEST(Description, EveryMachineKey) {
    // The second argument is appended to the drives as description text. Its values mix upper and
    // lower case, so the checks below also show which are folded and which are kept.
    TempMachine m(
        {"A:removable", "C", "N:network", "S:subst", "J:joined"},
        "[environment]\nPATH = C:\\DOS;C:\\WINDOWS ; a comment\nTemp = C:\\TEMP\n"
        "[machine]\ncurrent = C:\\DOS\nprogram = a:\\install.exe\nboot = A\nmemory = 380K\n"
        "country = 49\nlink_support = C:\\KVCLIENT\\KVLINK.COM\nmachine_type = ws_386\n"
        "dos_version = 5.0\nclock = 1994-03-05 09:05:00\n");
    // The semicolon between the two folders belongs to the value; the one after a blank starts a
    // comment, which is cut off together with that blank.
    EXPECT_STREQ(dos_getenv("PATH"), "C:\\DOS;C:\\WINDOWS");
    // Names as written, matched exactly, as DOS matches them.
    EXPECT_STREQ(dos_getenv("Temp"), "C:\\TEMP");
    EXPECT_EQ(dos_getenv("TEMP"), nullptr);
    EXPECT_EQ(dos_getenv("path"), nullptr);
    // Counted from A as 0, so 2 is C.
    EXPECT_EQ(dos_get_current_drive(), 2);
    char cur[DOS_MAX_PATH];
    // Drive 0 stands for the current drive here. The answer has neither the drive letter nor the
    // leading backslash.
    dos_get_current_dir(0, cur, sizeof cur);
    EXPECT_STREQ(cur, "DOS");
    EXPECT_STREQ(dos_program_path(), "A:\\INSTALL.EXE");
    // Counted from A as 1, unlike the current drive above.
    EXPECT_EQ(dos_boot_drive(), 1);
    // A paragraph is 16 bytes, so one KiB is 64 of them and 380K gives 24320.
    EXPECT_EQ(dos_memory_paragraphs(), 380u * 64);
    EXPECT_EQ(dos_country_code(), 49);
    EXPECT_STREQ(dos_link_support_path(), "C:\\KVCLIENT\\KVLINK.COM");
    EXPECT_STREQ(dos_machine_type(), "WS_386");
    EXPECT_EQ(dos_version_major(), 5);
    EXPECT_EQ(dos_version_minor(), 0);
    DosDateTime t = dos_get_date_time();
    EXPECT_EQ(t.year, 1994);
    EXPECT_EQ(t.month, 3);
    EXPECT_EQ(t.day, 5);
    // The clock value has no weekday; it is worked out from the date, with Sunday as 0.
    EXPECT_EQ(t.weekday, 6);  // a Saturday
    EXPECT_TRUE(machine_is_described());
}

TEST(Description, DefaultsWithoutMachineKeys) {
    TempMachine m({"D"});
    // The first described drive becomes current: D, counted from 0.
    EXPECT_EQ(dos_get_current_drive(), 3);
    EXPECT_STREQ(dos_program_path(), "D:\\TEST.EXE");
    // The same number as the current drive but another letter: this one counts from 1, so the
    // default is C, although the machine has just D.
    EXPECT_EQ(dos_boot_drive(), 3);
    // 600 KiB, or 38400 paragraphs, when no memory key is given.
    EXPECT_EQ(dos_memory_paragraphs(), 600u * 64);
    EXPECT_EQ(dos_country_code(), 1);
    EXPECT_EQ(dos_version_major(), 6);
    EXPECT_EQ(dos_version_minor(), 22);
    EXPECT_STREQ(dos_link_support_path(), "");
}

TEST(Description, BadDescriptionsSayWhatAndWhere) {
    TempMachine m;
    struct Case {
        const char* text;
        // A part of the message, compared with find; entries without a line number check the
        // wording alone.
        const char* expected;
    } cases[] = {
        {"[drives]\nC = missing-folder\n", "line 2: drive C: folder"},
        {"[drives]\nC = C, floppy\n", "line 2: drive C: has an unknown option floppy"},
        {"[drives]\nCC = C\n", "line 2: drive name CC is not a letter"},
        {"[disks]\n", "line 1: unknown section [disks]"},
        {"PATH = X\n", "line 1: expected KEY = VALUE"},
        {"[drives]\nC = C\n[machine]\nclock = yesterday\n", "line 4: clock = yesterday"},
        {"[drives]\nC = C\n[machine]\nmemory = lots\n", "line 4: memory = lots"},
        {"[drives]\nC = C\n[machine]\ncolour = blue\n", "line 4: unknown key colour"},
        {"[drives]\nC = C\n[machine]\ncurrent = D:\\\n",
         "line 4: current = D:\\: the drive D: is not in [drives]"},
        {"[drives]\nC = C | C\n", "only a removable drive has several media"},
        {"[drives]\nC = LOOP\n", "LOOP is a symbolic link that leads round in a loop"},
        {"[drives]\nC = DANGLING\n",
         "DANGLING is a symbolic link to something that does not exist"},
    };
    // LOOP leads to itself and DANGLING to a name that does not exist. Both must be in the root
    // before the loads, since folder names in the texts are looked up from there.
    ASSERT_EQ(symlink("LOOP", (m.root() + "/LOOP").c_str()), 0);
    ASSERT_EQ(symlink("nowhere", (m.root() + "/DANGLING").c_str()), 0);
    for (const Case& c : cases) {
        std::string error = m.load_raw(c.text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

// Every value of every key is checked; a bad one is refused with its line and what is allowed.
TEST(Description, EveryValueIsChecked) {
    TempMachine m({"C"});
    // D1 must exist, so that the lines naming C/D1 fail for their bad option and not for a missing
    // folder.
    m.mkdir("C:\\D1");
    struct Case {
        const char* text;  // after "[drives]\nC = C\n"
        const char* expected;
    } cases[] = {
        {"D = C/D1, free=abc\n",
         "line 3: drive D: free=abc: free= takes a whole number of KiB from 0 to 2147483647"},
        {"D = C/D1, free=-5\n", "line 3: drive D: free=-5: free= takes"},
        {"D = C/D1, free=99999999999\n", "line 3: drive D: free=99999999999: free= takes"},
        {"D = C/D1, free=\n", "free= takes"},
        {"D = C/D1, removable, network\n", "line 3: drive D: has two kinds"},
        {"D = C/D1,\n", "line 3: drive D: has an empty option (allowed: fixed, removable"},
        {"D = same=DD\n", "same= takes a drive letter"},
        {"D = same=D\n", "line 3: drive D: same=D: a drive cannot be another letter of itself"},
        {"A = same=B\nB = same=A\n",
         "line 3: drive A: same=B: names a drive that is itself another letter"},
        {"A = same=B\nB = same=C\n",
         "line 3: drive A: same=B: names a drive that is itself another letter"},
        {"D = same=E\n", "line 3: drive D: same=E: names a drive that is not in [drives]"},
        {"D = C/D1, same=C\n", "line 3: drive D: with same= has no folder of its own"},
        {"C = C/D1\n", "line 3: drive C: is described twice (first on line 2)"},
        {"[environment]\nPATH = C:\\\nPATH = D:\\\n",
         "line 5: PATH is set twice (first on line 4)"},
        {"[environment]\n= x\n", "line 4: a variable without a name"},
        {"[machine]\ncountry = 1\nCountry = 2\n", "line 5: country is set twice (first on line 4)"},
        {"[machine]\ncountry = xx\n",
         "line 4: country = xx: a country code is a whole number from 1 to 999"},
        {"[machine]\ncountry = 0\n", "line 4: country = 0: a country code"},
        {"[machine]\ncountry = 1000\n", "line 4: country = 1000: a country code"},
        {"[machine]\nboot = CD\n", "line 4: boot = CD: not a drive letter (A to Z)"},
        {"[machine]\ndos_version = 6\n",
         "line 4: dos_version = 6: a DOS version is MAJOR.MINOR, from 2.0 to 9.99"},
        {"[machine]\ndos_version = 6.22x\n", "dos_version = 6.22x: a DOS version"},
        {"[machine]\ndos_version = 1.25\n", "dos_version = 1.25: a DOS version"},
        {"[machine]\nmachine_type = ../X\n",
         "line 4: machine_type = ../X: a machine-type name is up to 15"},
        {"[machine]\nprogram = INSTALL.EXE\n",
         "line 4: program = INSTALL.EXE: not a DOS file with its drive"},
        {"[machine]\nprogram = Q:\\INSTALL.EXE\n",
         "line 4: program = Q:\\INSTALL.EXE: the drive Q: is not in [drives]"},
        {"[machine]\nprogram = C:\\\n", "line 4: program = C:\\: not a DOS file name"},
        {"[machine]\nlink_support = KVLINK.COM\n",
         "line 4: link_support = KVLINK.COM: not a DOS file"},
        {"[machine]\ncurrent = DOS\n", "line 4: current = DOS: not a DOS folder with its drive"},
        {"[machine]\nclock = 1994-02-31 09:00:00\n",
         "line 4: clock = 1994-02-31 09:00:00: not a date and time"},
        {"[machine]\nclock = 1993-02-29 09:00:00\n", "clock = 1993-02-29 09:00:00: not a date"},
        {"[machine]\nclock = 1994-03-05 24:00:00\n", "not a date and time"},
        {"[machine]\nclock = 1994-03-05 09:05:00 tomorrow\n", "not a date and time"},
        {"[machine]\nclock = 1979-12-31 23:59:59\n", "between 1980 and 2107"},
        {"[machine]\ncolour = blue\n",
         "line 4: unknown key colour in [machine] (known: current, program"},
        {"[drivers]\n",
         "line 3: unknown section [drivers] (known: [drives], [environment], [machine])"},
        {"[machine]\ncountry = 1@\n", "line 4: a NUL byte"},  // @ stands for the NUL
    };
    for (const Case& c : cases) {
        std::string text = std::string("[drives]\nC = C\n") + c.text;
        // The NUL goes in after the text has become a std::string; inside the C string of the
        // table it would cut the text short.
        if (text.find('@') != std::string::npos) text[text.find('@')] = '\0';
        std::string error = m.load_raw(text);
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
    // Good values of the same keys.
    ASSERT_EQ(
        m.load_raw(
            "[drives]\nC = C\nD = C/D1, free=0\nE = C/D1, free=2147483647, network\n"
            "[machine]\ncountry = 7\ndos_version = 3.3\nboot = d:\nclock = 2000-02-29 23:59:59\n"
            "program = c:\\kit\\..\\setup.exe\nlink_support =\n"),
        "");
    EXPECT_EQ(dos_country_code(), 7);
    EXPECT_EQ(dos_version_minor(), 30);  // DOS counts 3.3 as 3.30
    // The value was "d:", so a small letter and a colon are accepted; D is 4 when counted from 1.
    EXPECT_EQ(dos_boot_drive(), 4);
    // The path is folded by its text: KIT and the .. after it cancel out and the rest is put in
    // capitals. The test makes no KIT folder.
    EXPECT_STREQ(dos_program_path(), "C:\\SETUP.EXE");
    DosDiskFree f;
    ASSERT_EQ(dos_disk_free(4, &f), 0);
    // Drive 4 is D, given free=0. Zero is a real limit, a full disk, and must not be taken for a
    // missing option.
    EXPECT_EQ(f.free_clusters, 0u);
}

// A file that is no description is refused before it is read: a folder, a device, a huge file.
TEST(Description, AFileThatIsNoDescriptionIsRefused) {
    TempMachine m({"C"});
    std::string big = m.root() + "/big.ini";
    // The first two lines would load by themselves, so the size alone is the reason to refuse. The
    // padding by itself is already one byte over 1 MiB.
    write_host_file(big, "[drives]\nC = C\n" + std::string((1 << 20) + 1, ';'));
    std::string fifo = m.root() + "/fifo.ini";
    // An ordinary open of a FIFO for reading waits until someone writes, and /dev/zero has no end.
    // Looking at the file type first keeps this test from hanging on either.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        const char* expected;
    } cases[] = {
        {m.root(), "is a folder, not a machine description file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"},
        {big, "is larger than 1 MiB"},
        {m.root() + "/missing.ini", "cannot read the machine description"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(machine_load_file(c.path, "TEST.EXE", &error), 1) << c.path;
        // The message must name the path too, so the user can see which file was meant.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << " gave: " << error;
    }
    // The machine that was loaded before stays.
    EXPECT_TRUE(machine_is_described());
    // Still C from the first load: a refused file must leave the drives in use as they were.
    EXPECT_EQ(dos_get_current_drive(), 2);
}

// The memory check is tested at exactly 5F00h paragraphs and one less: sizes in KiB or paragraphs.
TEST(Description, MemoryInKibOrParagraphs) {
    TempMachine m;
    struct Case {
        const char* value;
        // Zero can serve as the mark for refusal because a memory of 0 is itself a refused value.
        unsigned paragraphs;  // 0: refused
    } cases[] = {
        {"24319p", 24319},
        {"24320P", 0x5F00},
        {"380K", 380 * 64},
        {"600", 600 * 64},
        {"640 KB", 0xA000},
        {"40960p", 0xA000},
        {"641K", 0},
        {"40961p", 0},
        {"0", 0},
        {"-5K", 0},
        {"12q", 0},
        {"p", 0},
        {"99999999999999999999999K", 0},
    };
    // A bare number or K counts KiB, p counts paragraphs, in either case of the letter. The top is
    // 640 KiB, which is 40960 paragraphs or 0xA000; 641K and 40961p are just past it. The long row
    // of nines must be refused, not wrapped into range.
    for (const Case& c : cases) {
        std::string error =
            m.load_raw(std::string("[drives]\nC = C\n[machine]\nmemory = ") + c.value + "\n");
        if (c.paragraphs) {
            EXPECT_EQ(error, "") << c.value;
            EXPECT_EQ(dos_memory_paragraphs(), c.paragraphs) << c.value;
        } else {
            EXPECT_NE(error.find("line 4: memory = "), std::string::npos)
                << c.value << " gave: " << error;
            // A refusal also shows an example of the paragraph form, so the user learns that sizes
            // finer than a KiB can be given.
            EXPECT_NE(error.find("(24319p)"), std::string::npos) << error;
        }
    }
}

// Fixture for the cases that run once on host folders and once on disk images; GetParam picks the
// kind and on_image tells which one is in use.
class Drives : public OnBothBackends {};

TEST_P(Drives, ARemovableDriveChangesItsInsertedMedium) {
    TempMachine m({"C"}, "", GetParam());
    std::string d1 = "C/D1", d2 = "C/D2";
    if (m.on_image()) {
        d1 = "D1.img";
        d2 = "D2.img";
        m.add_floppy(d1);
        m.add_floppy(d2);
        // Images cannot be filled through a folder of C, so they are first loaded as A: and B: of
        // a passing description, written to, and then both put behind A: below.
        ASSERT_EQ(m.load_raw("[drives]\nA = D1.img\nB = D2.img\n"), "");
        m.write("A:\\DISK1", "1");
        m.write("B:\\DISK2", "2");
    } else {
        m.write("C:\\D1\\DISK1", "1");
        m.write("C:\\D2\\DISK2", "2");
    }
    // The bar separates the media of one drive, and the first one listed is inserted at the start.
    // medium("C") gives the text that names the C drive's medium on either backend.
    ASSERT_EQ(m.load_raw("[drives]\nA = " + d1 + " | " + d2 + ", removable\nC = " + m.medium("C") +
                         "\n[machine]\ncurrent = A:\\\n"),
              "");
    EXPECT_EQ(machine_medium_count(0), 2);
    EXPECT_EQ(machine_inserted_medium(0), 0);
    DosFind f;
    EXPECT_EQ(dos_find_first("A:\\DISK1", 0, &f), 0);
    EXPECT_EQ(machine_insert_medium(0, 1), 0);
    // The search after the change must see the new disk; an answer kept from the search before it
    // would still find DISK1.
    EXPECT_EQ(dos_find_first("A:\\DISK1", 0, &f), DOS_ENOFILE);
    EXPECT_EQ(dos_find_first("A:\\DISK2", 0, &f), 0);
    // Two media are numbered 0 and 1, so 2 is out of range and gives 1 for failure.
    EXPECT_EQ(machine_insert_medium(0, 2), 1);
    // A drive with one medium accepts its number 0, even when it is not removable.
    EXPECT_EQ(machine_insert_medium(2, 0), 0);
}

TEST_P(Drives, KindsAndIoctlAnswers) {
    TempMachine m({"A:removable", "C", "N:network", "S:subst", "J:joined"}, "", GetParam());
    // Flags count drives from 0 while the ioctl calls below count from 1, so B is 1 in the first
    // and 2 in the second. An ordinary drive has the physical flag and nothing else.
    EXPECT_EQ(dos_drive_flags(0), DOS_CDS_PHYSICAL);
    EXPECT_EQ(dos_drive_flags(2), DOS_CDS_PHYSICAL);
    EXPECT_TRUE(dos_drive_flags('N' - 'A') & DOS_CDS_NETWORK);
    EXPECT_TRUE(dos_drive_flags('S' - 'A') & DOS_CDS_SUBST);
    EXPECT_TRUE(dos_drive_flags('J' - 'A') & DOS_CDS_JOINED);
    // B is not described and has no flags at all.
    EXPECT_EQ(dos_drive_flags(1), 0u);
    // A value no call should give, so that a call which succeeds without writing its answer is
    // noticed.
    int answer = -1;
    ASSERT_EQ(dos_ioctl_removable(1, &answer), 0);
    // The sense is the reverse of the name: 0 is removable, 1 is fixed.
    EXPECT_EQ(answer, 0);
    ASSERT_EQ(dos_ioctl_removable(3, &answer), 0);
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(dos_ioctl_removable(2, &answer), DOS_EDRIVE);
    // A network drive exists, so the error is an invalid function and not the invalid drive that B
    // gets above.
    EXPECT_EQ(dos_ioctl_removable('N' - 'A' + 1, &answer), DOS_EINVAL_FUNCTION);
    ASSERT_EQ(dos_ioctl_logical_map(3, &answer), 0);
    // 0 means the device has one letter and there is nothing to map.
    EXPECT_EQ(answer, 0);
}

// One floppy drive known as A: and B:: the logical map tells which letter it was last used as.
TEST_P(Drives, OneDeviceUnderTwoLetters) {
    TempMachine m({"A:removable", "B:same=A", "C"}, "", GetParam());
    int answer = -1;
    ASSERT_EQ(dos_ioctl_logical_map(1, &answer), 0);
    EXPECT_EQ(answer, 1);
    m.write("A:\\F.TXT", "f");
    DosFind f;
    EXPECT_EQ(dos_find_first("B:\\F.TXT", 0, &f), 0);  // the same medium
    // The question is still put to A, but the search through B: made B the last letter used, so
    // the answer changes from 1 to 2.
    ASSERT_EQ(dos_ioctl_logical_map(1, &answer), 0);
    EXPECT_EQ(answer, 2);
    ASSERT_EQ(dos_ioctl_removable(2, &answer), 0);
    EXPECT_EQ(answer, 0);
}

// Large host disks confuse installers of the time: free space is what a DOS would report. An
// image reports its own free space, as mtools counts it; free= can only lower it.
TEST_P(Drives, FreeSpaceClampedAsDosReportsIt) {
    TempMachine m({"C", "D:free=20000", "E:free=100"}, "", GetParam());
    DosDiskFree f;
    // Holds f by reference and so works out the latest report at each call. The first factor is
    // widened because the product can pass 32 bits.
    auto bytes = [&f] {
        return uint64_t(f.free_clusters) * f.sectors_per_cluster * f.bytes_per_sector;
    };
    ASSERT_EQ(dos_disk_free(3, &f), 0);
    // The report stops at 2 GiB, however much the host disk has free.
    EXPECT_LE(bytes(), 2147483648ull);
    EXPECT_GT(f.free_clusters, 0);
    EXPECT_LE(f.free_clusters, f.total_clusters);
    if (m.on_image()) {
        // Counts too large for DOS's report come in larger clusters, rounded down.
        auto reported = [&f](unsigned long long free) {
            unsigned long long cluster = uint64_t(f.sectors_per_cluster) * f.bytes_per_sector;
            return free / cluster * cluster;
        };
        EXPECT_EQ(bytes(), reported(mtools_free_bytes(m.image("C"))));
        m.write("C:\\F.BIN", std::string(5000, 'f'));
        ASSERT_EQ(dos_disk_free(3, &f), 0);
        // Compared again after a write, so a free count remembered from before the new file would
        // show up here.
        EXPECT_EQ(bytes(), reported(mtools_free_bytes(m.image("C"))));
    }
    ASSERT_EQ(dos_disk_free(4, &f), 0);
    if (m.on_image())
        EXPECT_EQ(bytes(), std::min(20000ull * 1024, mtools_free_bytes(m.image("D"))));
    else
        EXPECT_EQ(bytes(), 20000ull * 1024);
    ASSERT_EQ(dos_disk_free(5, &f), 0);
    // The limit must come out exactly, so the reported cluster size has to divide 102400 bytes.
    EXPECT_EQ(bytes(), 100ull * 1024);
    EXPECT_EQ(dos_disk_free(2, &f), DOS_EDRIVE);
}

// Supplies the parameter values; without it the TEST_P bodies above would not run.
INSTANTIATE_ON_BOTH_BACKENDS(Drives);

TEST(Environment, PutenvSetsAndRemoves) {
    TempMachine m;
    EXPECT_EQ(dos_getenv("KVLANGUAGE"), nullptr);
    dos_putenv("KVLANGUAGE=ENGLISH");
    EXPECT_STREQ(dos_getenv("KVLANGUAGE"), "ENGLISH");
    dos_putenv("KVLANGUAGE=GERMAN");
    EXPECT_STREQ(dos_getenv("KVLANGUAGE"), "GERMAN");
    EXPECT_EQ(dos_getenv("kvlanguage"), nullptr);
    // An empty value removes the variable, as SET NAME= does in DOS; the lookup then gives null,
    // not an empty string.
    dos_putenv("KVLANGUAGE=");
    EXPECT_EQ(dos_getenv("KVLANGUAGE"), nullptr);
}

TEST(Environment, HostVariablesADosUserSetsPassInUnlessTheFileSetsThem) {
    // Put into the host environment before the machine is built, so that loading it can pick them
    // up.
    setenv("KVLANGUAGE", "FRENCH", 1);
    setenv("windir", "C:\\WINDOWS", 1);
    {
        TempMachine m({"C"}, "[environment]\nKVLANGUAGE = GERMAN\n");
        // Both the host and the file set this one, and the file wins; windir, which the file
        // leaves out, comes from the host.
        EXPECT_STREQ(dos_getenv("KVLANGUAGE"), "GERMAN");
        EXPECT_STREQ(dos_getenv("windir"), "C:\\WINDOWS");
        EXPECT_EQ(dos_getenv("HOME"), nullptr);  // the host's environment is not DOS's
    }
    // The environment belongs to the whole process. Left set, KVLANGUAGE could reach a later
    // machine and break the test above that expects it to be missing at first.
    unsetenv("KVLANGUAGE");
    unsetenv("windir");
}

TEST(Clock, StopsAndAdvancesForTests) {
    TempMachine m;
    DosDateTime start;
    start.year = 1999;
    start.month = 12;
    start.day = 31;
    start.hour = 23;
    start.minute = 59;
    start.second = 59;
    dos_clock_stop_at(start);
    // Counted in hundredths: 1.5 seconds after 23:59:59.00 is 00:00:00.50, which carries through
    // minute, hour, day, month and year at once.
    dos_clock_advance(150);
    DosDateTime t = dos_get_date_time();
    EXPECT_EQ(t.year, 2000);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.second, 0);
    EXPECT_EQ(t.hundredths, 50);
    EXPECT_EQ(t.weekday, 6);
    // The counter gives the hundredths advanced since the stop, not the time of day.
    EXPECT_EQ(dos_clock_hundredths(), 150u);
    EXPECT_EQ(dos_weekday(1980, 1, 1), 2);  // a Tuesday
    // The stopped clock is shared by the whole program, so it is set running again for the tests
    // that follow.
    dos_clock_run();
}

}  // namespace
