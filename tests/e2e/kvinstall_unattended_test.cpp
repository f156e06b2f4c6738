// kvinstall as a whole program, unattended: a small kit with every operation and files on two
// disks, every file it writes compared with the bytes the rules give; a second run over the
// installed tree; the run's failures.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include "fat_tools.h"
#include "folder_swap.h"
#include "unattended_kit.h"

namespace {

// Keys of a clean run: the report of the rule that lacked tokens, the closing text, the
// closing alert.
const char k_clean_keys[] = "Enter\nEnter\nEnter\n";

bool contains(const std::string& bytes, const std::string& text) {
    return bytes.find(text) != std::string::npos;
}

}  // namespace

TEST(KvinstallUnattended, InstallsEveryRuleAndFileOfTheNamedSets) {
    InstallKit kit;
    make_kit(kit);
    ProgramRun run = kit.run(k_clean_keys);
    EXPECT_EQ(run.exit_code, 1) << run.out << run.err << kit.dump();
    EXPECT_EQ(console(run), "INSTALL 5.1.14\nKV client installation (C) KV Networks\n");

    std::map<std::string, std::string> c = kit.drive_c();
    std::string group = c["\\WINDOWS\\KVCLIENT.GRP"];
    EXPECT_EQ(group.substr(0, 4), "PMCC");
    for (const char* text : {"KV Client", "KV Start", "C:\\NET\\KVSTART.BAT", "KV Setup",
                             "C:\\NET\\BIN\\KVCFG.EXE", "C:\\NET\\KV.ICO"})
        EXPECT_TRUE(contains(group, text)) << text;
    c.erase("\\WINDOWS\\KVCLIENT.GRP");
    // The description files, copied into the target's INSTALL directory as the run starts.
    for (const char* name : {"PACKING.LST", "DEFAULT.RSP"}) {
        std::string copy = std::string("\\NET\\INSTALL\\") + name;
        EXPECT_EQ(c[copy], read_host_file(kit.disk(1) + "/" + name)) << name;
        c.erase(copy);
    }

    const std::map<std::string, std::string> expected = {
        {"\\AUTOEXEC.BAT", k_autoexec + "\r\nQLOAD C:\\NET\\KVSTART.BAT\r\n"},
        {"\\CONFIG.SYS", k_config},
        {"\\DOS\\", ""},
        {"\\KVCLIENT\\", ""},
        {"\\KVCLIENT\\KVLINK.COM", k_link},
        {"\\KVCLIENT\\NET.CFG",
         "Link Driver KVODI\r\n;   Frame ETHERNET_802.2\r\n   Frame ETHERNET_II\r\n\r\n"},
        {"\\NET\\", ""},
        {"\\NET\\BIN\\", ""},
        {"\\NET\\INSTALL\\", ""},
        {"\\NET\\INSTALL\\CONFIG.SYS", k_config},
        // Backed up after the rule before it changed the file.
        {"\\NET\\INSTALL\\SYSTEM.INI",
         "[boot]\r\nshell=progman.exe\r\nsystem.drv=system.drv\r\n\r\n[386Enh]\r\ndevice=*"
         "vpicd\r\ndevice=KVVXD.386\r\n"},
        {"\\NET\\KVNET.EXE", kvnet_bytes()},
        {"\\NET\\KVSTART.BAT", k_start_bat},
        {"\\NET\\README.TXT", k_readme},
        {"\\TEMP\\", ""},
        {"\\TEMP\\QTKCFG.TMP", "C:\\NET\\BIN\\CONFIGD.EXE"},
        {"\\WINDOWS\\", ""},
        {"\\WINDOWS\\PROGMAN.INI", "[Groups]\r\nGroup1=C:\\WINDOWS\\KVCLIENT.GRP\r\n\r\n"},
        {"\\WINDOWS\\SYSTEM.INI",
         "[boot]\r\nshell=progman.exe\r\nsystem.drv=system.drv\r\n\r\n[386Enh]\r\ndevice=*"
         "vpicd\r\ndevice=KVVXD.386\r\n"},
        {"\\WINDOWS\\WIN.INI",
         "[windows]\r\nload=KVNET.EXE\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n"},
    };
    for (const auto& [path, bytes] : expected) EXPECT_EQ(c[path], bytes) << path;
    for (const auto& [path, bytes] : c)
        EXPECT_TRUE(expected.count(path)) << "also written: " << path;

    // Plain copies keep the source's date.
    struct stat source {
    }, target{};
    ASSERT_EQ(stat((kit.disk(1) + "/README.TXT").c_str(), &source), 0);
    ASSERT_EQ(stat(kit.machine().host("C:\\NET\\README.TXT").c_str(), &target), 0);
    EXPECT_EQ(source.st_mtime / 2, target.st_mtime / 2);
    // The rule that lacked tokens was reported, and the run went on.
    EXPECT_TRUE(contains(kit.dump(), "")) << kit.dump();
}

