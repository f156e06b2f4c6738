// A run that fails or is killed at any file operation leaves a receipt from which uninstall
// gives the tree back as it was before the run: every N over the operations of a clean run,
// a failing operation for even N and a killed process for odd N.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../e2e/fault_run.h"
#include "../e2e/unattended_kit.h"
#include "installer/main_flow.h"
#include "platform/base/exit.h"
#include "platform/dos/machine.h"
#include "receipt/receipt.h"
#include "receipt/undo.h"
#include "tree_state.h"

namespace {

// As kvinstall does: a run that ends from inside the installer still ends its receipt.
void receipt_stopped() {
    InstallOutcome outcome = installer_outcome(platform_exit_code());
    change_receipt_finish(outcome.word, platform_exit_code(), outcome.failures);
}

// Runs the installer with a receipt in a child process; nth > 0 fails that operation, nth < 0
// ends the process before operation -nth. The operations of the run, for nth 0.
long run_with_receipt(InstallKit& kit, const std::string& machine, const std::string& receipt,
                      long nth) {
    FaultRunHooks hooks;
    hooks.before = [&] {
        std::string error;
        if (change_receipt_start(receipt.c_str(),
                                 {"kvinstall test", kit.machine().description_path(), ""},
                                 &error) != 0)
            return false;
        platform_on_exit(receipt_stopped);
        return true;
    };
    hooks.after = [](int code) {
        platform_remove_exit_hook(receipt_stopped);
        InstallOutcome outcome = installer_outcome();
        change_receipt_finish(outcome.word, code, outcome.failures);
    };
    return run_installer_with_fault(machine, fault_run_keys(), kit.dump_path(),
                                    kit.machine().root(), nth, hooks)
        .operations;
}

}  // namespace

class ReceiptFaults : public OnBothBackends {};
INSTANTIATE_ON_BOTH_BACKENDS(ReceiptFaults);

TEST_P(ReceiptFaults, UninstallAfterAFailedOrKilledRunGivesTheTreeBack) {
    InstallKit kit;
    make_kit(kit);
    const std::string c = kit.machine().root() + "/C";
    std::map<std::string, std::string> files = kit.drive_c();
    // On images C: is a FAT16 image of the same tree, made anew for every run.
    const bool image = GetParam() == Backend::image;
    const std::string c_image = c + ".img";
    std::string machine = kit.machine().description_path();
    if (image) {
        std::string text = read_host_file(machine);
        size_t at = text.find("\nC = C\n");
        ASSERT_NE(at, std::string::npos) << text;
        text.replace(at, 7, "\nC = C.img\n");
        machine = kit.machine().root() + "/image.ini";
        write_host_file(machine, text);
    }
    std::string error;
    auto lay_tree = [&] {
        std::filesystem::remove_all(c);
        for (const auto& [path, bytes] : files) {
            if (path.back() == '\\')
                kit.machine().mkdir("C:" + path);
            else
                kit.machine().write("C:" + path, bytes);
        }
        std::filesystem::remove(kit.dump_path());
        if (image) {
            if (!std::filesystem::exists(c_image + ".before"))
                image_from_folder(c_image + ".before", c);
            std::filesystem::copy_file(c_image + ".before", c_image,
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The images the last load opened are gone: the machine is loaded again.
        ASSERT_EQ(machine_load_file(machine, "INSTALL.EXE", &error), 0) << error;
    };
    auto state = [&] { return image ? image_tree(c_image) : tree_state(c); };
    lay_tree();
    auto before = state();
    std::string receipts = kit.machine().root() + "/receipts";
    long operations = run_with_receipt(kit, machine, receipts + "/clean", 0);
    ASSERT_GT(operations, 50);
    ASSERT_NE(tree_difference(before, state()), "");
    EXPECT_EQ(change_receipt_outcome((receipts + "/clean").c_str()), "installed");

    int failed_runs = 0;
    // On images every seventh operation (odd and even in turn): each run there costs a new
    // image and the mtools that read it.
    const long stride = image ? 7 : 1;
    for (long n = 1; n <= operations; n += stride) {
        lay_tree();
        if (!image) before = state();
        std::string receipt = receipts + "/" + std::to_string(n);
        run_with_receipt(kit, machine, receipt, n % 2 ? -n : n);
        // A killed run leaves a receipt without an end; a failed one names what failed (a fault
        // the installer passes over leaves it installed; after some the key script leaves).
        std::string outcome = change_receipt_outcome(receipt.c_str());
        bool failed = outcome.rfind("failed\n", 0) == 0;
        if (n % 2)
            EXPECT_EQ(outcome, "interrupted") << "operation " << n;
        else
            EXPECT_TRUE(failed || outcome == "installed" ||
                        outcome.rfind("left by the user", 0) == 0)
                << "operation " << n << ": " << outcome;
        failed_runs += failed;
        std::vector<UndoStep> steps;
        int rc = change_undo(receipt.c_str(), false, false, &steps, &error);
        std::string kept;
        for (const UndoStep& s : steps)
            if (s.kept) kept += " " + s.dos + " (" + s.why + ")";
        EXPECT_EQ(rc, 0) << "operation " << n << ": " << error << kept;
        EXPECT_EQ(tree_difference(before, state()), "") << "operation " << n;
        if (image) {
            ToolRun fsck = fsck_check(c_image);
            EXPECT_EQ(fsck.exit_code, 0) << "operation " << n << ": " << fsck.out;
        }
        std::filesystem::remove_all(receipt);
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GT(failed_runs, 0);
}
