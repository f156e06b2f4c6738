// kvkit disk: floppy images of a kit's disks and the kit builder's ls, get and put, every image
// checked by fsck.fat and read back with mtools.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fat_tools.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// Runs the built kvkit with "disk" put before the given arguments and waits for its result. TZ=UTC
// goes first in the environment so that the dates the tool prints and stores match the literal
// ones in the tests; a test adds its own variables, such as SOURCE_DATE_EPOCH, after it.
ProgramRun kvkit(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit", "disk"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> all_env{"TZ=UTC"};
    all_env.insert(all_env.end(), env.begin(), env.end());
    return run_program(argv, all_env);
}

// Takes a calendar date in UTC, months counted from 1, and sets both the access and the
// modification time of a file or folder. The struct counts years from 1900 and months from 0, so
// 1994, 3, 5 becomes 94, 2, 5.
void set_mtime(const std::string& path, int year, int month, int day, int hour, int minute) {
    struct tm tm = {};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    struct timespec times[2];
    // timegm reads the fields as UTC whatever zone the test runs in, which agrees with the TZ=UTC
    // given to the tool. mktime would shift the dates by the local zone.
    times[0].tv_sec = times[1].tv_sec = timegm(&tm);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Makes repeatable contents: byte i is (i * 13 + seed) modulo 256, so seed 1 starts 1, 14, 27. Two
// seeds that differ modulo 256 differ at every position, so old and new versions of a file can
// never be taken for each other, not even in part.
std::string bytes_of(size_t n, int seed) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + seed) & 0xFF);
    return s;
}

// The source folder that most tests copy from: a small marker file, a 70000-byte program and a
// file one folder down. The machine is declared before dir because the constructor builds dir from
// its root. The tests rely on the exact sizes, dates and attributes set here.
struct KitFolder {
    TempMachine m{{"D"}};
    std::string dir;
    KitFolder() {
        dir = m.root() + "/disk1";
        write_host_file(dir + "/DISK1", "KV client disk 1\r\n");
        write_host_file(dir + "/INSTALL.EXE", bytes_of(70000, 1));
        write_host_file(dir + "/KVCLIENT/NET.CF_", bytes_of(3000, 2));
        set_mtime(dir + "/INSTALL.EXE", 1994, 3, 5, 9, 5);
        // The attribute value is text, four characters without a terminator. 0x23 is read-only
        // (0x01), hidden (0x02) and archive (0x20), which mattrib shows as AHR and the tool's ls
        // as RH-A. The read-only bit also matters later, where a put over a copy of this file has
        // to be refused.
        setxattr((dir + "/DISK1").c_str(), "user.DOSATTRIB", "0x23", 4, 0);
    }
};

TEST(KvkitDisk, BuildsAFloppyTheSystemsToolsRead) {
    KitFolder k;
    std::string image = k.m.root() + "/disk1.img";
    // Each size builds to the same image path, so the second and third builds also replace an
    // existing image. The ls checks after the loop read the last one, 2880 KiB.
    for (int size : {360, 1440, 2880}) {
        ProgramRun r = kvkit({"build", k.dir, "-o", image, "--size", std::to_string(size)});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // The image is the whole disk, not just the used part: 360 gives 360 * 1024 = 368640 bytes
        // although the kit takes only about 73000.
        EXPECT_EQ(fs::file_size(image), static_cast<uintmax_t>(size) * 1024);
        ToolRun fsck = fsck_check(image);
        EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
        EXPECT_EQ(mtools_read(image, "/INSTALL.EXE"), bytes_of(70000, 1));
        EXPECT_EQ(mtools_read(image, "/KVCLIENT/NET.CF_"), bytes_of(3000, 2));
        // mdir pads the hour with a blank, so 09:05 appears as " 9:05"; the tool's own ls, checked
        // below, prints the leading zero and the seconds.
        EXPECT_NE(mdir_line(image, "/", "INSTALL.EXE").find("1994-03-05   9:05"), std::string::npos)
            << mdir_line(image, "/", "INSTALL.EXE");
        EXPECT_EQ(mattrib_letters(image, "/DISK1"), "AHR");
    }
    ProgramRun ls = kvkit({"ls", image});
    EXPECT_EQ(ls.exit_code, 0) << ls.err;
    EXPECT_NE(ls.out.find("1994-03-05 09:05:00 ---A      70000 INSTALL.EXE"), std::string::npos)
        << ls.out;
    // 18 is the length of the marker text: 16 characters and the CR LF.
    EXPECT_NE(ls.out.find("RH-A         18 DISK1"), std::string::npos) << ls.out;
    EXPECT_NE(ls.out.find("<DIR> KVCLIENT"), std::string::npos) << ls.out;
    // The folder is asked for in lower case while the image holds KVCLIENT, so the lookup must
    // ignore case as DOS does.
    ProgramRun sub = kvkit({"ls", image, "/kvclient"});
    EXPECT_NE(sub.out.find("3000 NET.CF_"), std::string::npos) << sub.out;
}