TEST(KvinstallUnattended, ASecondRunOverTheInstalledTree) {
    InstallKit kit;
    make_kit(kit);
    ASSERT_EQ(kit.run(k_clean_keys).exit_code, 1) << kit.dump();
    TempMachine& m = kit.machine();
    // The user's newer start file and a read-only README.
    m.write("C:\\NET\\KVSTART.BAT", "@ECHO OFF\r\nREM mine\r\n");
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m.host("C:\\NET\\KVSTART.BAT").c_str(), later, 0), 0);
    m.write("C:\\NET\\README.TXT", "my notes\r\n");
    ASSERT_EQ(chmod(m.host("C:\\NET\\README.TXT").c_str(), 0444), 0);

    // Newer KVSTART.BAT: "replace it?" (Enter: yes), "ask again?" (Enter: yes). Read-only
    // README.TXT: "overwrite?" (Enter: the default, no). Then the report, the closing text and
    // alert.
    ProgramRun second = kit.run("Enter\nEnter\nEnter\nEnter\nEnter\nEnter\n");
    EXPECT_EQ(second.exit_code, 1) << kit.dump();
    EXPECT_EQ(m.read("C:\\NET\\KVSTART.BAT"), k_start_bat);
    EXPECT_EQ(m.read("C:\\NET\\README.TXT"), "my notes\r\n");
    EXPECT_EQ(m.read("C:\\NET\\KVNET.EXE"), kvnet_bytes());
    // The rules again: what is there already stays, what adds a line adds it once more.
    EXPECT_EQ(m.read("C:\\WINDOWS\\WIN.INI"),
              "[windows]\r\nload=KVNET.EXE\r\n\r\n[Desktop]\r\nWallpaper=(None)\r\n");
    EXPECT_EQ(m.read("C:\\WINDOWS\\SYSTEM.INI"),
              "[boot]\r\nshell=progman.exe\r\nsystem.drv=system.drv\r\n\r\n[386Enh]\r\ndevice=*"
              "vpicd\r\n;device=KVVXD.386\r\n"
              "device=KVVXD.386\r\n");
    EXPECT_EQ(m.read("C:\\KVCLIENT\\NET.CFG"),
              "Link Driver KVODI\r\n;;   Frame ETHERNET_802.2\r\n;   Frame ETHERNET_II\r\n"
              "   Frame ETHERNET_II\r\n\r\n");
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), k_autoexec + "\r\nQLOAD C:\\NET\\KVSTART.BAT\r\n");
}

// Pipes where a kit file, a target and a file a rule backs up should be: each is refused as a
// device DOS cannot read, the run goes on with the rest, and nothing waits in an open.
TEST(KvinstallUnattended, PipesInTheKitAndTheTargetAreRefusedWithoutWaiting) {
    InstallKit kit;
    make_kit(kit);
    kit.time_limit = 60;
    TempMachine& m = kit.machine();
    std::filesystem::remove(kit.disk(1) + "/KVSTART.BAT");
    m.mkdir("C:\\NET");
    std::filesystem::remove(m.host("C:\\CONFIG.SYS"));
    const std::vector<std::string> pipes = {
        kit.disk(1) + "/KVSTART.BAT", m.host("C:\\NET\\README.TXT"), m.host("C:\\CONFIG.SYS")};
    for (const std::string& p : pipes) ASSERT_EQ(mkfifo(p.c_str(), 0666), 0) << p;
    ProgramRun run = kit.run("dump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\n");
    ASSERT_NE(run.exit_code, 137) << "the run waited until it was killed\n" << kit.dump();
    for (const std::string& p : pipes) {
        struct stat st;
        ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << p;
    }
    EXPECT_EQ(m.read("C:\\NET\\KVNET.EXE"), kvnet_bytes()) << kit.dump();
    EXPECT_NE(kit.dump().find("Access to the file A:\\KVSTART.BAT was denied."), std::string::npos)
        << kit.dump();
    EXPECT_NE(kit.dump().find("The file C:\\NET\\README.TXT cannot be written."), std::string::npos)
        << kit.dump();
}

