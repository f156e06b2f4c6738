// Receipts, plans and uninstall on whole runs of kvinstall over the demo kit, and the pieces
// they are built of.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include "../e2e/demo_kit.h"
#include "fat_tools.h"
#include "installer/plan_report.h"
#include "platform/base/sha256.h"
#include "tree_state.h"

namespace {

TEST(Sha256, KnownDigestsWholeAndInPieces) {
    struct Case {
        std::string bytes, digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Both ways of computing the rounds: the processor's, where it has them, and the plain ones.
    for (bool processor : {true, false})
        for (const Case& c : cases) {
            sha256_processor_rounds(processor);
            EXPECT_EQ(sha256_of(c.bytes), c.digest)
                << c.bytes.size() << (processor ? "" : " plain");
            // Pieces that straddle the 64-byte blocks give the same digest.
            Sha256 s;
            sha256_start(&s);
            for (size_t at = 0; at < c.bytes.size(); at += 37)
                sha256_add(&s, c.bytes.data() + at, std::min<size_t>(37, c.bytes.size() - at));
            EXPECT_EQ(sha256_hex(&s), c.digest) << c.bytes.size();
        }
    sha256_processor_rounds(true);
}

TEST(PlanDiff, ShowsDosLinesWithContextAndNothingForEqualLines) {
    std::string before = "a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\ni\r\n";
    std::string after = "a\r\nb\r\nc\r\nd\r\nE\r\nf\r\ng\r\nh\r\ni\r\nj\r\n";
    EXPECT_EQ(plan_unified_diff(before, after, "C:\\X.TXT"),
              "--- C:\\X.TXT\n+++ C:\\X.TXT (after)\n@@ -2,8 +2,9 @@\n b\n c\n d\n-e\n+E\n f\n g\n "
              "h\n i\n+j\n");
    // CR LF and LF lines are the same lines.
    EXPECT_EQ(plan_unified_diff(before, "a\nb\nc\nd\ne\nf\ng\nh\ni\n", "C:\\X.TXT"), "");
}

// The keys that install every module of the demo kit on the main screen, then close.
const std::string k_interactive =
    "Down arrow\nDown arrow\nDown arrow\nDown arrow\nDown arrow\n"
    "Space\nDown arrow\nSpace\nDown arrow\nSpace\nDown arrow\nEnter\nEnter\nEnter\n";

// The demo kit installed unattended (or on its screens), with host options for kvinstall.
class DemoRun : public DemoKit {
  public:
    explicit DemoRun(bool unattended = true)
        : keys_(unattended ? "dump\nEnter\ndump\nEnter\n" : k_interactive) {
        if (!unattended) return;
        std::string rsp = read_host_file(root() + "/disks/disk1/DEFAULT.RSP");
        size_t at = rsp.find("[Install Switches]\r\n");
        rsp.insert(at + 20, "NoInterface=True\r\n");
        write_host_file(root() + "/disks/disk1/USER.RSP", rsp);
    }
    ProgramRun install(const std::vector<std::string>& options,
                       const std::vector<std::string>& more_env = {}) {
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvinstall"};
        argv.insert(argv.end(), options.begin(), options.end());
        write_host_file(root() + "/keys.txt", keys_);
        std::vector<std::string> all = env();
        all.insert(all.end(), more_env.begin(), more_env.end());
        return run_program(argv, all);
    }
    ProgramRun uninstall(const std::vector<std::string>& options) {
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit", "uninstall"};
        argv.insert(argv.end(), options.begin(), options.end());
        return run_program(argv, {"TZ=UTC"});
    }
    std::vector<std::string> env() const {
        return {"KVDOS_MACHINE=" + root() + "/machine.ini",
                "KVDOS_SCREEN=headless",
                "KVDOS_KEYS=" + root() + "/keys.txt",
                "KVDOS_DUMP=" + dump_path(),
                "TZ=UTC",
                "KVLANGUAGE=",
                "windir="};
    }
    std::map<std::string, std::string> tree() const { return tree_state(root() + "/dos"); }

    void keys(const std::string& keys) { keys_ = keys; }

  private:
    std::string keys_;
};

// The DOS paths whose state a receipt says the run changed: the first state before of each
// against its last state after (the file and folder parts of the line, without the copy's name
// and the times of folders, which every change in them moves).
std::set<std::string> net_changes(const std::string& receipt) {
    std::map<std::string, std::string> before, after;
    std::istringstream in(receipt);
    std::string line;
    auto essence = [](std::string state) {
        if (state.rfind("folder", 0) == 0) return std::string("folder");
        size_t blob = state.find(" B0");
        if (blob != std::string::npos) state.erase(blob, 10);
        size_t time = std::min(state.find(" time "), state.find(" dos "));
        return time == std::string::npos ? state : state.substr(0, time);
    };
    while (std::getline(in, line)) {
        size_t t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
        if (t1 == std::string::npos || t2 == std::string::npos) continue;
        std::string dos = line.substr(0, t1), op = line.substr(t1 + 1, t2 - t1 - 1),
                    state = line.substr(t2 + 1);
        if (op == "after")
            after[dos] = essence(state);
        else if (!before.count(dos) && state != "before seen")
            before[dos] = essence(state.substr(7));
    }
    std::set<std::string> out;
    for (const auto& [dos, state] : after)
        if (before[dos] != state) out.insert(dos);
    return out;
}

// The DOS paths a plan names.
std::set<std::string> planned(const std::string& plan) {
    std::set<std::string> out;
    std::istringstream in(plan);
    std::string line;
    for (const char* verb :
         {"create  ", "change  ", "delete  ", "make folder  ", "remove folder  "}) {
        in.clear();
        in.seekg(0);
        while (std::getline(in, line)) {
            if (line.rfind(verb, 0) != 0) continue;
            std::string rest = line.substr(std::strlen(verb));
            out.insert(rest.substr(0, rest.find("  ")));
        }
    }
    return out;
}

// Lines every plan of the demo kit's installation holds: a folder made, a group item, an edit
// of AUTOEXEC.BAT and a file deleted.
void expect_plan_of_the_demo(const std::string& out) {
    EXPECT_NE(out.find("make folder  C:\\NET\n"), std::string::npos) << out;
    EXPECT_NE(out.find("      KV Dialer  ->  C:\\NET\\BIN\\KVDIAL.EXE\n"), std::string::npos);
    EXPECT_NE(out.find("+LH C:\\KVCLIENT\\KVLINK.COM\n"), std::string::npos);
    EXPECT_NE(out.find("delete  C:\\KVCLIENT\\OLDNET.EXE  (12400 bytes)"), std::string::npos);
}

// The plan's private copy goes as the program ends, removed by a process of its own that the
// program does not wait for: its output is whole at once, and soon nothing is left in TMPDIR.
TEST(Receipt, APlansPrivateCopyGoesAsTheProgramEnds) {
    DemoRun kit;
    const std::string temp = kit.root() + "/tmp";
    std::filesystem::create_directories(temp);
    ProgramRun plan = kit.install({"--plan"}, {"TMPDIR=" + temp});
    ASSERT_EQ(plan.exit_code, 0) << plan.err << kit.dump();
    EXPECT_NE(plan.out.find("The installation would succeed.\n"), std::string::npos) << plan.out;
    for (int i = 0; i < 1000 && !std::filesystem::is_empty(temp); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST(Receipt, PlanChangesNothingAndNamesWhatTheRealRunChangesWhichUninstallTakesBack) {
    for (bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "interactive");
        DemoRun kit(unattended);
        auto before = kit.tree();
        ProgramRun plan = kit.install({"--plan"});
        ASSERT_EQ(plan.exit_code, 0) << plan.err << kit.dump();
        EXPECT_EQ(tree_difference(before, kit.tree()), "");
        expect_plan_of_the_demo(plan.out);

        std::string receipt = kit.root() + "/receipt";
        ProgramRun real = kit.install({"--receipt", receipt});
        ASSERT_EQ(real.exit_code, 1) << real.err;
        std::string text = read_host_file(receipt + "/RECEIPT.TXT");
        EXPECT_NE(text.find("\noutcome: installed\nexit code: 1\n"), std::string::npos) << text;
        EXPECT_NE(text.find("\npacking list: sha256 " +
                            sha256_of(read_host_file(kit.root() + "/disks/disk1/PACKING.LST"))),
                  std::string::npos);
        std::set<std::string> changed = net_changes(text);
        // Folders that only hold changes are in the receipt but are no change of their own.
        for (const char* folder : {"C:\\", "C:\\KVCLIENT", "C:\\WINDOWS", "C:\\TEMP"})
            changed.erase(folder);
        EXPECT_EQ(planned(plan.out), changed);

        // A second receipt into the same folder is refused before anything is written.
        auto installed = kit.tree();
        ProgramRun again = kit.install({"--receipt", receipt});
        EXPECT_EQ(again.exit_code, 2);
        EXPECT_NE(again.err.find("already holds a receipt"), std::string::npos) << again.err;
        EXPECT_EQ(tree_difference(installed, kit.tree()), "");

        ProgramRun dry = kit.uninstall({"--plan", receipt});
        EXPECT_EQ(dry.exit_code, 0) << dry.out;
        EXPECT_NE(dry.out.find("would restore       C:\\AUTOEXEC.BAT"), std::string::npos)
            << dry.out;
        EXPECT_EQ(tree_difference(installed, kit.tree()), "");

        ProgramRun undo = kit.uninstall({receipt});
        EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
        EXPECT_EQ(tree_difference(before, kit.tree()), "");
        ProgramRun twice = kit.uninstall({receipt});
        EXPECT_EQ(twice.exit_code, 0) << twice.out;
        EXPECT_NE(twice.out.find("0 path(s) put back"), std::string::npos) << twice.out;
        EXPECT_EQ(tree_difference(before, kit.tree()), "");
    }
}

// The demo's drives as disk images: the kit's floppies in A: and C: a FAT16 image of its tree.
void as_images(DemoRun& kit) {
    namespace fs = std::filesystem;
    const std::string r = kit.root(), kit_dir = std::string(KV_BIN_DIR) + "/../kit";
    for (const char* disk : {"disk1", "disk2", "disk3"})
        fs::copy_file(kit_dir + "/" + disk + ".img", r + "/disks/" + disk + ".img");
    if (fs::exists(r + "/disks/disk1/USER.RSP")) {
        ProgramRun put = run_program({std::string(KV_BIN_DIR) + "/kvkit", "disk", "put",
                                      r + "/disks/disk1.img", r + "/disks/disk1/USER.RSP", "/"},
                                     {});
        ASSERT_EQ(put.exit_code, 0) << put.err;
    }
    image_from_folder(r + "/c.img", r + "/dos/c");
    write_host_file(r + "/machine.ini",
                    "[drives]\nA = disks/disk1.img | disks/disk2.img | disks/disk3.img, removable\n"
                    "C = c.img\n[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n"
                    "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\n"
                    "clock = 1994-03-05 09:05:00\n");
}

TEST(Receipt, OnDiskImagesThePlanWritesNoByteAndUninstallGivesTheImageBack) {
    for (bool unattended : {true, false}) {
        SCOPED_TRACE(unattended ? "unattended" : "interactive");
        DemoRun kit(unattended);
        as_images(kit);
        const std::string c = kit.root() + "/c.img";
        auto image_bytes = [&] {
            std::string all;
            for (const char* image :
                 {"/c.img", "/disks/disk1.img", "/disks/disk2.img", "/disks/disk3.img"})
                all += sha256_of(read_host_file(kit.root() + image));
            return all;
        };
        const std::string bytes = image_bytes();
        const auto before = image_tree(c);
        ProgramRun plan = kit.install({"--plan"});
        ASSERT_EQ(plan.exit_code, 0) << plan.err << kit.dump();
        EXPECT_EQ(image_bytes(), bytes);
        expect_plan_of_the_demo(plan.out);

        std::string receipt = kit.root() + "/receipt";
        ProgramRun real = kit.install({"--receipt", receipt});
        ASSERT_EQ(real.exit_code, 1) << real.err << kit.dump();
        std::string text = read_host_file(receipt + "/RECEIPT.TXT");
        std::set<std::string> changed = net_changes(text);
        for (const char* folder : {"C:\\", "C:\\KVCLIENT", "C:\\WINDOWS", "C:\\TEMP"})
            changed.erase(folder);
        EXPECT_EQ(planned(plan.out), changed) << text;
        ToolRun fsck = fsck_check(c);
        EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
        EXPECT_NE(tree_difference(before, image_tree(c)), "");

        ProgramRun undo = kit.uninstall({receipt});
        EXPECT_EQ(undo.exit_code, 0) << undo.out << undo.err;
        EXPECT_EQ(tree_difference(before, image_tree(c)), "");
        fsck = fsck_check(c);
        EXPECT_EQ(fsck.exit_code, 0) << fsck.out;
        ProgramRun twice = kit.uninstall({receipt});
        EXPECT_NE(twice.out.find("0 path(s) put back"), std::string::npos) << twice.out;
    }
}

TEST(Receipt, UninstallKeepsWhatTheUserChangedSinceAndPutsBackTheRest) {
    DemoRun kit;
    auto before = kit.tree();
    std::string receipt = kit.root() + "/receipt";
    ASSERT_EQ(kit.install({"--receipt", receipt}).exit_code, 1);
    std::string edited = kit.c("C:\\AUTOEXEC.BAT") + "REM mine\r\n";
    write_host_file(kit.host("C:\\AUTOEXEC.BAT"), edited);
    write_host_file(kit.host("C:\\NET\\README.TXT"), "my notes\r\n");

    ProgramRun undo = kit.uninstall({receipt});
    EXPECT_EQ(undo.exit_code, 1);
    EXPECT_NE(undo.out.find("kept     C:\\AUTOEXEC.BAT  (changed since the installation)"),
              std::string::npos)
        << undo.out;
    EXPECT_NE(undo.out.find("kept     C:\\NET\\README.TXT"), std::string::npos);
    EXPECT_EQ(kit.c("C:\\AUTOEXEC.BAT"), edited);
    EXPECT_EQ(kit.c("C:\\NET\\README.TXT"), "my notes\r\n");
    EXPECT_EQ(kit.c("C:\\WINDOWS\\SYSTEM.INI"), DemoKit::dos_tree("WINDOWS/SYSTEM.INI"));
    EXPECT_FALSE(kit.exists("C:\\NET\\BIN"));
    EXPECT_FALSE(kit.exists("C:\\WINDOWS\\KVCLIENT.GRP"));

    ProgramRun forced = kit.uninstall({"--force", receipt});
    EXPECT_EQ(forced.exit_code, 0) << forced.out;
    EXPECT_EQ(tree_difference(before, kit.tree()), "");
}

// The receipt's outcome is the installer's own word, not the exit code's (0 for all but a success).
TEST(Receipt, OutcomeSaysWhetherTheRunFailedWasLeftOrRanOut) {
    struct Case {
        bool unattended;
        std::string keys;
        bool missing_file;     // a file of the kit's first disk removed: its copy fails
        std::string outcome;   // the receipt's lines from "outcome:" to the exit code
        std::string plan_end;  // the end of the same run's plan
    } cases[] = {
        {true, "dump\nEnter\ndump\nEnter\n", true,
         "outcome: failed\nfailure: C:\\NET\\README.TXT could not be copied from "
         "A:\\README.TXT\nexit code: 0\n",
         "The installation would not succeed (failed).\n  C:\\NET\\README.TXT could not be copied "
         "from A:\\README.TXT\n"},
        {false, "Ctrl X\nEnter\n", false, "outcome: left by the user\nexit code: 0\n",
         "The installation would not succeed (left by the user).\n"},
        {false, "Down arrow\n", false,
         "outcome: interrupted: the key script ran out\nexit code: 3\n",
         "The installation would not succeed (interrupted: the key script ran out).\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outcome);
        DemoRun kit(c.unattended);
        kit.keys(c.keys);
        if (c.missing_file) kit.remove_from_disk("disk1/README.TXT");
        ProgramRun plan = kit.install({"--plan"});
        EXPECT_EQ(plan.exit_code, 1);
        EXPECT_EQ(plan.out.substr(plan.out.size() - std::min(plan.out.size(), c.plan_end.size())),
                  c.plan_end)
            << plan.out;
        std::string receipt = kit.root() + "/receipt";
        kit.install({"--receipt", receipt});
        std::string text = read_host_file(receipt + "/RECEIPT.TXT");
        size_t at = text.find("\noutcome: ");
        ASSERT_NE(at, std::string::npos) << text;
        EXPECT_EQ(text.substr(at + 1, text.find("ended: ", at) - at - 1), c.outcome);
    }
}

TEST(Receipt, UsageErrorsOfThePlanAndTheReceipt) {
    DemoRun kit;
    EXPECT_EQ(kit.install({"--plan-out", kit.root() + "/p.txt"}).exit_code, 2);
    EXPECT_EQ(kit.install({"--plan", "--receipt", kit.root() + "/r"}).exit_code, 2);
    ProgramRun none = kit.uninstall({kit.root()});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("holds no installation receipt"), std::string::npos) << none.err;
    EXPECT_EQ(kit.uninstall({}).exit_code, 2);
    // A planned run that ends from inside the installer (here a key script that runs out on the
    // main screen) would not succeed, and still prints what it got to.
    DemoRun screens(false);
    screens.keys("Down arrow\n");
    auto before = screens.tree();
    ProgramRun stopped = screens.install({"--plan"});
    EXPECT_EQ(stopped.exit_code, 1) << stopped.err;
    EXPECT_NE(stopped.out.find(
                  "The installation would not succeed (interrupted: the key script ran out).\n"),
              std::string::npos)
        << stopped.out;
    EXPECT_EQ(tree_difference(before, screens.tree()), "");
}

}  // namespace
