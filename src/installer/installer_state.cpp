#include "installer/installer_state.h"

InstallerRun& installer_run() {
    static InstallerRun run;
    return run;
}

void installer_run_reset() {
    installer_run() = InstallerRun{};
}
