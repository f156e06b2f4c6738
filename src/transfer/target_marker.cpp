#include "transfer/target_marker.h"

#include <cstdio>

#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_path.h"

void delete_target_marker() {
    char path[DOS_MAX_PATH];
    if (settings_dir_path(path, sizeof path, install_settings().target_dir.data(),
                          TARGET_MARKER_NAME))
        (void)dos_delete(path);
}
