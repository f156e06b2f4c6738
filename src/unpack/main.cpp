// kvunpack: the kit's unpack command.

#include <cstdio>
#include <string>

#include "locale/country.h"
#include "platform/base/console.h"
#include "platform/base/host_options.h"
#include "platform/dos/machine.h"
#include "unpack/unpack_command.h"

namespace {

// Runs the unpack command as a process: takes the host options out of the argument list, starts
// the DOS machine, loads its country and hands the remaining arguments to unpack_run, whose result
// becomes the exit code. The machine has to be up before unpack_run, which resolves DOS paths on
// it.
const char k_help[] =
    "Usage: kvunpack [HOST-OPTION...] FILE [DESTINATION]\n"
    "Expands the kit's packed files FILE (DOS wildcards allowed) into the DOS directory\n"
    "DESTINATION (default: the current directory), on the DOS machine that the file named by\n"
    "KVDOS_MACHINE describes. Quote DOS paths for the shell: kvunpack 'A:\\*.EX_' 'C:\\KV'\n"
    "\n"
    "Host options, before the DOS arguments:\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "\n"
    "Exit code: 0 when every matching file was handled, 1 after a usage error, a missing\n"
    "destination, a refused machine description or a failure that stops the run.\n";

}  // namespace

int main(int argc, char** argv) {
    // Any result but HOST_OPTIONS_GO_ON is already the exit code. argc goes in by address, so
    // unpack_run counts only what is left.
    int rc = host_options_take(&argc, argv, "kvunpack", k_help, nullptr, 0, 1);
    if (rc != HOST_OPTIONS_GO_ON) return rc;
    std::string error;
    if (machine_start("KVUNPACK.EXE", &error) != 0) {
        std::fprintf(stderr, "kvunpack: %s\n", error.c_str());
        return 1;
    }
    // The machine's country: its lead bytes keep a trail byte from being taken for a separator.
    locale_load(LOCALE_ALL, "");
    int code = unpack_run(argc, argv);
    con_flush();
    return code;
}
