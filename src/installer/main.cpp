// kvinstall: the kit's installer (INSTALL) on a described DOS machine.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/main_flow.h"
#include "installer/plan_report.h"
#include "platform/base/console.h"
#include "platform/base/exit.h"
#include "platform/base/host_options.h"
#include "platform/base/sha256.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"
#include "platform/screen/screen_headless.h"
#include "platform/screen/terminal/terminal_screen.h"
#include "receipt/plan.h"
#include "receipt/receipt.h"

namespace {

// Runs the DOS installer inside the machine that KVDOS_MACHINE describes and turns its outcome
// into a plan, a receipt or lines on standard error. The machine is started first, then the plan
// or the receipt, and only then installer_main, so that its changes are caught from the first one.
// The run can end by returning here or by an exit from inside the installer; an exit hook covers
// the second way, and main removes it before doing the same closing work itself.
const char k_help[] =
    "Usage: kvinstall [HOST-OPTION...] [/B:x | /H]\n"
    "Installs the kit whose disk holds INSTALL (the [machine] program of the machine\n"
    "description) into the DOS machine that the file named by KVDOS_MACHINE describes:\n"
    "full-screen, or unattended when the kit's response file says NoInterface=True.\n"
    "\n"
    "Host options, before the DOS switches:\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "  --plan       run the installation on a private copy of the drives and print what it\n"
    "               would change; nothing reaches the drives (exit 0 it would succeed, 1 not)\n"
    "  --plan-out FILE  with --plan: write the plan to FILE instead of standard output\n"
    "  --receipt DIR    record every change, with what was there before, in the host folder\n"
    "               DIR (made when absent), for kvkit uninstall DIR\n"
    "\n"
    "DOS switches:\n"
    "  /B:x         x is the drive the DOS machine starts from (its boot drive)\n"
    "  /H           show the installer's own usage text\n"
    "\n"
    "Without a terminal: KVDOS_SCREEN=headless, keys from KVDOS_KEYS, screens to KVDOS_DUMP.\n"
    "Exit code: 1 installed (the hand-off file QTKCFG.TMP names the configuration program),\n"
    "0 not installed (refused, left or failed), 2 no usable machine description or a bad host\n"
    "option, 3 a key script ran out.\n";

// The SHA-256 of the kit's packing list beside the program, "" when it cannot be read.
std::string packing_list_sha(const std::string& program) {
    // Keeps the program's folder with its backslash: C:\KIT\INSTALL.EXE gives C:\KIT\PACKING.LST.
    // Without a backslash, rfind gives npos, adding 1 wraps to 0, and the bare file name is left.
    std::string path = program.substr(0, program.rfind('\\') + 1) + "PACKING.LST";
    int handle = -1;
    if (dos_open(path.c_str(), DOS_READ, &handle) != 0) return "";
    Sha256 s;
    sha256_start(&s);
    char buffer[4096];
    size_t got = 0;
    while (dos_read(handle, buffer, sizeof buffer, &got) == 0 && got > 0)
        sha256_add(&s, buffer, got);
    (void)dos_close(handle);
    return sha256_hex(&s);
}

// Kept outside main because plan_stopped, called as an exit hook, takes no arguments and still has
// to reach it through print_plan.
const char* g_plan_out = nullptr;

// What the run came to: the installer's own word and failures, unless a key script ran out
// (exit code 3) before the run came to anything.
InstallOutcome run_outcome(int code, bool stopped) {
    // Tested first, so a script that ran out is told as an interruption and not as a failure of
    // the installer.
    if (code == SCREEN_SCRIPT_EXIT_CODE) return {"interrupted: the key script ran out", {}};
    // A code of 0 or more tells installer_outcome that the run stopped inside, so even a stop with
    // code 0 cannot come out as "installed". A run that returned passes -1, because its own code
    // speaks only of the hand-off file.
    return installer_outcome(stopped ? code : -1);
}

// Prints the plan to standard output or the --plan-out file: 0, or 2 when it cannot be written.
int print_plan(const InstallOutcome& outcome) {
    std::string text = plan_report(change_plan_changes());
    if (outcome.word == "installed") {
        text += "The installation would succeed.\n";
    } else {
        text += "The installation would not succeed (" + outcome.word + ").\n";
        for (const std::string& f : outcome.failures) text += "  " + f + "\n";
    }
    // The changes are already in the text by now; they are read before the plan is ended.
    change_plan_end(true);
    if (!g_plan_out) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        // Needed because plan_stopped leaves through _Exit, which need not write out buffered
        // output.
        std::fflush(stdout);
        return 0;
    }
    FILE* f = std::fopen(g_plan_out, "w");
    bool ok = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered text may reach the disk only on closing, so a full disk can show up here after a
    // fwrite that seemed to succeed.
    if (f && std::fclose(f) != 0) ok = false;
    if (ok) return 0;
    std::fprintf(stderr, "kvinstall: cannot write the plan to %s\n", g_plan_out);
    return 2;
}

