// kvinstall: the kit's installer (INSTALL) on a described DOS machine.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/installer_entry.h"
#include "platform/console.h"
#include "platform/dos_system.h"
#include "platform/host_options.h"
#include "platform/machine.h"
#include "platform/terminal/terminal_screen.h"

namespace {

const char k_help[] =
    "Usage: kvinstall [HOST-OPTION...] [/B:x | /H]\n"
    "Installs the kit whose disk holds INSTALL (the [machine] program of the machine\n"
    "description) into the DOS machine that the file named by KVDOS_MACHINE describes:\n"
    "full-screen, or unattended when the kit's response file says NoInterface=True.\n"
    "\n"
    "Host options, before the DOS switches:\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "\n"
    "DOS switches:\n"
    "  /B:x         x is the drive the DOS machine starts from (its boot drive)\n"
    "  /H           show the installer's own usage text\n"
    "\n"
    "Without a terminal: KVDOS_SCREEN=headless, keys from KVDOS_KEYS, screens to KVDOS_DUMP.\n"
    "Exit code: 1 installed (the hand-off file QTKCFG.TMP names the configuration program),\n"
    "0 not installed (refused, left or failed), 2 no usable machine description or a bad host\n"
    "option, 3 a key script ran out.\n";

int refuse(const std::string& text) {
    std::fprintf(stderr, "kvinstall: %s\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = host_options_take(&argc, argv, "kvinstall", k_help, nullptr, 0, 2);
    if (rc != HOST_OPTIONS_GO_ON) return rc;

    const char* described = std::getenv("KVDOS_MACHINE");
    if (!described || !*described)
        return refuse(
            "there is no DOS machine to install into: set KVDOS_MACHINE to a machine "
            "description (see kvinstall(1)); nothing was written");
    std::string error;
    if (machine_start("INSTALL.EXE", &error) != 0 || !machine_is_described())
        return refuse("the machine description cannot be used: " + error + "; nothing was written");

    terminal_screen_install();
    // The DOS program sees itself as DOS started it.
    static std::string program;
    program = dos_program_path();
    argv[0] = program.data();
    int code = installer_main(argc, argv);
    con_flush();
    return code;
}
