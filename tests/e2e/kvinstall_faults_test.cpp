// Fault injection over a whole unattended run: the Nth file operation of the run fails, for
// every N over the operations of a clean run. Whatever fails, no user file is lost or left
// half-written, no temporary file stays, and a run whose files are not all in place writes no
// hand-off file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "installer/installer_entry.h"
#include "platform/fault.h"
#include "platform/machine.h"
#include "platform/screen_headless.h"
#include "unattended_kit.h"

namespace {

// Plenty of keys: each failure may bring an alert that waits, each question takes its default.
// A response file that cannot be read leads to the main screen: the exit key and Yes end it.
std::string many_keys() {
    std::string keys;
    for (int i = 0; i < 40; ++i) keys += "Enter\n";
    for (int i = 0; i < 10; ++i) keys += "Ctrl X\nEnter\n";
    return keys;
}

struct FaultRun {
    int exit_code = -1;
    long operations = 0;  // file operations the run made
};

// Runs the installer in a child process with the Nth operation failing (0: none).
FaultRun run_with_fault(InstallKit& kit, long nth) {
    std::string count_file = kit.machine().root() + "/operations";
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        std::string error;
        if (machine_load_file(kit.machine().description_path(), "INSTALL.EXE", &error) != 0)
            _exit(99);
        screen_headless_start(many_keys(), true, kit.dump_path());
        fault_reset();
        if (nth > 0) fault_arm(nth);
        char program[] = "A:\\INSTALL.EXE";
        char* argv[] = {program, nullptr};
        int code = installer_main(1, argv);
        write_host_file(count_file, std::to_string(fault_operation_count()));
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FaultRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.operations = std::atol(read_host_file(count_file).c_str());
    return run;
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
