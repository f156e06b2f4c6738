// kvkit kit build: a kit's disks from its source folder, placed, packed, written and checked.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "kit_source.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// Every file below a folder (relative path, bytes), and the modification times beside them.
std::map<std::string, std::string> tree(const std::string& folder,
                                        std::map<std::string, long>* times = nullptr) {
    // The keys are relative, so trees built in different folders compare equal. Only regular files
    // enter the result, while times also gets the folders; an empty folder therefore shows up in
    // times alone.
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        std::string rel = e.path().string().substr(folder.size() + 1);
        struct stat st {};
        stat(e.path().c_str(), &st);
        if (times) (*times)[rel] = static_cast<long>(st.st_mtime);
        if (e.is_regular_file()) out[rel] = read_host_file(e.path().string());
    }
    return out;
}

// The disk (1, 2, ...) of OUT that holds `path` plain or packed; 0 when none, -1 when several.
int disk_of(const std::string& out, const std::string& path, bool* packed = nullptr) {
    // A packed file has its last character replaced by an underscore, so BIN/DIAL.SCR is also
    // looked for as BIN/DIAL.SC_. The search ends at the first disk number without a folder.
    int found = 0;
    std::string packed_path = path.substr(0, path.size() - 1) + "_";
    for (int n = 1; fs::exists(out + "/disk" + std::to_string(n)); ++n) {
        std::string disk = out + "/disk" + std::to_string(n) + "/";
        bool plain = fs::exists(disk + path), as_packed = fs::exists(disk + packed_path);
        if (!plain && !as_packed) continue;
        // Set only when a disk holds the file, so the caller's value stays as it was if none does.
        if (packed) *packed = as_packed;
        // The first hit keeps its number and a second turns it into -1. Further hits leave it at
        // -1, since that also counts as found.
        found = found ? -1 : n;
    }
    return found;
}

// Changes the first occurrence only, in its own copy of the text. A pattern that is not there
// fails the test at once; otherwise a changed sample list would let a case run on an unedited
// list.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

}  // namespace

