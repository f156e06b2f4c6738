/*
 * Judges a typed directory and shows the message for most refusals itself, so callers mainly act
 * on 1 or 0. The drive letter is tested first, then the drive's kind decides how far the path is
 * expanded and probed. Expansion rewrites the caller's buffer, which stays rewritten even when a
 * later test refuses the path. The network probe and the free-space test can also be called on
 * their own.
 */
#include "transfer/directory_checks.h"

#include <cstring>

#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "transfer/char_ranges.h"
#include "transfer/drive_checks.h"
#include "transfer/target_marker.h"
#include "ui/alert.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"

namespace {

constexpr int k_error_row = 19;
constexpr uint32_t k_space_wait_seconds = 3;

// A drive letter from the ranges of installer message 88, then a colon.
bool starts_with_drive(const char* path) {
    // A one-character text passes here and fails on the colon test, which then reads the
    // terminator.
    if (!path || !path[0]) return false;
    if (char_size(static_cast<unsigned char>(path[0])) != 1 || path[1] != ':') return false;
    return in_char_ranges(msg_text(msg_installer(IMSG_DRIVE_LETTERS)), path);
}

// Appends a backslash unless the text ends in one: false when it would not fit.
bool end_with_backslash(char* path, size_t size) {
    size_t len = std::strlen(path);
    // The search goes by whole characters, since in a double-byte character set the last byte can
    // equal a backslash yet be half of a character.
    if (len > 0 && find_last_char(path, '\\') == static_cast<int>(len) - 1) return true;
    // Room for the backslash and the terminator: with 256 bytes, 254 characters still fit and 255
    // do not.
    if (len + 2 > size) return false;
    path[len] = '\\';
    path[len + 1] = 0;
    return true;
}

// The full form of `path` written back into it: 0, or the kind of the failure.
int expand_in_place(char* path, size_t size) {
    // Expanding into a separate buffer leaves the typed text intact on failure, so the message can
    // show it.
    char full[256];
    if (dos_truename(path, full, sizeof full) != 0) return PATH_NOT_EXPANDED;
    size_t len = std::strlen(full);
    if (len + 1 > size) return PATH_TOO_LONG;
    std::memcpy(path, full, len + 1);
    return 0;
}

int fail(int kind, const char* path) {
    report_path_error(kind, path);
    return 0;
}

bool wait_expired(void* deadline) {
    return dos_clock_hundredths() >= *static_cast<uint64_t*>(deadline);
}

// Waits until Enter is pressed or `seconds` have passed; the frame's clock stands still
// meanwhile.
void wait_enter_or_seconds(uint32_t seconds) {
    // Widened before multiplying so the product cannot overflow 32 bits; 3 seconds become 300
    // hundredths.
    uint64_t deadline = dos_clock_hundredths() + uint64_t{seconds} * 100;
    kbd_wait_key_until(&wait_expired, &deadline, KbdUntil::enter, false);
}

}  // namespace

int validate_directory(char* path, size_t size) {
    InstallSettings& s = install_settings();
    if (!starts_with_drive(path)) return fail(PATH_NOT_DRIVE, path);
    int drive = path_drive(path);
    s.same_drive_swap = 0;
    int kind = drive_kind(drive);
    if (kind == DRIVE_REMOVABLE) {
        // The flag stays set although the answer is 0; the other refusals past the letter test
        // leave it cleared.
        if (path_drive(s.source_dir.data()) == drive && s.source_dir[1] == ':') {
            s.same_drive_swap = 1;
            return fail(PATH_SAME_REMOVABLE, path);
        }
        int source = path_drive(s.source_dir.data());
        if (source >= 0 && is_removable(source)) {
            int owner = drive_letter_owner(drive);
            if (owner == 1) {
                s.same_drive_swap = 1;
                return fail(PATH_SAME_REMOVABLE, path);
            }
            if (owner != 0) return 0;
        }
        // Accepted as typed, neither expanded nor given a backslash: check_target does both once
        // the disk has been asked for.
        return 1;
    }
    if (kind != DRIVE_FIXED && kind != DRIVE_NETWORK) return fail(PATH_DRIVE_KIND, path);
    if (int rc = expand_in_place(path, size)) return fail(rc, path);
    // Measured before the backslash is added: 47 characters pass and become 48, which with the
    // terminator takes a buffer of 49 bytes.
    if (std::strlen(path) > DIRECTORY_MAX_LENGTH) return fail(PATH_TOO_LONG, path);
    end_with_backslash(path, size);
    if (kind == DRIVE_NETWORK && probe_writable(path) != 1) return fail(PATH_NOT_WRITABLE, path);
    size_t len = std::strlen(path);
    if (std::strncmp(s.source_dir.data(), path, len) == 0) return fail(PATH_HOLDS_SOURCE, path);
    return 1;
}

