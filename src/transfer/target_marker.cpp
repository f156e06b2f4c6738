/*
 * Deletes the marker in the target directory. The name is appended directly, so target_dir must
 * already end in a separator; a path that would be cut short is not deleted.
 */
#include "transfer/target_marker.h"

#include <cstdio>

#include "installer/settings/install_settings.h"
#include "platform/dos_directory.h"
#include "platform/dos_path.h"

void delete_target_marker() {
    char path[DOS_MAX_PATH];
    int n = std::snprintf(path, sizeof path, "%s%s", install_settings().target_dir.data(),
                          TARGET_MARKER_NAME);
    if (n > 0 && static_cast<size_t>(n) < sizeof path) dos_delete(path);
}