// The three-disk kit: disk 1 holds the installer's files and then the entries in installation
// order until the next no longer fits; each entry's f[...] and s[...] written into the author's
// lines and nothing else of them changed; incompressible files plain, the texts packed.
TEST(KvkitKitBuild, PlacesEntriesInInstallationOrderAndWritesTheirDisksAndSizes) {
    KitSource kit;
    make_three_disk_kit(kit);
    ProgramRun run = kit.build({"--disk-size", "360"});
    ASSERT_EQ(run.exit_code, 0) << run.err << run.out;
    std::string out = kit.out();
    EXPECT_FALSE(fs::exists(out + "/disk4"));
    // A 360 KiB disk holds 362496 bytes of files. SETUP.EXE, KVNET.EXE and KVLINK.COM take 120000
    // + 150000 + 90000 = 360000, and the installer's files and README.TXT need room on disk 1 too,
    // so KVLINK.COM opens disk 2. With KVWIN.DLL that disk reaches 290000, and KVDIAL.EXE with its
    // 100000 has to go to disk 3.
    const std::map<std::string, int> disks = {{"BIN/SETUP.EXE", 1},      {"README.TXT", 1},
                                              {"KVCLIENT/KVNET.EXE", 1}, {"KVCLIENT/KVLINK.COM", 2},
                                              {"WINDOWS/KVWIN.DLL", 2},  {"BIN/DIAL.SCR", 3},
                                              {"BIN/KVDIAL.EXE", 3}};
    // disk_of answers -1 for a file found on two disks, so the comparison also proves that no file
    // was written twice. Only the plain ones are compared byte for byte, as a packed file holds
    // other bytes.
    for (const auto& [path, bytes] : three_disk_files()) {
        bool packed = false;
        EXPECT_EQ(disk_of(out, path, &packed), disks.at(path)) << path;
        EXPECT_EQ(packed, path == "README.TXT" || path == "BIN/DIAL.SCR") << path;
        if (!packed) {
            EXPECT_EQ(read_host_file(out + "/disk" + std::to_string(disks.at(path)) + "/" + path),
                      bytes);
        }
    }
    for (const char* own :
         {"PACKING.LST", "DEFAULT.RSP", "DISK1", "_RUN.OVL", "NLS/ENGLISH/INSTALL.MSG",
          "NLS/ENGLISH/PANELLIB.MSG", "NLS/ENGLISH/PANELLIB.IDX"})
        EXPECT_TRUE(fs::exists(out + "/disk1/" + own)) << own;
    // From disk 2 on, the marker file is spelled with small letters, unlike DISK1, and the host's
    // file names keep that difference.
    EXPECT_TRUE(fs::exists(out + "/disk2/Disk2"));
    EXPECT_TRUE(fs::exists(out + "/disk3/Disk3"));
    // The message file compiled from this kit's source must equal, byte for byte, the one in the
    // project's own built kit.
    EXPECT_EQ(read_host_file(out + "/disk1/NLS/ENGLISH/INSTALL.MSG"),
              read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/NLS/ENGLISH/INSTALL.MSG"));

    // The expected list is the author's text with one edit per entry, so spaces, tabs, letter case
    // and line ends elsewhere must come through untouched. Where s[...] is added at the end of a
    // line, a blank stands between it and the CR.
    std::string list = k_three_disk_list;
    list = replaced(list, "AN_ENTRY p[BIN\\SETUP.EXE] v",
                    "AN_ENTRY f[1] p[BIN\\SETUP.EXE] s[120000] v");
    list = replaced(list, "AN_ENTRY p[README.TXT]\r", "AN_ENTRY f[1] p[README.TXT] s[3000] \r");
    // The only entry that gets no s[...]: its size of 150000 already stands in the author's line,
    // and the build just adds the disk.
    list =
        replaced(list, "AN_ENTRY p[kvclient\\KVNET.EXE]", "AN_ENTRY f[1] p[kvclient\\KVNET.EXE]");
    list = replaced(list, "AN_ENTRY p[kvclient\\KVLINK.COM]\r",
                    "AN_ENTRY f[2] p[kvclient\\KVLINK.COM] s[90000] \r");
    list = replaced(list, "\tAN_ENTRY p[windows\\KVWIN.DLL]\r",
                    "\tAN_ENTRY f[2] p[windows\\KVWIN.DLL] s[200000] \r");
    list =
        replaced(list, "AN_ENTRY p[BIN\\DIAL.SCR]\r", "AN_ENTRY f[3] p[BIN\\DIAL.SCR] s[500] \r");
    list = replaced(list, "AN_ENTRY p[BIN\\KVDIAL.EXE]\r",
                    "AN_ENTRY f[3] p[BIN\\KVDIAL.EXE] s[100000] \r");
    EXPECT_EQ(read_host_file(out + "/disk1/PACKING.LST"), list);

    // The kit check finds nothing in what was built.
    ProgramRun check = run_program({std::string(KV_BIN_DIR) + "/kvkit", "kit", "check",
                                    out + "/disk1", out + "/disk2", out + "/disk3"},
                                   {"TZ=UTC"});
    EXPECT_EQ(check.exit_code, 0) << check.out;
}

// A pinned entry goes on its disk and takes its room there; the others are placed around it as
// before. --no-pack leaves every file plain.
TEST(KvkitKitBuild, HonoursAPinnedDiskAndNoPack) {
    KitSource kit;
    make_three_disk_kit(kit);
    // README.TXT is placed on disk 1 when left free, so pinning it to 3 really moves it.
    std::string list =
        replaced(k_three_disk_list, "AN_ENTRY p[README.TXT]", "AN_ENTRY f[3] p[README.TXT]");
    kit.write("PACKING.LST", list);
    ProgramRun run = kit.build({"--disk-size", "360", "--no-pack"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Starts as true, so the later EXPECT_FALSE passes only if disk_of found the file and saw it
    // plain.
    bool packed = true;
    EXPECT_EQ(disk_of(kit.out(), "README.TXT", &packed), 3);
    EXPECT_FALSE(packed);
    EXPECT_EQ(disk_of(kit.out(), "KVCLIENT/KVNET.EXE", &packed), 1);
    EXPECT_EQ(disk_of(kit.out(), "BIN/DIAL.SCR", &packed), 3);
    EXPECT_FALSE(packed);
    EXPECT_FALSE(fs::exists(kit.out() + "/disk4"));
    // The pinned f[3] stays as written and only the size is added. It is 3000 here as in the
    // packed build, so s[...] gives the unpacked size in both.
    EXPECT_NE(read_host_file(kit.out() + "/disk1/PACKING.LST")
                  .find("AN_ENTRY f[3] p[README.TXT] s[3000] \r\n"),
              std::string::npos);
    // More than 0 rules out both answers for a bad placement: 0 for a file on no disk and -1 for
    // one on several.
    for (const auto& [path, bytes] : three_disk_files())
        EXPECT_GT(disk_of(kit.out(), path), 0) << path;
}

// A source without the installer's message sources or overlay builds, but says that the
// installer could not start from its disks; with them nothing is said.
TEST(KvkitKitBuild, WarnsOfAKitWithoutTheInstallersMessagesOrOverlay) {
    KitSource kit;
    make_three_disk_kit(kit);
    ProgramRun run = kit.build({"--disk-size", "360"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The complete source goes first and must stay silent, so the warnings below can come only
    // from the two folders removed next.
    EXPECT_EQ(run.err.find("warning"), std::string::npos) << run.err;
    fs::remove_all(kit.source() + "/messages");
    fs::remove_all(kit.source() + "/overlay");
    run = kit.build({"--disk-size", "360"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(
        run.err.find("kvkit kit build: warning: " + kit.source() +
                     " has no message file for disk 1 (messages/INSTALL.MSG.src): the installer "
                     "cannot start from these disks"),
        std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(
                  "kvkit kit build: warning: " + kit.source() +
                  " has no overlay for disk 1 (overlay/RUN.ovl.txt): the installer cannot start"),
              std::string::npos)
        << run.err;
    // The first build wrote into the same OUT. The overlay must be gone now, which shows that a
    // new build replaces the old disks and does not merge with them.
    EXPECT_FALSE(fs::exists(kit.out() + "/disk1/_RUN.OVL"));
}

// What the build refuses: the line or file and what is wrong, exit code 1, and OUT as it was.
TEST(KvkitKitBuild, RefusesWhatCannotBeBuiltAndLeavesOutAsItWas) {
    // One refused build: edits to the sample packing list, files to add or replace in the source,
    // and a part of the message to expect. For example, pinning KVNET.EXE and KVWIN.DLL to disk 1
    // beside SETUP.EXE asks for 470000 bytes where 362496 fit, and KVDIAL.EXE and KVDIAL.EXA would
    // both be packed as KVDIAL.EX_.
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> changes;  // of the packing list
        std::vector<std::pair<std::string, std::string>> files;
        // Only a fragment, because the full message can go on with paths or sizes. Where it starts
        // with PACKING.LST and a number, the number is the line of the list that is at fault.
        std::string told;
    } cases[] = {
        {"a file larger than a disk",
         {},
         {{"BIN/KVDIAL.EXE", KitSource::noise(400000, 9)}},
         "BIN\\KVDIAL.EXE takes 400000 bytes and does not fit on a 360 KiB disk (it holds 362496 "
         "bytes"},
        {"a given size that disagrees",
         {{"s[150000]", "s[150001]"}},
         {},
         "PACKING.LST:16: s[150001] but "},
        {"a pinned disk without room",
         {{"AN_ENTRY p[kvclient\\KVNET", "AN_ENTRY f[1] p[kvclient\\KVNET"},
          {"AN_ENTRY p[windows", "AN_ENTRY f[1] p[windows"}},
         {},
         "PACKING.LST:21: "},
        {"a missing file",
         {{"p[BIN\\DIAL.SCR]", "p[BIN\\DIALS.SCR]"}},
         {},
         "PACKING.LST:25: p[BIN\\DIALS.SCR]: no file "},
        {"a disk named, not numbered",
         {{"AN_ENTRY p[README.TXT]", "AN_ENTRY f[A] p[README.TXT]"}},
         {},
         "PACKING.LST:11: f[A]: the build numbers the disks from 1"},
        {"a name that is not 8.3",
         {{"p[README.TXT]", "p[READMEFILE.TXT]"}},
         {},
         "p[READMEFILE.TXT] is not a path of DOS 8.3 names"},
        {"two files with one packed name",
         {{"p[BIN\\DIAL.SCR]", "p[BIN\\KVDIAL.EXA]"}},
         {{"BIN/KVDIAL.EXA", "x"}},
         "share the packed name BIN\\KVDIAL.EX_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new source and a new root, so neither an edit nor a leftover from one
        // case can affect the next.
        KitSource kit;
        make_three_disk_kit(kit);
        std::string list = k_three_disk_list;
        // The edits run in order on the same text, each on the result of the one before, so a case
        // can change several entries.
        for (const auto& [from, to] : c.changes) list = replaced(list, from, to);
        kit.write("PACKING.LST", list);
        for (const auto& [path, bytes] : c.files) kit.file(path, bytes);
        // Stands for an earlier build. The comparison of the whole tree below fails if this file
        // is changed or removed, or if any other file appears in OUT.
        write_host_file(kit.out() + "/disk1/DISK1", "an earlier build");
        ProgramRun run = kit.build({"--disk-size", "360"});
        EXPECT_EQ(run.exit_code, 1) << run.out;
        EXPECT_NE(run.err.find(c.told), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" not written"), std::string::npos) << run.err;
        EXPECT_EQ(tree(kit.out()),
                  (std::map<std::string, std::string>{{"disk1/DISK1", "an earlier build"}}));
        // Nothing is left beside OUT either.
        std::vector<std::string> beside;
        for (const auto& e : fs::directory_iterator(kit.root()))
            beside.push_back(e.path().filename().string());
        // The root may hold just two entries, the source and OUT. A third would be a working
        // folder that the refused build did not clear away.
        EXPECT_EQ(beside.size(), 2u) << testing::PrintToString(beside);
    }
}

TEST(KvkitKitBuild, UsageErrorsEndWithCodeTwo) {
    KitSource kit;
    make_three_disk_kit(kit);
    const std::string kvkit = std::string(KV_BIN_DIR) + "/kvkit";
    // The full command lines are spelled out because kit.build supplies the source and -o itself,
    // and the first two cases each leave one of them out. The other two give a size that is no
    // floppy size and an option that does not exist.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{kvkit, "kit", "build", kit.source()},
          {kvkit, "kit", "build", "-o", kit.out()},
          {kvkit, "kit", "build", kit.source(), "-o", kit.out(), "--disk-size", "1000"},
          {kvkit, "kit", "build", kit.source(), "-o", kit.out(), "--fast"}}) {
        ProgramRun run = run_program(args, {});
        // Code 2 separates a wrong command line from a kit that cannot be built, which ends with
        // 1.
        EXPECT_EQ(run.exit_code, 2) << testing::PrintToString(args);
        EXPECT_NE(run.err.find("kvkit kit build"), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(kit.out()));
}

// The same source builds the same bytes and dates twice, folders and images, with the dates of
// SOURCE_DATE_EPOCH or else of the source files; FAT's own tools read every image.
TEST(KvkitKitBuild, BuildsTheSameBytesTwiceAndImagesThatFatToolsRead) {
    KitSource kit;
    make_three_disk_kit(kit);
    for (const char* epoch : {"761227200", ""}) {
        SCOPED_TRACE(epoch);
        std::vector<std::string> env{std::string("SOURCE_DATE_EPOCH=") + epoch};
        ProgramRun first = kit.build({"--disk-size", "360", "--images"}, env);
        ASSERT_EQ(first.exit_code, 0) << first.err;
        // A moment later, into another folder.
        ProgramRun second =
            kit.build({"--disk-size", "360", "--images"}, env, kit.root() + "/again");
        ASSERT_EQ(second.exit_code, 0) << second.err;
        std::map<std::string, long> times, times_again;
        std::map<std::string, std::string> built = tree(kit.out(), &times);
        // The trees include the diskN.img files, so this compares the images byte for byte as well
        // as the folders. The times are compared apart from them and cover the folders too.
        EXPECT_EQ(built, tree(kit.root() + "/again", &times_again));
        EXPECT_EQ(times, times_again);
        struct stat st {};
        stat((kit.source() + "/files/BIN/SETUP.EXE").c_str(), &st);
        // The expected date follows the round: the given epoch where there is one, otherwise the
        // modification time of the source file itself.
        EXPECT_EQ(times["disk1/BIN/SETUP.EXE"],
                  *epoch ? 761227200L : static_cast<long>(st.st_mtime));
        for (int n = 1; n <= 3; ++n) {
            std::string image = kit.out() + "/disk" + std::to_string(n) + ".img";
            ToolRun fsck = fsck_check(image);
            EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
            for (const auto& [rel, bytes] : built) {
                // The slash at the end keeps the match to files inside the folder; without it
                // disk1.img would count as a file of disk 1.
                std::string prefix = "disk" + std::to_string(n) + "/";
                if (rel.rfind(prefix, 0) != 0) continue;
                bool ok = false;
                // Each file in the disk's folder must be readable from the image at the same path
                // with the same bytes. The flag is checked too, so an empty file cannot pass for
                // one that was not found.
                EXPECT_EQ(mtools_read(image, rel.substr(prefix.size()), &ok), bytes) << rel;
                EXPECT_TRUE(ok) << rel;
            }
        }
        // The second folder goes before the next round, so that round's build starts without it.
        fs::remove_all(kit.root() + "/again");
    }
}

// A kit that needs more disks than the check has drives (A: to Z:) is refused with the count.
TEST(KvkitKitBuild, RefusesAKitOfMoreThanTwentySixDisks) {
    KitSource kit;
    std::string list =
        "BEGIN_MODULES\r\n  A_MODULE n[Big] c[Big]\r\nEND_MODULES\r\nBEGIN_GROUP n[Big]\r\n";
    for (int i = 0; i < 27; ++i) {
        std::string name = "BIG" + std::to_string(i) + ".DAT";
        list += "  AN_ENTRY p[" + name + "]\r\n";
        // Two of these files need 600000 bytes and a disk holds 362496, so each takes a disk of
        // its own and 27 files make 27 disks. They are noise, so packing cannot bring two onto one
        // disk.
        kit.file(name, KitSource::noise(300000, 100 + static_cast<uint32_t>(i)));
    }
    kit.write("PACKING.LST", list + "END_GROUP\r\n");
    ProgramRun run = kit.build({"--disk-size", "360"});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("the kit needs 27 disks of 360 KiB, and a kit is checked on at most 26"),
              std::string::npos)
        << run.err;
    // The refusal comes without a single disk written, so OUT does not even exist.
    EXPECT_FALSE(fs::exists(kit.out()));
}