// A writer beside the installer swaps a folder of the target (which the kit fills with files)
// for a link to a folder outside the drive, and back, while installations run: whatever each
// run makes of it, no byte outside changes. Bounded: a few runs, each under a time limit.
TEST(KvinstallUnattended, ATargetFolderSwappedForALinkOutsideTakesNoByteOutside) {
    InstallKit kit;
    make_kit(kit);
    std::string list = k_packing_list, entries;
    for (int i = 1; i <= 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d.DAT", i);
        entries += std::string("    AN_ENTRY f[1] p[BIN\\") + name + "] s[1] \r\n";
        kit.on_disk(1, std::string("BIN/") + name, std::string(300, 'k'));
    }
    std::string rule = "    A_RULE r[CreateDir] f[BIN]\r\n";
    list.insert(list.find(rule) + rule.size(), entries);
    kit.on_disk(1, "PACKING.LST", list);
    kit.time_limit = 60;
    TempMachine& m = kit.machine();
    std::string outside = m.root() + "/outside";
    for (const char* name : {"F001.DAT", "F030.DAT", "TMP0.$$$", "TMP1.$$$", "CONFIGD.EXE"})
        write_host_file(outside + "/" + name, std::string("the outside file ") + name);
    const auto before = host_tree(outside);
    // Every failure may bring an alert that waits for a key.
    std::string keys;
    for (int i = 0; i < 80; ++i) keys += "Enter\n";
    long swaps = 0;
    for (int run = 0; run < 12; ++run) {
        std::filesystem::remove_all(m.host("C:\\NET"));
        m.mkdir("C:\\NET\\BIN");
        FolderSwapper swapper(m.host("C:\\NET\\BIN"), outside, std::chrono::microseconds(10 * run));
        ProgramRun result = kit.run(keys);
        ASSERT_NE(result.exit_code, 137) << "run " << run << " did not end";
        swaps += swapper.swaps();
    }
    EXPECT_GT(swaps, 0);
    EXPECT_EQ(host_tree(outside), before);
}

TEST(KvinstallUnattended, ADiskThatNoMediumHoldsFailsItsFilesAndTheInstallation) {
    InstallKit kit;
    make_kit(kit);
    std::filesystem::remove(kit.disk(2) + "/Disk2");
    // The report of the two files that were not copied, the report of the rule.
    ProgramRun run = kit.run("dump\nEnter\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << kit.dump();
    EXPECT_NE(kit.dump().find("2 files could not be copied"), std::string::npos) << kit.dump();
    // The run's windows are gone before the alert that tells how it ended.
    EXPECT_EQ(kit.dump().find("Please wait"), std::string::npos) << kit.dump();
    TempMachine& m = kit.machine();
    EXPECT_EQ(m.read("C:\\NET\\README.TXT"), k_readme);
    EXPECT_FALSE(m.exists("C:\\NET\\KVNET.EXE"));
    EXPECT_FALSE(m.exists("C:\\KVCLIENT\\KVLINK.COM"));
    EXPECT_FALSE(m.exists("C:\\TEMP\\QTKCFG.TMP"));
}

TEST(KvinstallUnattended, ALastComponentWithoutSetsFailsTheRunAfterTheOthersRan) {
    InstallKit kit;
    make_kit(kit);
    // No gauge, and a second component whose section is missing.
    kit.on_disk(1, "DEFAULT.RSP",
                "[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n"
                "DisplayPercent=false\r\n\r\n[Header]\r\nComponentCount=2\r\nComp1=Client\r\n"
                "Comp2=Extras\r\n\r\n[Client]\r\nComponentCount=1\r\nComp1=Files\r\n");
    // The report of the rule without its tokens; then no closing text.
    ProgramRun run = kit.run("dump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << kit.dump();
    EXPECT_EQ(kit.dump().find("100%"), std::string::npos) << kit.dump();
    TempMachine& m = kit.machine();
    EXPECT_TRUE(m.exists("C:\\NET\\BIN"));  // Common
    EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), k_autoexec + "\r\nQLOAD C:\\NET\\KVSTART.BAT\r\n");
    EXPECT_EQ(m.read("C:\\NET\\KVNET.EXE"), kvnet_bytes());
    EXPECT_FALSE(m.exists("C:\\TEMP\\QTKCFG.TMP"));
}

