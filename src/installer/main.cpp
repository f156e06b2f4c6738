// kvinstall: the kit's installer (INSTALL) on a described DOS machine.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "installer/installer_entry.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_screen.h"

namespace {

constexpr const char* k_usage =
    "Usage: kvinstall [--help] [--version] [/B:x | /H]\n"
    "\n"
    "Installs the kit whose disk holds the program (the [machine] program of the machine\n"
    "description, by default the current directory's INSTALL.EXE) into the DOS machine that\n"
    "KVDOS_MACHINE describes: full-screen, or unattended when the kit's response file says\n"
    "NoInterface=True.\n"
    "\n"
    "Host options (before the DOS switches):\n"
    "  --help      this text\n"
    "  --version   the installer's version\n"
    "\n"
    "DOS switches:\n"
    "  /B:x        x is the drive the DOS machine starts from (its boot drive)\n"
    "  /H          the installer's own usage text\n"
    "\n"
    "Environment: KVDOS_MACHINE (required), KVDOS_SCREEN=headless with KVDOS_KEYS and\n"
    "KVDOS_DUMP for runs without a terminal.\n"
    "Exit codes: 1 installed (the hand-off file names the configuration program), 0 not\n"
    "installed, 2 no usable machine description or a bad host option, 3 a key script ran out.\n";

int fail(const std::string& text) {
    std::fprintf(stderr, "kvinstall: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> dos_args;
    dos_args.push_back(argv[0]);
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(k_usage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("kvinstall 5.1.14");
            return 0;
        }
        return fail(std::string("unknown option ") + argv[i] + " (see kvinstall --help)");
    }
    for (; i < argc; ++i) dos_args.push_back(argv[i]);

    const char* described = std::getenv("KVDOS_MACHINE");
    if (!described || !*described)
        return fail("no DOS machine to install into: set KVDOS_MACHINE to a machine description "
                    "file (see the README); nothing was written");
    std::string error;
    if (machine_start("INSTALL.EXE", &error) != 0 || !machine_is_described())
        return fail("the machine description cannot be used: " + error + "; nothing was written");

    terminal_screen_install();
    // The DOS program sees itself as DOS started it.
    static std::string program;
    program = dos_program_path();
    dos_args[0] = program.data();
    int code = installer_main(static_cast<int>(dos_args.size()), dos_args.data());
    con_flush();
    return code;
}
