// One file entry: disk, paths, status box, replace rule, copy.

#include "installer/packing_entry.h"

#include <cstring>
#include <new>

#include "installer/description/description_files.h"
#include "installer/description/description_tokens.h"
#include "installer/installer_state.h"
#include "installer/operations.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/machine.h"
#include "transfer/copy_engine.h"
#include "transfer/disk_checks.h"
#include "transfer/drive_checks.h"
#include "transfer/transfer_state.h"
#include "transfer/version_stamp.h"
#include "ui/alert.h"
#include "ui/portal.h"

namespace {

constexpr size_t k_path_size = 256;
constexpr size_t k_line_size = 256;
constexpr int k_status_row = 8;

bool marker_present(const char* disk_name) {
    char path[k_path_size] = {};
    format_text(path, sizeof path, "%s%s", install_settings().source_dir.data(), disk_name);
    return description_file_exists(path);
}

}  // namespace

int find_disk_unattended(const char* disk_name) {
    InstallerRun& run = installer_run();
    int drive = path_drive(install_settings().source_dir.data());
    int inserted = drive >= 0 ? machine_inserted_medium(drive) : -1;
    if (std::strcmp(run.disk_found.data(), disk_name) == 0 && run.disk_found_medium == inserted)
        return 1;
    bool found = marker_present(disk_name);
    if (!found && drive >= 0 && machine_autoload()) {
        int medium = machine_medium_holding(drive, disk_name);
        if (medium >= 0 && machine_insert_medium(drive, medium) == 0)
            found = marker_present(disk_name);
    }
    settings_set_text(run.disk_found, found ? disk_name : "");
    run.disk_found_medium = found && drive >= 0 ? machine_inserted_medium(drive) : -1;
    return found ? 1 : 0;
}

void entry_skipped(const char* line) {
    char entry_path[k_path_size] = {};
    find_token(line, " p[", entry_path, sizeof entry_path);
    ++installer_run().copies_failed;
    note_failure_text(std::string(entry_path) +
                      " was not copied: copying stopped at a copy that could not be written");
}

int install_packing_entry(char* line, int* box, DiskRequest request) {
    InstallerRun& run = installer_run();
    char kept[k_line_size] = {};
    settings_copy_text(kept, sizeof kept, line);

    char disk[DISK_NAME_SIZE] = {};
    char entry_path[k_path_size] = {};
    find_token(kept, " f[", disk, sizeof disk);
    find_token(kept, " p[", entry_path, sizeof entry_path);

    // A device is never copied to or from: CON would wait for the keyboard, NUL take nothing.
    char marker[DISK_NAME_SIZE + 8] = {};
    format_text(marker, sizeof marker, "Disk%s", disk);
    const char* device = kit_path_names_device(entry_path) ? entry_path
                         : kit_path_names_device(marker)   ? marker
                                                           : nullptr;
    if (device) {
        if (*box >= 0) ui_alert_close(*box);
        // kvmsg installer 272: s
        *box = ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_NAME_IS_DEVICE), device);
        note_failure(msg_installer(IMSG_NAME_IS_DEVICE), device);  // kvmsg installer 272: s
        ++run.copies_failed;
        return 1;
    }

    TransferState& transfer = transfer_state();
    set_disk_name(disk);

    char source[k_path_size] = {};
    char target[k_path_size] = {};
    bool paths = entry_source_path(entry_path, source, sizeof source) == 1 &&
                 entry_target_path(entry_path, target, sizeof target) == 1 && entry_path[0];

    if (*box >= 0) ui_alert_close(*box);
    *box = -1;
    char shown[k_path_size] = {};
    settings_copy_text(shown, sizeof shown, path_file_name(paths ? target : entry_path));
    upper_text(shown);

    if (!paths) {
        // kvmsg installer 243: s
        *box =
            ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_ENTRY_PATH_TOO_LONG), shown);
        note_failure(msg_installer(IMSG_ENTRY_PATH_TOO_LONG), shown);  // kvmsg installer 243: s
        ++run.copies_failed;
        return 1;
    }
    if (request == DiskRequest::ask) {
        check_disk(5);
    } else if (!find_disk_unattended(transfer.disk_name.data())) {
        // kvmsg installer 242: s s
        *box = ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_DISK_NOT_IN_DRIVE),
                        transfer.disk_name.data(), shown);
        note_failure(msg_installer(IMSG_DISK_NOT_IN_DRIVE), transfer.disk_name.data(),
                     shown);  // kvmsg installer 242: s s
        ++run.copies_failed;
        return 1;
    }
    // A prompt for the disk may have changed the source directory.
    entry_source_path(entry_path, source, sizeof source);

    *box = ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_COPYING_ENTRY),
                    shown);  // kvmsg installer 35: s
    if (*box >= 0) ptl_select(*box);

    CopyResult copied = COPY_FAILED;
    try {
        if (!may_copy(target, kept)) return 1;
        copied = copy_file(source, target, entry_path);
    } catch (const std::bad_alloc&) {
        // The copy engine drops what it wrote; the target is as it was.
        if (*box >= 0) ui_alert_close(*box);
        *box = -1;
        // kvmsg installer 276: s
        *box = ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_ENTRY_NO_MEMORY), shown);
        note_failure(msg_installer(IMSG_ENTRY_NO_MEMORY), shown);  // kvmsg installer 276: s
        ++run.memory_failures;
        ++run.copies_failed;
        return 1;
    }
    if (copied != COPY_DONE) {
        ++run.copies_failed;
        note_failure_text(std::string(target) + " could not be copied from " + source);
    }
    return copied;
}