// A planned run that the installer ends from inside would not succeed, whatever its exit code
// says to a batch file.
void plan_stopped() {
    InstallOutcome outcome = run_outcome(platform_exit_code(), true);
    int rc = print_plan(outcome);
    // Ends the process at once, without atexit handlers or static destructors, and replaces the
    // installer's exit code: 2 when the plan could not be written, otherwise 1.
    std::_Exit(rc ? rc : 1);
}

void finish_receipt(int code, bool stopped) {
    InstallOutcome outcome = run_outcome(code, stopped);
    change_receipt_finish(outcome.word, code, outcome.failures);
}

// The hook's form of finish_receipt: it asks the platform for the exit code and, unlike
// plan_stopped, sets none of its own.
void receipt_stopped() {
    finish_receipt(platform_exit_code(), true);
}

// Returns 2, the exit code for bad options or an unusable machine, so that main can refuse in a
// single return statement.
int refuse(const std::string& text) {
    std::fprintf(stderr, "kvinstall: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The order matters: the values are read back below by index, and the count of 3 passed to
    // host_options_take must match.
    HostOption options[] = {{"--plan", false}, {"--plan-out", true}, {"--receipt", true}};
    int rc = host_options_take(&argc, argv, "kvinstall", k_help, options, 3, 2);
    if (rc != HOST_OPTIONS_GO_ON) return rc;
    // --plan takes no argument, so a value that is not null only says that it was given.
    bool plan = options[0].value != nullptr;
    const char* plan_out = options[1].value;
    const char* receipt = options[2].value;
    if (plan_out && !plan) return refuse("--plan-out is given without --plan");
    if (plan && receipt)
        return refuse("--plan and --receipt do not go together: a plan changes nothing");

    const char* described = std::getenv("KVDOS_MACHINE");
    if (!described || !*described)
        return refuse(
            "there is no DOS machine to install into: set KVDOS_MACHINE to a machine "
            "description (see kvdos-machine(5)); nothing was written");
    std::string error;
    if (machine_start("INSTALL.EXE", &error) != 0 || !machine_is_described())
        return refuse("the machine description cannot be used: " + error + "; nothing was written");

    if (plan && change_plan_start(&error) != 0)
        return refuse("the plan cannot be made: " + error + "; nothing was written");
    // Set before the hook is registered, since the hook reads it.
    g_plan_out = plan_out;
    if (plan) platform_on_exit(plan_stopped);
    if (receipt) {
        // The packing list is read through DOS calls, so the machine must be running, and it is
        // hashed before the installer can change anything.
        ReceiptHead head{std::string("kvinstall ") + kit_version(), described,
                         packing_list_sha(dos_program_path())};
        if (change_receipt_start(receipt, head, &error) != 0)
            return refuse("the receipt cannot be started: " + error + "; nothing was written");
        // Registered only after the receipt has started, so a refusal above does not finish a
        // receipt that never began.
        platform_on_exit(receipt_stopped);
    }

    terminal_screen_install();
    // The DOS program sees itself as DOS started it.
    static std::string program;
    program = dos_program_path();
    // argv[0] points into the string's own buffer, so `program` must not be changed while the
    // installer may read its arguments.
    argv[0] = program.data();
    int code = installer_main(argc, argv);
    con_flush();
    // A planned run is left out because print_plan already lists the failures.
    if (!plan && installer_unwatched()) {
        InstallOutcome outcome = run_outcome(code, false);
        if (outcome.word != "installed") {
            std::fprintf(stderr, "kvinstall: not installed (%s)\n", outcome.word.c_str());
            for (const std::string& f : outcome.failures) std::fprintf(stderr, "  %s\n", f.c_str());
        }
    }
    if (receipt) {
        // Removed first, so that a later exit cannot finish the receipt a second time as a stopped
        // run.
        platform_remove_exit_hook(receipt_stopped);
        finish_receipt(code, false);
    }
    if (plan) {
        platform_remove_exit_hook(plan_stopped);
        InstallOutcome outcome = run_outcome(code, false);
        int printed = print_plan(outcome);
        // The meaning is the reverse of a real run: 0 says it would succeed and 1 that it would
        // not, while a plan that could not be written gives 2.
        return printed ? printed : outcome.word == "installed" ? 0 : 1;
    }
    return code;
}
