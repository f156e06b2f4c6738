// Fault injection over a whole unattended run: the Nth file operation of the run fails, for
// every N over the operations of a clean run. Whatever fails, no user file is lost or left
// half-written, no temporary file stays, and a run whose files are not all in place writes no
// hand-off file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fault_run.h"
#include "unattended_kit.h"

namespace {

FaultRun run_with_fault(InstallKit& kit, long nth) {
    return run_installer_with_fault(kit.machine().description_path(), fault_run_keys(),
                                    kit.dump_path(), kit.machine().root(), nth);
}

}  // namespace

TEST(KvinstallFaults, NoFileIsLostOrHalfWrittenAndFailedCopiesFailTheRun) {
    InstallKit kit;
    make_kit(kit);
    // The tree before and after a clean run: each user file must be one of the two.
    std::map<std::string, std::string> before = kit.drive_c();
    FaultRun clean = run_with_fault(kit, 0);
    ASSERT_EQ(clean.exit_code, 1) << kit.dump();
    ASSERT_GT(clean.operations, 50);
    std::map<std::string, std::string> after = kit.drive_c();
    const char* user_files[] = {"\\CONFIG.SYS", "\\AUTOEXEC.BAT", "\\WINDOWS\\WIN.INI",
                                "\\WINDOWS\\SYSTEM.INI", "\\KVCLIENT\\NET.CFG"};
    // A whole result of another kind: CONFIG.SYS could not be read, so no memory manager was
    // found and the line is added without a load-high command.
    std::map<std::string, std::string> also_whole = {
        {"\\AUTOEXEC.BAT", k_autoexec + "\r\nC:\\NET\\KVSTART.BAT\r\n"},
    };
    const char* installed[] = {"\\NET\\KVSTART.BAT", "\\NET\\README.TXT", "\\NET\\KVNET.EXE",
                               "\\KVCLIENT\\KVLINK.COM"};

    for (long nth = 1; nth <= clean.operations; ++nth) {
        std::filesystem::remove_all(kit.machine().root() + "/C");
        for (const auto& [path, bytes] : before) {
            if (path.back() == '\\')
                kit.machine().mkdir("C:" + path);
            else
                kit.machine().write("C:" + path, bytes);
        }
        std::filesystem::remove(kit.dump_path());
        FaultRun run = run_with_fault(kit, nth);
        std::string dump = kit.dump();
        ASSERT_TRUE(run.exit_code == 0 || run.exit_code == 1)
            << "fault " << nth << ": " << run.exit_code << "\n"
            << dump.substr(dump.size() > 2200 ? dump.size() - 2200 : 0);
        std::map<std::string, std::string> now = kit.drive_c();
        for (const char* f : user_files)
            EXPECT_TRUE(now[f] == before[f] || now[f] == after[f] || now[f] == also_whole[f])
                << "fault " << nth << ": " << f << " is\n"
                << now[f];
        bool all_installed = true;
        std::string missing;
        for (const char* f : installed) {
            if (!now.count(f)) missing += std::string(" ") + f;
            bool whole = now.count(f) && now[f] == after[f];
            EXPECT_TRUE(whole || !now.count(f))
                << "fault " << nth << ": " << f << " is half written";
            all_installed = all_installed && whole;
        }
        // Success is the hand-off file (exit code 1 without it is the interface's own fatal end).
        if (!all_installed) {
            EXPECT_FALSE(now.count("\\TEMP\\QTKCFG.TMP"))
                << "fault " << nth << " claims success without" << missing;
        }
        for (const auto& [path, bytes] : now)
            EXPECT_EQ(path.find(".$$$"), std::string::npos) << "fault " << nth << " left " << path;
        if (::testing::Test::HasFailure()) break;
    }
}
