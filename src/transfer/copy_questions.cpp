/*
 * Builds the packed name of a source, asks before a target is overwritten and words the errors of
 * opening and creating. The answer about newer files lives in the shared transfer state, where one
 * question can settle all later ones. Without a keyboard to answer, a question not yet settled is
 * taken as No and that state stays untouched.
 */
#include "transfer/copy_questions.h"

#include <cstring>

#include "locale/characters.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "transfer/transfer_state.h"
#include "ui/alert.h"
#include "ui/keyboard.h"
#include "ui/menu.h"

// The last character gives way to an underscore: SETUP.EXE becomes SETUP.EX_, "READ." becomes
// "READ._" and README becomes README._ . A dot before the last backslash belongs to a folder, so
// C:\KIT.1\README also gets "._". prev_char steps back a whole character, so a double-byte one is
// not cut in half.
int packed_source_name(const char* source, char* out, size_t size) {
    size_t len = std::strlen(source);
    int dot = find_last_char(source, '.');
    int slash = find_last_char(source, '\\');
    const char* tail = nullptr;
    size_t keep = len;
    if (dot < 0 || dot < slash) {
        tail = "._";
    } else if (len > 0 && source[len - 1] == '.' && dot == static_cast<int>(len) - 1) {
        tail = "_";
    } else {
        keep = static_cast<size_t>(prev_char(source, static_cast<int>(len)));
        tail = "_";
    }
    size_t tail_len = std::strlen(tail);
    // Checked before anything is written: 254 kept characters, the underscore and the zero just
    // fill 256.
    if (keep + tail_len + 1 > size) return 1;
    std::memmove(out, source, keep);
    std::memcpy(out + keep, tail, tail_len + 1);
    return 0;
}

// Where no key can come, each question takes the answer that keeps the user's file: No.
int ask_overwrite_read_only(const char* path) {
    if (!kbd_keys_can_come()) return 0;
    int alert = ui_alert(-1, false, 8, 0, 0, msg_installer(IMSG_READ_ONLY_FILE),
                         path);  // kvmsg installer 89: s
    int answer = ui_yes_no(msg_installer(IMSG_OVERWRITE_READ_ONLY), 15, 0, 0);
    ui_alert_close(alert);
    return answer == 1 ? 1 : 0;
}

int ask_overwrite_newer(const char* path) {
    TransferState& t = transfer_state();
    // A settled answer comes before the keyboard test, so it also holds where no key can come.
    if (t.newer_ask_again == 0) return t.newer_answer;
    if (!kbd_keys_can_come()) return 0;
    int alert = ui_alert(-1, false, 7, 0, 0, msg_installer(IMSG_TARGET_IS_NEWER),
                         path);  // kvmsg installer 19: s
    t.newer_answer =
        ui_yes_no(msg_installer(IMSG_REPLACE_NEWER_FILE), 15, 0, t.newer_answer == 1 ? 1 : 0);
    ui_alert_close(alert);
    // Runs once, after the first question really put to the user. A No here sets newer_ask_again
    // to 0, and later calls return the stored answer at once.
    if (t.newer_first_time) {
        t.newer_first_time = 0;
        int message = t.newer_answer != 0 ? msg_installer(IMSG_REPLACING_NEWER)
                                          : msg_installer(IMSG_KEEPING_NEWER);
        alert = ui_alert(-1, false, 7, 0, 0, message, path);  // kvmsg installer 81: s
        t.newer_ask_again =
            ui_yes_no(msg_installer(IMSG_ASK_ABOUT_EACH_NEWER), 15, 0, t.newer_answer == 1 ? 1 : 0);
        ui_alert_close(alert);
    }
    return t.newer_answer;
}

int target_is_newer(const char* path, uint16_t date, uint16_t time) {
    DosFind find;
    if (dos_find_first(path, 0, &find) != 0) return 0;
    // DOS packs year, month and day from the high bits down, and the time likewise, so the joined
    // numbers compare in order of time: 0x5A216000 is later than 0x5A215800. Equal stamps are not
    // newer.
    uint32_t found = uint32_t{find.date} << 16 | find.time;
    uint32_t given = uint32_t{date} << 16 | time;
    return found > given ? 1 : 0;
}

void report_source_error(const char* path, int error) {
    int message = error == DOS_ENOFILE  ? msg_installer(IMSG_SOURCE_NOT_FOUND)
                  : error == DOS_EMFILE ? msg_installer(IMSG_TOO_MANY_OPEN_TO_READ)
                  : error == DOS_EACCES ? msg_installer(IMSG_ACCESS_DENIED)
                                        : -1;
    // Other errors give no alert here, whereas report_target_error has a general message for them.
    if (message != -1)
        ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, message, path);  // kvmsg installer 41: s
}

void report_target_error(const char* path, int error) {
    int message = error == DOS_EMFILE    ? msg_installer(IMSG_TOO_MANY_OPEN_TO_CREATE)
                  : error == DOS_EACCES  ? msg_installer(IMSG_CANNOT_WRITE_FILE)
                  : error == DOS_ENOPATH ? msg_installer(IMSG_DIRECTORY_NOT_FOUND)
                                         : msg_installer(IMSG_CANNOT_CREATE_FILE);
    ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, message, path);  // kvmsg installer 44: s
}
