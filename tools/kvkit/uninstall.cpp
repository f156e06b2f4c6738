// kvkit uninstall [--plan] [--force] DIR: takes an installation back from the receipt that
// kvinstall --receipt DIR wrote, on the machine description it names (or KVDOS_MACHINE).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "receipt/undo.h"
#include "subcommand.h"

namespace {

// Returns 2 so that run_uninstall can hand it straight back; a missing receipt, an unusable
// machine description and a failed undo end with the same code.
int usage() {
    std::fprintf(stderr, "usage: kvkit uninstall [--plan] [--force] DIR\n");
    return 2;
}

int run_uninstall(int argc, char** argv) {
    bool plan = false, force = false;
    const char* folder = nullptr;
    // Options may stand before or after the folder. A second folder or an unknown word starting
    // with a dash ends in the usage text, so a folder whose own name starts with a dash has to be
    // written as ./-name.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--plan") == 0)
            plan = true;
        else if (std::strcmp(argv[i], "--force") == 0)
            force = true;
        else if (argv[i][0] == '-' || folder)
            return usage();
        else
            folder = argv[i];
    }
    if (!folder) return usage();
    const char* given = std::getenv("KVDOS_MACHINE");
    // A variable that is set but empty counts as unset. When it has a value the receipt is not
    // asked for its machine here, so the message below about a missing receipt cannot appear.
    std::string machine = given && *given ? given : change_receipt_machine(folder);
    if (machine.empty()) {
        std::fprintf(stderr, "kvkit uninstall: %s holds no installation receipt (RECEIPT.TXT)\n",
                     folder);
        return 2;
    }
    std::string error;
    if (machine_load_file(machine, "INSTALL.EXE", &error) != 0) {
        std::fprintf(stderr, "kvkit uninstall: the machine description %s cannot be used: %s\n",
                     machine.c_str(), error.c_str());
        return 2;
    }
    std::vector<UndoStep> steps;
    int rc = change_undo(folder, force, plan, &steps, &error);
    // Only 2 stops here; any other code still gets the full report and is returned at the end.
    if (rc == 2) {
        std::fprintf(stderr, "kvkit uninstall: %s\n", error.c_str());
        return 2;
    }
    std::string outcome = change_receipt_outcome(folder);
    // Indents continuation lines. The step of 3 passes the newline and both spaces just written;
    // otherwise the search would find the same newline forever. With "a\nb" the newline is at 1
    // and the search resumes at 4, on the b.
    for (size_t at = 0; (at = outcome.find('\n', at)) != std::string::npos; at += 3)
        outcome.replace(at, 1, "\n  ");
    std::printf("The installation of this receipt: %s\n", outcome.c_str());
    int done = 0, kept = 0, same = 0;
    for (const UndoStep& s : steps) {
        // Tested before the action, so a kept step counts as kept whatever its action says. Steps
        // with nothing to do are counted but not listed.
        if (s.kept) {
            ++kept;
            std::printf("kept     %s  (%s)\n", s.dos.c_str(), s.why.c_str());
        } else if (s.action == "nothing") {
            ++same;
        } else {
            ++done;
            std::printf("%s%-13s %s\n", plan ? "would " : "", s.action.c_str(), s.dos.c_str());
        }
    }
    std::printf("%d path(s) %s, %d already as before, %d kept%s.\n", done,
                plan ? "to put back" : "put back", same, kept,
                kept && !force ? " (--force puts back files changed since the installation)" : "");
    return rc;
}

const bool registered = register_subcommand(
    {"uninstall", run_uninstall, "uninstall [--plan] [--force] DIR",
     "      take an installation back from the receipt kvinstall --receipt DIR wrote: every file\n"
     "      it changed put back, what it made removed, in reverse order; files changed since the\n"
     "      installation are kept and reported unless --force; --plan only shows what it would do\n"
     "      (exit code 1 when something was kept)\n"});

}  // namespace