// The same folder makes the same image, byte for byte, whenever it is built: folders are dated
// by their newest file (or, empty, by their own date), not by the clock. The two clocks are a
// second apart across the two seconds that a DOS time counts as one.
TEST(KvkitDisk, TheSameFolderMakesTheSameBytes) {
    KitFolder k;
    // This is the newest file below KVCLIENT, so its date is the one the folder must carry in the
    // image.
    set_mtime(k.dir + "/KVCLIENT/NET.CF_", 1995, 6, 7, 10, 11);
    fs::create_directories(k.dir + "/KVCLIENT/EMPTY");
    set_mtime(k.dir + "/KVCLIENT/EMPTY", 1993, 1, 2, 3, 4);
    // Set last, because creating EMPTY inside KVCLIENT changes the host folder's own time. The
    // 2001 date is a decoy: it is newer than every date set inside the folder and must not show up
    // in the image.
    set_mtime(k.dir + "/KVCLIENT", 2001, 1, 1, 0, 0);
    std::string first = k.m.root() + "/first.img", second = k.m.root() + "/second.img";
    // The two clocks are 22:13:21 and 22:13:22 on 2023-11-14. DOS keeps seconds halved, so they
    // would be stored as 10 and 11, and a clock time that slipped into either image would make the
    // bytes differ.
    ProgramRun r = kvkit({"build", k.dir, "-o", first}, {"SOURCE_DATE_EPOCH=1700000001"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    r = kvkit({"build", k.dir, "-o", second}, {"SOURCE_DATE_EPOCH=1700000002"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Compared inside EXPECT_TRUE so that a difference does not print two whole disk images.
    EXPECT_TRUE(read_host_file(first) == read_host_file(second));
    EXPECT_EQ(fsck_check(first).exit_code, 0) << fsck_check(first).out;
    EXPECT_NE(mdir_line(first, "/", "KVCLIENT").find("1995-06-07  10:11"), std::string::npos)
        << mdir_line(first, "/", "KVCLIENT");
    EXPECT_NE(mdir_line(first, "/KVCLIENT", "EMPTY").find("1993-01-02   3:04"), std::string::npos)
        << mdir_line(first, "/KVCLIENT", "EMPTY");
    // Its "." and ".." as a new folder has them.
    std::string inside = mtools({"mdir", "-a", "-i", first, "::/KVCLIENT/EMPTY"}).out;
    size_t dots = 0;
    // Counts the folder lines with EMPTY's date. Stepping one past each match keeps find from
    // returning the same one again. Both dot entries must carry EMPTY's own 1993 date, even "..",
    // which stands for the parent dated 1995.
    for (size_t at = 0; (at = inside.find("<DIR>     1993-01-02   3:04", at)) != std::string::npos;
         ++at)
        ++dots;
    EXPECT_EQ(dots, 2u) << inside;
    // The clock still dates what the tool itself makes new: a folder that a put makes for a
    // tree without files.
    std::string hd = k.m.root() + "/hd.img";
    make_fat_image(hd, 2000, 12);
    // The tree holds a folder but no file, so there is no file date to take for BARE and the given
    // clock must supply it.
    fs::create_directories(k.m.root() + "/bare/SUB");
    r = kvkit({"put", hd, k.m.root() + "/bare", "/BARE"}, {"SOURCE_DATE_EPOCH=1700000001"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(mdir_line(hd, "/", "BARE").find("2023-11-14  22:13"), std::string::npos)
        << mdir_line(hd, "/", "BARE");
    EXPECT_EQ(fsck_check(hd).exit_code, 0) << fsck_check(hd).out;
}

// Exit code 1 stands for a build that is refused, 2 for a command line that is incomplete. After a
// refusal neither the image nor its .part file may exist.
TEST(KvkitDisk, RefusesWhatDoesNotFitAndLongNamesBeforeWriting) {
    KitFolder k;
    std::string image = k.m.root() + "/disk1.img";
    // 400000 bytes alone exceed the 368640 of a 360 KiB disk. With the rest of the kit it comes to
    // about 473000, which 720 KiB (737280 bytes) can hold, so the hint lists each larger size from
    // 720 up.
    write_host_file(k.dir + "/BIG.BIN", std::string(400000, 'b'));
    ProgramRun r = kvkit({"build", k.dir, "-o", image, "--size", "360"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("does not fit on a 360 KiB disk"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("it fits with --size 720, 1200, 1440, 2880"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(image));
    EXPECT_FALSE(fs::exists(image + ".part"));
    // The large file has to go first, or the next build could be refused for its size and not for
    // the long name.
    fs::remove(k.dir + "/BIG.BIN");
    write_host_file(k.dir + "/Read Me First.txt", "x");
    r = kvkit({"build", k.dir, "-o", image});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("Read Me First.txt"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(image));
    EXPECT_EQ(kvkit({"build", k.dir, "-o", image, "--size", "1000"}).exit_code, 1);
    EXPECT_EQ(kvkit({"build", k.dir}).exit_code, 2);
}

TEST(KvkitDisk, PutAndGetOnAHardDiskImage) {
    KitFolder k;
    std::string image = k.m.root() + "/hd.img";
    make_fat_image(image, 20000, 16);
    // KVCLIENT is made beforehand with mtools, so the first put finds an existing folder and must
    // place INSTALL.EXE inside it under its own name.
    ASSERT_EQ(mtools({"mmd", "-i", image, "::KVCLIENT"}).exit_code, 0);
    ProgramRun r = kvkit({"put", image, k.dir + "/INSTALL.EXE", "/KVCLIENT"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // KIT does not exist yet and has no leading slash: the path counts from the root, and the new
    // name becomes the copy itself, not a folder around disk1.
    r = kvkit({"put", image, k.dir, "KIT"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The copy gets a new name but keeps the source's attributes, read-only among them. The
    // refused put that follows depends on that.
    r = kvkit({"put", image, k.dir + "/DISK1", "/KVCLIENT/MARKER.TXT"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    ToolRun fsck = fsck_check(image);
    EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
    EXPECT_EQ(mtools_read(image, "/KVCLIENT/INSTALL.EXE"), bytes_of(70000, 1));
    EXPECT_EQ(mtools_read(image, "/KIT/KVCLIENT/NET.CF_"), bytes_of(3000, 2));
    EXPECT_EQ(mtools_read(image, "/KVCLIENT/MARKER.TXT"), "KV client disk 1\r\n");
    // A read-only file on the image stays as it is.
    r = kvkit({"put", image, k.dir + "/INSTALL.EXE", "/KVCLIENT/MARKER.TXT"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("hd.img:\\KVCLIENT\\MARKER.TXT: access denied"), std::string::npos)
        << r.err;
    std::string out = k.m.root() + "/out";
    fs::create_directories(out);
    // The path is given in lower case without a leading slash, yet the host file gets the name as
    // the image spells it, INSTALL.EXE, because the destination is a folder.
    r = kvkit({"get", image, "kit/install.exe", out});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_host_file(out + "/INSTALL.EXE"), bytes_of(70000, 1));
    struct stat st;
    ASSERT_EQ(stat((out + "/INSTALL.EXE").c_str(), &st), 0);
    struct tm tm;
    // The date must survive the way into the image and out again: the source was set to 1994, and
    // a file dated by the moment of the get would show the current year.
    gmtime_r(&st.st_mtime, &tm);
    EXPECT_EQ(tm.tm_year + 1900, 1994);
    r = kvkit({"get", image, "/NOSUCH.TXT", out});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("not found"), std::string::npos) << r.err;
    // A partition other than the first FAT one, named on the command line.
    std::string p1 = k.m.root() + "/p1", p2 = k.m.root() + "/p2", disk = k.m.root() + "/disk.img";
    make_fat_image(p1, 1440, 12);
    make_fat_image(p2, 1440, 12);
    make_partitioned_image(disk, {p1, p2});
    r = kvkit({"put", "--partition", "2", disk, k.dir + "/DISK1", "/ON2.TXT"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The tool counts partitions from 1 and partition_offset from 0, so partition 2 is index 1.
    // The "@@" suffix tells mtools at which byte of the disk image the file system starts.
    EXPECT_EQ(mtools_read(disk + "@@" + std::to_string(partition_offset(disk, 1)), "/ON2.TXT"),
              "KV client disk 1\r\n");
    // fsck_check works on a file that is one file system, so the partition's 1440 * 1024 bytes are
    // cut out of the disk and written over p2, which is no longer needed as a source.
    write_host_file(p2, read_host_file(disk).substr(static_cast<size_t>(partition_offset(disk, 1)),
                                                    1440 * 1024));
    EXPECT_EQ(fsck_check(p2).exit_code, 0) << fsck_check(p2).out;
    EXPECT_NE(kvkit({"ls", disk, "--partition", "2"}).out.find("ON2.TXT"), std::string::npos);
    // Without the option the first FAT partition is listed, and the file went to the second. The
    // calls around this one also give the option before and after the image name, and both orders
    // must work.
    EXPECT_EQ(kvkit({"ls", disk}).out.find("ON2.TXT"), std::string::npos);
    r = kvkit({"ls", "--partition", "3", disk});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("no FAT partition 3"), std::string::npos) << r.err;
    EXPECT_EQ(kvkit({"ls", "--partition", "x", disk}).exit_code, 1);
    // Full: the part that did not fit goes again.
    std::string small = k.m.root() + "/small.img";
    make_fat_image(small, 360, 12);
    write_host_file(k.m.root() + "/BIG.BIN", std::string(400000, 'b'));
    r = kvkit({"put", small, k.m.root() + "/BIG.BIN", "/"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
    // Starts as true so that the check passes only if mtools_read itself reports the file as
    // absent.
    bool there = true;
    mtools_read(small, "/BIG.BIN", &there);
    EXPECT_FALSE(there);
    // A clean result also shows that the clusters written before the disk ran full were given
    // back; otherwise fsck would report them as lost.
    EXPECT_EQ(fsck_check(small).exit_code, 0) << fsck_check(small).out;
}

// put over an older tree: every file takes its new bytes in one step of the image, the old
// clusters freed after (nothing lost, nothing left over); a new version that does not fit beside
// the old one leaves the old one as it was.
TEST(KvkitDisk, PutOverAnOlderTreeReplacesEachFileWhole) {
    TempMachine m{{"D"}};
    const std::string image = m.root() + "/hd.img", old_tree = m.root() + "/old/KIT",
                      new_tree = m.root() + "/new/KIT";
    // The new tree covers three cases: SETUP.EXE shrinks from 30000 to 12000 bytes, TOOL.EXE grows
    // from 5000 to 40000, and NEW.DLL has no older version.
    make_fat_image(image, 2048, 12);
    write_host_file(old_tree + "/SETUP.EXE", bytes_of(30000, 1));
    write_host_file(old_tree + "/BIN/TOOL.EXE", bytes_of(5000, 2));
    write_host_file(new_tree + "/SETUP.EXE", bytes_of(12000, 3));
    write_host_file(new_tree + "/BIN/TOOL.EXE", bytes_of(40000, 4));
    write_host_file(new_tree + "/BIN/NEW.DLL", bytes_of(700, 5));
    ASSERT_EQ(kvkit({"put", image, old_tree, "/KIT"}).exit_code, 0);
    // Both puts end at /KIT by different rules. The first names a folder that does not exist, so
    // the tree is copied under that name; this one names the root, which receives the tree under
    // its own last name, KIT, and merges it with what is there.
    ProgramRun r = kvkit({"put", image, new_tree, "/"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(mtools_read(image, "/KIT/SETUP.EXE"), bytes_of(12000, 3));
    EXPECT_EQ(mtools_read(image, "/KIT/BIN/TOOL.EXE"), bytes_of(40000, 4));
    EXPECT_EQ(mtools_read(image, "/KIT/BIN/NEW.DLL"), bytes_of(700, 5));
    ToolRun fsck = fsck_check(image);
    EXPECT_EQ(fsck.exit_code, 0) << fsck.out;

    const std::string small = m.root() + "/small.img";
    make_fat_image(small, 360, 12);
    // Either version fits alone on the 368640-byte disk, but both together need 450000. The old
    // clusters are freed only after the new file is in place, so the second put must fail and not
    // give up the old file to make room.
    write_host_file(m.root() + "/v1/BIG.BIN", std::string(200000, '1'));
    write_host_file(m.root() + "/v2/BIG.BIN", std::string(250000, '2'));
    ASSERT_EQ(kvkit({"put", small, m.root() + "/v1/BIG.BIN", "/"}).exit_code, 0);
    r = kvkit({"put", small, m.root() + "/v2/BIG.BIN", "/"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(
        r.err.find(
            "small.img:\\BIG.BIN: the disk is full (the new file must fit beside the old one, "
            "which stays as it was)"),
        std::string::npos)
        << r.err;
    EXPECT_TRUE(mtools_read(small, "/BIG.BIN") == std::string(200000, '1'));
    EXPECT_EQ(fsck_check(small).exit_code, 0) << fsck_check(small).out;
}

// The program itself killed from outside while it puts a tree over an older one, at moments
// spread over its run: every file is old or new, never empty or cut, and fsck finds at worst
// lost clusters.
TEST(KvkitDisk, AKilledPutLeavesEachFileOldOrNew) {
    TempMachine m{{"D"}};
    const std::string image = m.root() + "/hd.img", old_tree = m.root() + "/old/KIT",
                      new_tree = m.root() + "/new/KIT";
    make_fat_image(image, 2048, 12);
    std::vector<std::string> names;
    for (int i = 0; i < 24; ++i) {
        // Every third file goes to BIN, so the interrupted put works in two folders: F0.DAT,
        // F3.DAT and so on below BIN, the others directly in KIT.
        std::string name = (i % 3 ? "" : "BIN/") + std::string("F") + std::to_string(i) + ".DAT";
        names.push_back(name);
        // Old sizes rise and new ones fall with i: file 0 grows from 3000 to 20000 bytes, file 23
        // shrinks from 25931 to 5901. The two sizes are equal for no i, and the seeds 100 apart
        // make every byte differ, so a cut or mixed file matches neither version.
        write_host_file(old_tree + "/" + name, bytes_of(3000 + 997 * i, i));
        write_host_file(new_tree + "/" + name, bytes_of(20000 - 613 * i, 100 + i));
    }
    ASSERT_EQ(kvkit({"put", image, old_tree, "/KIT"}).exit_code, 0);
    // The image with only the old tree on it. Each round starts from these bytes, whatever the
    // round before left behind.
    const std::string saved = read_host_file(image);
    const std::string program = std::string(KV_BIN_DIR) + "/kvkit";
    // Starts the put without waiting and hands back its process id, which the kill needs. It runs
    // the program directly, with no shell between, so the signal reaches the program itself.
    auto start = [&] {
        pid_t pid = fork();
        if (pid == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            execl(program.c_str(), program.c_str(), "disk", "put", image.c_str(), new_tree.c_str(),
                  "/", nullptr);
            // Reached only if execl fails. _exit leaves without flushing the output buffers copied
            // from the test process, and the code 127 fails the check of the timed run.
            _exit(127);
        }
        return pid;
    };
    // One undisturbed run gives the length of a whole put, which bounds the random delays. It
    // leaves the new tree on the image, so the loop has to restore the old one first.
    auto began = std::chrono::steady_clock::now();
    int status = 0;
    waitpid(start(), &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const long took = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::steady_clock::now() - began)
                          .count();
    // The fixed seed repeats the generator's sequence, but the moments still scale with the
    // measured time and so differ from run to run.
    std::mt19937 random(30);
    std::uniform_int_distribution<long> delay(0, took);
    int cut_short = 0;
    for (int run = 0; run < 30; ++run) {
        write_host_file(image, saved);
        pid_t pid = start();
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        // If the put has already ended, its process id stays reserved until waitpid collects it,
        // so the signal cannot hit another process.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        // Counts only the runs that the signal ended. A put that finished first exits normally and
        // adds nothing, though its image is checked in the same way.
        cut_short += WIFSIGNALED(status);
        ToolRun fsck = fsck_check(image);
        EXPECT_TRUE(fsck_only_lost_clusters(fsck.out)) << "run " << run << ":\n" << fsck.out;
        for (size_t i = 0; i < names.size(); ++i) {
            std::string now = mtools_read(image, "/KIT/" + names[i]);
            EXPECT_TRUE(now == bytes_of(3000 + 997 * i, static_cast<int>(i)) ||
                        now == bytes_of(20000 - 613 * i, static_cast<int>(100 + i)))
                << "run " << run << ": " << names[i] << " holds " << now.size() << " bytes";
        }
        // Stops after the first bad round, so the report shows that round alone.
        if (HasFailure()) break;
    }
    std::printf("kvkit disk put killed at 30 moments: %d cut short\n", cut_short);
}

// get writes the host name it is given and keeps an existing host file unless --force; put
// follows cp -r; a folder that is not there, and an image that is no FAT disk, are said of the
// names the user gave.
TEST(KvkitDisk, HostNamesAsGivenCpRAndMissingFolders) {
    KitFolder k;
    std::string image = k.m.root() + "/hd.img";
    make_fat_image(image, 2000, 12);
    ASSERT_EQ(kvkit({"put", image, k.dir + "/DISK1", "/README.TXT"}).exit_code, 0);
    std::string dest = k.m.root() + "/dest";
    fs::create_directories(dest);
    bool there = true;
    // The destination does not exist, so it is taken as the new file's name, spelled as given. The
    // folder must then hold exactly one entry: neither a README.TXT nor a leftover working file.
    ProgramRun r = kvkit({"get", image, "/README.TXT", dest + "/readme-copy.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_host_file(dest + "/readme-copy.txt"), "KV client disk 1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 1);
    write_host_file(dest + "/readme-copy.txt", "mine");
    write_host_file(dest + "/README.TXT", "mine too");
    // The first destination names an existing file. The second is the folder, where the copy would
    // become README.TXT, which exists too; both must be refused with the contents kept.
    for (const std::string& to : {dest + "/readme-copy.txt", dest}) {
        r = kvkit({"get", image, "/README.TXT", to});
        EXPECT_EQ(r.exit_code, 1) << to;
        EXPECT_NE(r.err.find("exists; --force replaces it"), std::string::npos) << r.err;
    }
    EXPECT_EQ(read_host_file(dest + "/readme-copy.txt"), "mine");
    EXPECT_EQ(read_host_file(dest + "/README.TXT"), "mine too");
    r = kvkit({"get", "--force", image, "/README.TXT", dest + "/readme-copy.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_host_file(dest + "/readme-copy.txt"), "KV client disk 1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dest), fs::directory_iterator()), 2);

    // An existing folder receives the source folder under its name, an empty one too; a new
    // name is the copy itself; a second put into the same folder merges.
    fs::create_directories(k.m.root() + "/empty");
    for (const std::string& src : {k.dir, k.m.root() + "/empty"})
        ASSERT_EQ(kvkit({"put", image, src, "/"}).exit_code, 0) << src;
    // /DISK1 already holds KVCLIENT from the put just before, so this one must merge into it. A
    // wrong rule would nest a second KVCLIENT inside the first, which is checked below.
    ASSERT_EQ(kvkit({"put", image, k.dir + "/KVCLIENT", "/DISK1"}).exit_code, 0);
    ASSERT_EQ(kvkit({"put", image, k.dir, "/NEW"}).exit_code, 0);
    mtools_read(image, "/DISK1/KVCLIENT/KVCLIENT/NET.CF_", &there);
    EXPECT_FALSE(there);
    EXPECT_EQ(mtools_read(image, "/DISK1/KVCLIENT/NET.CF_"), bytes_of(3000, 2));
    EXPECT_EQ(mtools_read(image, "/NEW/KVCLIENT/NET.CF_"), bytes_of(3000, 2));
    EXPECT_NE(mdir_line(image, "/", "EMPTY"), "");
    // The kit went to the root as DISK1, so its contents must not be spread over the root itself.
    mtools_read(image, "/KVCLIENT/NET.CF_", &there);
    EXPECT_FALSE(there);
    EXPECT_EQ(fsck_check(image).exit_code, 0) << fsck_check(image).out;

    r = kvkit({"ls", image, "/NOPE"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kvkit disk: " + image + ":\\NOPE: no such folder\n");
    write_host_file(k.m.root() + "/junk.img", std::string(4096, 'x'));
    // The image is the last argument in both cases, so args.back() is the name that the message
    // has to repeat. The first file has no FAT structure at all; the second is a good image
    // without a partition 2.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ls", k.m.root() + "/junk.img"},
          {"ls", "--partition", "2", image}}) {
        r = kvkit(args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.err.find("line "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(args.back()), std::string::npos) << r.err;
    }
}

}  // namespace
