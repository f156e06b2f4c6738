#include "transfer/disk_checks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine.h"
#include "transfer/char_ranges.h"
#include "transfer/directory_checks.h"
#include "transfer/drive_checks.h"
#include "transfer/key_legend.h"
#include "transfer/target_marker.h"
#include "transfer/transfer_state.h"
#include "ui/alert.h"
#include "ui/form.h"
#include "ui/frame.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/portal.h"

namespace {

constexpr int k_first_disk_tries = 4;
constexpr int k_target_tries = 3;
constexpr int k_field_shown = 35;
constexpr int k_form_width = 37;
constexpr const char* k_first_disk = "DISK1";

// The directory must already end in a backslash, as the two parts are simply joined. A name too
// long for the buffer, or one that belongs to a directory, counts as missing.
bool file_exists(const char* dir, const char* name) {
    char path[DOS_MAX_PATH];
    int n = std::snprintf(path, sizeof path, "%s%s", dir, name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof path) return false;
    uint8_t attributes = 0;
    return dos_get_attributes(path, &attributes) == 0 && !(attributes & DOS_ATTR_DIRECTORY);
}

// With a single medium there is nothing to change to, so neither the key nor autoload is offered.
bool has_media(int drive) {
    return drive >= 0 && machine_medium_count(drive) > 1;
}

// The key that puts the drive's next medium in: the medium changes, and `push` ends the wait the
// key came in, so that the disk is tested again. At the disk request the key may come while the
// directory is being edited, where the form's own keys are off: PgDn ends the editing first
// (the form then stands on the directory, its last field), and the pushed key ends the form.
void next_medium_key(int) {
    TransferState& t = transfer_state();
    int count = machine_medium_count(t.medium_drive);
    if (count > 1)
        machine_insert_medium(t.medium_drive,
                              (machine_inserted_medium(t.medium_drive) + 1) % count);
    if (t.medium_push_key >= 0) kbd_push_back(KBD_PUSH_KEY, t.medium_push_key);
    if (t.medium_push_key == KEY_F2) kbd_push_back(KBD_PUSH_KEY, KEY_PGDN);
}

// The key is offered while one prompt waits, and the key's earlier binding comes back after it.
class MediumKey {
  public:
    MediumKey(int drive, int push_key) {
        saved_key_ = kbd_key_binding(NEXT_MEDIUM_KEY);
        TransferState& t = transfer_state();
        saved_drive_ = t.medium_drive;
        saved_push_ = t.medium_push_key;
        active_ = has_media(drive);
        if (!active_) return;
        t.medium_drive = drive;
        t.medium_push_key = push_key;
        kbd_set_hotkey(NEXT_MEDIUM_KEY, &next_medium_key);
    }
    ~MediumKey() {
        kbd_restore_key_binding(NEXT_MEDIUM_KEY, saved_key_);
        transfer_state().medium_drive = saved_drive_;
        transfer_state().medium_push_key = saved_push_;
    }
    bool active() const { return active_; }

  private:
    KbdKeyBinding saved_key_;
    int saved_drive_ = -1, saved_push_ = -1;
    bool active_ = false;
};

void close_status() {
    TransferState& t = transfer_state();
    if (t.status_alert < 0) return;
    int current = ptl_current();
    ui_alert_close(t.status_alert);
    // Closing may change the active portal, so the earlier one is made active again, unless it was
    // the alert just closed.
    if (current != t.status_alert) ptl_activate(current);
    t.status_alert = -1;
}

// The one medium of the drive whose `dir` holds the file `name`, or -1. The machine looks into
// its media's roots itself; below a root each disk is put in and looked at in turn, and the disk
// that was in goes back.
int medium_holding(int drive, const char* dir, const char* name) {
    if (std::strlen(dir) == 3 && dir[1] == ':' && dir[2] == '\\')
        return machine_medium_holding(drive, name);
    int was = machine_inserted_medium(drive);
    int found = -1;
    for (int m = 0; m < machine_medium_count(drive); ++m) {
        if (machine_medium_empty(drive, m) || machine_insert_medium(drive, m) != 0) continue;
        if (!file_exists(dir, name)) continue;
        // A second match makes the choice ambiguous, so none is reported and the user decides.
        if (found >= 0) {
            found = -1;
            break;
        }
        found = m;
    }
    // Looking must not change what is in the drive, whatever the outcome; autoload does the actual
    // change.
    machine_insert_medium(drive, was);
    return found;
}

// With autoload on, the medium of the drive that holds the marker goes in by itself: true when
// it was put in.
bool autoload(int drive, const char* dir, const char* name) {
    if (!machine_autoload() || !has_media(drive)) return false;
    int medium = medium_holding(drive, dir, name);
    if (medium < 0 || medium == machine_inserted_medium(drive)) return false;
    if (machine_insert_medium(drive, medium) != 0) return false;
    close_status();
    int current = ptl_current();
    char letter = static_cast<char>('A' + drive);
    // The target disk has no label: it is named by the directory it holds.
    if (std::strcmp(name, TARGET_MARKER_NAME) == 0)
        transfer_state().status_alert =
            ui_alert(-1, false, 0, 0, 0, msg_installer(IMSG_TARGET_DISK_FOUND_IN_DRIVE),
                     install_settings().target_dir.data(),
                     letter);  // kvmsg installer 269: s c
    else
        transfer_state().status_alert =
            ui_alert(-1, false, 0, 0, 0, msg_installer(IMSG_DISK_FOUND_IN_DRIVE), name,
                     letter);  // kvmsg installer 237: s c
    ptl_activate(current);
    return true;
}

// "Insert the disk in drive X:", waiting for a key; the legend offers the next-medium key.
void ask_for_target_disk(int drive) {
    InstallSettings& s = install_settings();
    char letter_colon[3] = {s.target_dir[0], ':', 0};
    MediumKey key(drive, KEY_ENTER);
    bool legend = false;
    if (key.active()) {
        LegendItem item;
        item.slot = MSG_APPLICATION_SLOT;
        item.label = msg_installer(IMSG_KEY_NEXT_DISK);
        item.description = msg_installer(IMSG_NEXT_DISK);
        legend = legend_push(1, &item) == 0;
    }
    ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_INSERT_FORMATTED_DISK),
             letter_colon);  // kvmsg installer 25: s
    if (legend) legend_pop();
}

