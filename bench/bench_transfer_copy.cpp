// Copies a kit through copy_file as the installer does: each line of the list file (first
// argument) is "SOURCE TARGET" in DOS paths on the machine that KVDOS_MACHINE describes. With
// no argument it only starts what a copy needs and ends: the floor for the copy's peak memory.
// Exit code 0 when every file was put in place.

#include <cstdio>
#include <fstream>
#include <string>

#include "installer/settings/install_settings.h"
#include "platform/dos/machine.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "transfer/copy_engine.h"
#include "ui/screen.h"

int main(int argc, char** argv) {
    std::string error;
    if (machine_start("INSTALL.EXE", &error) != 0) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
    }
    // A copy that fails shows an alert: the headless screen (with no keys) ends the run then.
    screen_headless_start("");
    scr_take_over();
    scr_open();
    scr_init();
    if (argc < 2) return 0;
    settings_set_text(install_settings().target_dir, "C:\\OUT\\");
    std::ifstream list(argv[1]);
    std::string source, target;
    long failed = 0, copied = 0;
    while (list >> source >> target) {
        if (copy_file(source.c_str(), target.c_str(), "") != 0) ++failed;
        ++copied;
    }
    std::printf("%ld files, %ld failed\n", copied, failed);
    return failed == 0 && copied > 0 ? 0 : 1;
}