int validate_source_dir(char* path, size_t size) {
    InstallSettings& s = install_settings();
    if (!starts_with_drive(path)) return fail(PATH_NOT_DRIVE, path);
    int kind = drive_kind(path_drive(path));
    if (kind == DRIVE_FIXED || kind == DRIVE_NETWORK) {
        if (int rc = expand_in_place(path, size)) return fail(rc, path);
        if (!end_with_backslash(path, size)) return fail(PATH_TOO_LONG, path);
        if (kind == DRIVE_NETWORK && probe_writable(path) != 1)
            return fail(PATH_NOT_WRITABLE, path);
    } else if (!end_with_backslash(path, size)) {
        return fail(PATH_TOO_LONG, path);
    }
    // This acts on the source directory already in the settings; check_source_text stores the
    // newly typed one after the 1.
    settings_end_with_backslash(s.source_dir);
    return 1;
}

int probe_writable(const char* directory) {
    char dir[256];
    size_t len = directory ? std::strlen(directory) : 0;
    if (len == 0 || len >= sizeof dir) return 0;
    std::memcpy(dir, directory, len + 1);
    char probe[256 + 16];
    for (;;) {
        char full[256];
        if (dos_truename(dir, full, sizeof full) != 0) return 0;
        std::memcpy(dir, full, std::strlen(full) + 1);
        if (!end_with_backslash(dir, sizeof dir)) return 0;
        std::strcpy(probe, dir);
        std::strcat(probe, TARGET_MARKER_NAME);
        if (dos_make_dir(probe) == 0) break;
        size_t n = std::strlen(dir);
        // Without its final backslash the path's last one is the parent's, where the cut is made.
        dir[n - 1] = 0;
        int at = find_last_char(dir, '\\');
        char* last = at < 0 ? nullptr : dir + at;
        // A backslash right after the colon means the parent is the root, so the climb ends there
        // with 0.
        if (!last || (last > dir && last[-1] == ':')) return 0;
        *last = 0;
    }
    // Both buffers hold as long as the marker name has at most 15 characters.
    char file[sizeof probe + 16];
    std::strcpy(file, probe);
    std::strcat(file, "\\");
    std::strcat(file, TARGET_MARKER_NAME);
    int handle = -1;
    if (dos_fopen(file, "wt", &handle) != 0) {
        (void)dos_remove_dir(probe);
        return 0;
    }
    (void)dos_write_text(handle, TARGET_MARKER_LINE);
    (void)dos_close(handle);
    // The file must go first, as DOS removes only empty directories. A directory that allows
    // creating but not deleting counts as not writable.
    int deleted = dos_delete(file);
    (void)dos_remove_dir(probe);
    return deleted == 0 ? 1 : 0;
}

int ensure_free_space(const char* path, uint32_t need_kb, int message) {
    int drive = path_drive(path);
    // path_drive counts A as 0 and free_kb counts it as 1. An unknown drive has 0 KiB free, so it
    // passes only when nothing is needed.
    uint32_t free = drive >= 0 ? free_kb(drive + 1) : 0;
    if (free >= need_kb) return 1;
    char letter = static_cast<char>('A' + (drive >= 0 ? drive : 0));
    // The message passed in must take a character and two longs, in this order.
    ui_alert(-1, true, 0, 0, 0, message, letter, static_cast<long>(free),
             static_cast<long>(need_kb));
    wait_enter_or_seconds(k_space_wait_seconds);
    return 0;
}

void report_path_error(int kind, const char* path) {
    switch (kind) {
        case PATH_DRIVE_KIND:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_UNSUITABLE_DRIVE));
            break;
        case PATH_NOT_DRIVE:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_BAD_DRIVE_LETTER));
            break;
        case PATH_SAME_REMOVABLE:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_TARGET_ON_SOURCE_DRIVE));
            break;
        case PATH_HOLDS_SOURCE:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_TARGET_HOLDS_KIT),
                     path);  // kvmsg installer 132: s
            break;
        case PATH_NOT_EXPANDED: {
            // A null or empty path shows a blank in place of the letter.
            char letter = path && path[0] ? path[0] : ' ';
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_PATH_NOT_EXPANDED),
                     letter);  // kvmsg installer 137: c
            break;
        }
        case PATH_TOO_LONG:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_DIRECTORY_TOO_LONG), path,
                     static_cast<int>(DIRECTORY_MAX_LENGTH));  // kvmsg installer 231: s d
            break;
        case PATH_NOT_WRITABLE:
            ui_alert(-1, true, k_error_row, 0, 0, msg_installer(IMSG_DIRECTORY_NOT_WRITABLE),
                     path);  // kvmsg installer 232: s
            break;
        default:
            break;
    }
}