// The disk request's state while it runs.
struct DiskRequest {
    char edit[256] = {};
    bool valid = true;
    Field* directory = nullptr;
};
// The form's callbacks get no context of their own and reach the running request through this
// pointer.
DiskRequest* g_request = nullptr;

// Checks a copy of the text and stores it in the settings only when it is valid. The result is 1
// either way; the verdict is left in the request, where press_button reads it.
int check_source_text(Field*, const void* data, FormRun*, int) {
    char buffer[256];
    const char* text = static_cast<const char*>(data);
    size_t len = std::strlen(text);
    g_request->valid = false;
    if (len >= sizeof buffer) return 1;
    std::memcpy(buffer, text, len + 1);
    if (validate_source_dir(buffer, sizeof buffer) == 1) {
        settings_set_text(install_settings().source_dir, buffer);
        g_request->valid = true;
    }
    return 1;
}

void show_button(Field* field, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", field->text.c_str());
}

// The button ends the request when the directory typed is valid; else the field is selected.
// A character typed on the button is meant for the directory: it is left for the field's editor.
int press_button(Field*, int action) {
    if (action == FLD_ACT_CHARACTER || !g_request->valid) {
        if (FormRun* form = frm_current()) form->go_to = g_request->directory;
        return FLD_CANCEL;
    }
    return KEY_F2;
}

// The kit's disk that is in the drive, named as its label is ("Disk2"), found by its marker
// ("Disk" and a number) in `dir`; "" when the disk holds none.
std::string kit_disk_in(const char* dir) {
    char pattern[DOS_MAX_PATH];
    int n = std::snprintf(pattern, sizeof pattern, "%sDISK*", dir);
    if (n < 0 || static_cast<size_t>(n) >= sizeof pattern) return "";
    DosFind found;
    for (int rc = dos_find_first(pattern, 0, &found); rc == 0; rc = dos_find_next(&found)) {
        const char* number = found.name + 4;
        size_t digits = std::strspn(number, "0123456789");
        if (digits > 0 && number[digits] == 0) return std::string("Disk") + number;
    }
    return "";
}

// Shown again, the request says first what is wrong with the disk that is in the drive.
std::string wrong_disk_text(const char* dir, const char* asked) {
    char letter = dir[0] ? dir[0] : '?';
    std::string in = kit_disk_in(dir);
    if (in.empty())
        return format_string(msg_text(msg_installer(IMSG_WRONG_DISK)), letter,
                             asked);  // kvmsg installer 266: c s
    return format_string(msg_text(msg_installer(IMSG_WRONG_DISK_NAMED)), letter, in.c_str(),
                         asked);  // kvmsg installer 265: c s s
}