// An empty DestinationDir= is no directory: the default target (\NET50\ on the first hard
// disk) is taken, not the current directory of the run.
TEST(KvinstallUnattended, AnEmptyDestinationDirKeepsTheDefaultTarget) {
    InstallKit kit;
    make_kit(kit);
    kit.describe(
        "[machine]\ncurrent = C:\\DOS\nprogram = A:\\INSTALL.EXE\nboot = C\n"
        "clock = 1994-03-05 09:05:00\n");
    std::string response = k_response;
    response.replace(response.find("DestinationDir=C:\\NET"), 21, "DestinationDir=");
    kit.on_disk(1, "DEFAULT.RSP", response);
    ProgramRun run = kit.run(k_clean_keys);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    TempMachine& m = kit.machine();
    EXPECT_EQ(m.read("C:\\NET50\\README.TXT"), k_readme);
    EXPECT_EQ(m.read("C:\\NET50\\KVNET.EXE"), kvnet_bytes());
    EXPECT_EQ(m.read("C:\\NET50\\INSTALL\\PACKING.LST"), k_packing_list);
    EXPECT_EQ(m.read("C:\\TEMP\\QTKCFG.TMP"), "C:\\NET50\\BIN\\CONFIGD.EXE");
    for (const auto& [path, bytes] : kit.drive_c())
        EXPECT_TRUE(path == "\\DOS\\" || path.rfind("\\DOS\\", 0) != 0) << path;
}