void disk_request(int drive, bool again) {
    InstallSettings& s = install_settings();
    TransferState& t = transfer_state();
    DiskRequest request;
    settings_copy_text(request.edit, sizeof request.edit, s.source_dir.data());
    DiskRequest* outer = g_request;
    g_request = &request;
    std::string title =
        std::string(msg_text(msg_installer(IMSG_INSERT_DISK_LABELLED))) + " " + t.disk_name.data();
    msg_set_variable(DISK_REQUEST_TITLE, title.c_str());
    std::string wrong = again ? wrong_disk_text(s.source_dir.data(), t.disk_name.data()) : "";
    int top = wrong.empty() ? 0 : 2;
    std::string allowed = char_ranges_allowed(msg_text(msg_installer(IMSG_PATH_CHARACTERS)));

    MediumKey key(drive, KEY_F2);
    unsigned flags = LEGEND_ACCEPT;
    if (key.active()) flags |= LEGEND_NEXT_MEDIUM;
    bool legend = show_key_legend(flags) == 0;
    FormRecord saved;
    frm_save(&saved);
    frm_begin();
    if (!wrong.empty()) fld_label(0, 1, wrong.c_str());
    // The button comes first, so that the request opens on it: with the disk put in, one Enter
    // goes on. The directory is the field after it (Tab, Up, or a character typed).
    int width = std::max(
        {k_form_width, static_cast<int>(title.size()) + 2, static_cast<int>(wrong.size()) + 2});
    Field button;
    button.text = msg_text(msg_installer(IMSG_OK));
    button.row = static_cast<uint8_t>(top + 2);
    button.width = static_cast<uint8_t>(button.text.size());
    button.column = static_cast<uint8_t>((width - button.width) / 2 + 1);
    button.actions = FLD_ACT_ENTER;
    button.display = &show_button;
    button.edit = &press_button;
    fld_add(button);
    Field* field = fld_text_limited(top, 1, k_field_shown, 0, request.edit,
                                    static_cast<int>(sizeof request.edit) - 1, allowed.c_str());
    if (field) field->check = &check_source_text;
    request.directory = field;
    frm_run_boxed(DISK_REQUEST_TITLE, 0, 0, top + 3, width, 0, FLD_NO_HELP, false, false,
                  LST_END_F2);
    frm_end();
    frm_restore(&saved);
    if (legend) clear_key_legend();
    msg_set_variable(DISK_REQUEST_TITLE, "");
    g_request = outer;
}

int check_target() {
    InstallSettings& s = install_settings();
    TransferState& t = transfer_state();
    int drive = path_drive(s.target_dir.data());
    int kind = drive_kind(drive);
    if (kind == DRIVE_FIXED) return 0;
    settings_end_with_backslash(s.target_dir);
    if (t.target_marker_written) {
        for (int tries = 0; !file_exists(s.target_dir.data(), TARGET_MARKER_NAME); ++tries) {
            if (tries == k_target_tries) return -1;
            if (!autoload(drive, s.target_dir.data(), TARGET_MARKER_NAME))
                ask_for_target_disk(drive);
        }
        return 0;
    }
    for (int attempt = 1; attempt <= k_target_tries; ++attempt) {
        if (kind == DRIVE_REMOVABLE) ask_for_target_disk(drive);
        char full[256];
        int rc = dos_truename(s.target_dir.data(), full, sizeof full);
        size_t len = rc == 0 ? std::strlen(full) : 0;
        if (rc == 0 && full[len - 1] != '\\' && len + 1 >= sizeof full) rc = DOS_ENOPATH;
        if (rc != 0) {
            if (attempt == k_target_tries) return rc == DOS_EACCES ? 5 : -1;
            continue;
        }
        settings_set_text(s.target_dir, full);
        settings_end_with_backslash(s.target_dir);
        make_dir_chain(s.target_dir.data());
        char marker[DOS_MAX_PATH + 16];
        std::snprintf(marker, sizeof marker, "%s%s", s.target_dir.data(), TARGET_MARKER_NAME);
        int handle = -1;
        if (dos_fopen(marker, "wt", &handle) != 0) continue;
        int written = dos_write_text(handle, TARGET_MARKER_LINE);
        int closed = dos_close(handle);
        if (written == 0 && closed == 0) {
            t.target_marker_written = 1;
            return 0;
        }
        (void)dos_delete(marker);
    }
    return -1;
}

}  // namespace

int check_disk(int kind) {
    InstallSettings& s = install_settings();
    TransferState& t = transfer_state();
    close_status();
    switch (kind) {
        case DISK_FIRST_SOURCE:
            for (int i = 0; i < k_first_disk_tries; ++i)
                if (file_exists(s.source_dir.data(), k_first_disk)) return 0;
            return -1;
        case DISK_TARGET:
            return check_target();
        case DISK_NAMED_SOURCE:
            for (bool asked = false; !file_exists(s.source_dir.data(), t.disk_name.data());) {
                int drive = path_drive(s.source_dir.data());
                if (autoload(drive, s.source_dir.data(), t.disk_name.data())) continue;
                disk_request(drive, asked);
                asked = true;
            }
            return 0;
        default:
            return 0;
    }
}

// The number 3 gives Disk3, which is both the file looked for on the disk and the name in the
// request's title. A null number gives plain Disk, and a name that does not fit leaves the
// previous one in place.
int set_disk_name(const char* disk_number) {
    char name[DISK_NAME_SIZE];
    int n = std::snprintf(name, sizeof name, "Disk%s", disk_number ? disk_number : "");
    if (n < 0 || static_cast<size_t>(n) >= sizeof name) return 1;
    settings_copy_text(transfer_state().disk_name.data(), DISK_NAME_SIZE, name);
    return 0;
}