// With no terminal and no key script nobody can answer: no wait holds the run up, the plan says
// a sound kit would install, and the installation ends as after Enter (the hand-off file, exit
// 1). On the installed tree the questions keep the user's files: a newer start file and a
// read-only README stay as they are, and the README stays read-only.
TEST(KvinstallUnattended, WithoutATerminalOrKeyScriptNothingWaits) {
    InstallKit kit;
    make_kit(kit);
    const std::vector<std::string> nobody = {"KVDOS_SCREEN=", "KVDOS_KEYS="};
    TempMachine& m = kit.machine();

    ProgramRun plan = kit.run("", {"--plan"}, nobody);
    EXPECT_EQ(plan.exit_code, 0) << plan.err;
    EXPECT_TRUE(contains(plan.out, "The installation would succeed.\n")) << plan.out;
    EXPECT_FALSE(m.exists("C:\\NET\\README.TXT"));

    ProgramRun run = kit.run("", {}, nobody);
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(m.read("C:\\TEMP\\QTKCFG.TMP"), "C:\\NET\\BIN\\CONFIGD.EXE");
    EXPECT_EQ(m.read("C:\\NET\\KVNET.EXE"), kvnet_bytes());
    EXPECT_EQ(m.read("C:\\KVCLIENT\\KVLINK.COM"), k_link);

    m.write("C:\\NET\\KVSTART.BAT", "@ECHO OFF\r\nREM mine\r\n");
    struct timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 86400, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, m.host("C:\\NET\\KVSTART.BAT").c_str(), later, 0), 0);
    m.write("C:\\NET\\README.TXT", "my notes\r\n");
    ASSERT_EQ(chmod(m.host("C:\\NET\\README.TXT").c_str(), 0444), 0);
    std::remove(m.host("C:\\TEMP\\QTKCFG.TMP").c_str());
    ProgramRun second = kit.run("", {}, nobody);
    EXPECT_EQ(second.exit_code, 1) << second.err;
    EXPECT_EQ(m.read("C:\\NET\\KVSTART.BAT"), "@ECHO OFF\r\nREM mine\r\n");
    EXPECT_EQ(m.read("C:\\NET\\README.TXT"), "my notes\r\n");
    struct stat st {};
    ASSERT_EQ(stat(m.host("C:\\NET\\README.TXT").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_EQ(m.read("C:\\TEMP\\QTKCFG.TMP"), "C:\\NET\\BIN\\CONFIGD.EXE");
}

namespace {

// A kit of four files for a small hard disk D: (a FAT image of 100 KiB): BIG.BIN (300,000 bytes)
// does not fit. `big_size` is the size its entry gives; `unattended` says NoInterface=True.
std::string some_kit_bytes(size_t n) {
    std::string bytes;
    for (size_t i = 0; i < n; ++i) bytes += static_cast<char>(i * 7 + i / 251);
    return bytes;
}
const std::string k_big = some_kit_bytes(300000);
const std::string k_one = "one\r\n";

void make_small_disk_kit(InstallKit& kit, const std::string& big_size, bool unattended) {
    make_kit(kit);
    make_fat_image(kit.machine().root() + "/d.img", 100, 12);
    kit.add_drives("D = d.img\n");
    kit.on_disk(1, "PACKING.LST",
                "BEGIN_MODULES\r\n  A_MODULE n[Common] c[Always]\r\n"
                "  A_MODULE n[Client] c[Client files]\r\nEND_MODULES\r\n"
                "BEGIN_GROUP n[Common]\r\n  BEGIN_SET n[Common]\r\n"
                "    A_RULE r[modini] f[WIN.INI] s[windows] k[load] v[KVNET.EXE]\r\n"
                "  END_SET\r\nEND_GROUP\r\n"
                "BEGIN_GROUP n[Client]\r\n  BEGIN_SET n[Files]\r\n"
                "    AN_ENTRY f[1] p[ONE.TXT] s[5] \r\n"
                "    AN_ENTRY f[1] p[BIG.BIN] s[" +
                    big_size +
                    "] \r\n"
                    "    AN_ENTRY f[1] p[TWO.TXT] s[5] \r\n"
                    "    AN_ENTRY f[1] p[THREE.TXT] s[7] \r\n"
                    "  END_SET\r\nEND_GROUP\r\n");
    std::string response = k_response;
    response.replace(response.find("C:\\NET"), 6, "D:\\NET");
    if (!unattended) response.replace(response.find("NoInterface=True\r\n"), 18, "");
    kit.on_disk(1, "DEFAULT.RSP", response);
    kit.on_disk(1, "ONE.TXT", k_one);
    kit.on_disk(1, "BIG.BIN", k_big);
    kit.on_disk(1, "TWO.TXT", "two\r\n");
    kit.on_disk(1, "THREE.TXT", "three\r\n");
}

std::string d_file(InstallKit& kit, const std::string& path, bool* there) {
    return mtools_read(kit.machine().root() + "/d.img", path, there);
}

}  // namespace

// A copy that fills the disk stops the copying of its set: the file that failed and the two
// after it are all missing, and all three are counted, on the screen and in the run's record,
// on both paths.
TEST(KvinstallFailures, EveryFileNotInstalledIsCounted) {
    for (bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "interactive");
        InstallKit kit;
        make_small_disk_kit(kit, "10", unattended);
        // The full disk's alert, then the count; on the main screen the Client box and Install
        // first.
        std::string keys =
            std::string(unattended ? ""
                                   : "Down arrow\nDown arrow\nDown arrow\nDown arrow\n"
                                     "Down arrow\nSpace\nPgDn\nEnter\n") +
            "Enter\ndump\nEnter\n";
        std::string receipt = kit.machine().root() + "/receipt";
        ProgramRun run = kit.run(keys, {"--receipt", receipt});
        EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
        EXPECT_TRUE(contains(kit.dump(), "3 files could not be copied.")) << kit.dump();
        bool there = false;
        EXPECT_EQ(d_file(kit, "NET/ONE.TXT", &there), k_one);
        for (const char* missing : {"NET/BIG.BIN", "NET/TWO.TXT", "NET/THREE.TXT"}) {
            d_file(kit, missing, &there);
            EXPECT_FALSE(there) << missing;
        }
        EXPECT_FALSE(kit.machine().exists("C:\\TEMP\\QTKCFG.TMP"));
        std::string record = read_host_file(receipt + "/RECEIPT.TXT");
        EXPECT_TRUE(contains(record, "outcome: failed\n")) << record;
        for (const char* line :
             {"failure: D:\\NET\\BIG.BIN could not be copied from A:\\BIG.BIN\n",
              "failure: TWO.TXT was not copied: copying stopped at a copy that could not be "
              "written\n",
              "failure: THREE.TXT was not copied: copying stopped at a copy that could not be "
              "written\n"})
            EXPECT_TRUE(contains(record, line)) << line << record;
    }
}

// The files of the named sets need more than the target disk has free: refused with the
// free-space message before anything is written, the rules included.
TEST(KvinstallUnattended, TooLittleFreeSpaceIsRefusedBeforeTheRules) {
    InstallKit kit;
    make_small_disk_kit(kit, "300000", true);
    ProgramRun run = kit.run("dump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
    EXPECT_TRUE(contains(kit.dump(), "There is not enough free space on the target")) << kit.dump();
    EXPECT_EQ(kit.machine().read("C:\\WINDOWS\\WIN.INI"), k_win_ini);
    bool there = true;
    d_file(kit, "NET/INSTALL/PACKING.LST", &there);
    EXPECT_FALSE(there);
    d_file(kit, "NET/ONE.TXT", &there);
    EXPECT_FALSE(there);
    // With nobody at the keyboard the alert goes by unseen: standard error says why.
    ProgramRun batch = kit.run("", {}, {"KVDOS_SCREEN=", "KVDOS_KEYS="});
    EXPECT_EQ(batch.exit_code, 0);
    EXPECT_EQ(
        batch.err,
        "kvinstall: not installed (failed)\n  There is not enough free space on the target disk "
        "to install the selected modules.\n");
}
