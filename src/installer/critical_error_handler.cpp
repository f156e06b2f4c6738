// Critical errors: which drive failed, then "fail" for the DOS call.

#include "installer/critical_error_handler.h"

#include "installer/installer_state.h"
#include "installer/settings/install_settings.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/critical_error.h"
#include "ui/alert.h"

namespace {

constexpr unsigned k_not_a_disk = 0x8000;
constexpr int k_fail = 3;
// The alert shows the message and the drive as the console line does.
constexpr int k_alert_text = -39;

}  // namespace

int critical_error_handler(unsigned /*error_word*/, unsigned device_word) {
    if (device_word & k_not_a_disk) return k_fail;
    char drive[3] = {static_cast<char>('A' + (device_word & 0xFF)), ':', 0};
    if (install_settings().ui_active) {
        static char text[320];
        format_text(text, sizeof text, "%s %s", installer_run().disk_error_text.data(), drive);
        msg_set_variable(k_alert_text, text);
        ui_alert(-1, true, 0, 0, 0, k_alert_text);
    } else {
        format_print("%s %s\n", installer_run().disk_error_text.data(), drive);
    }
    return k_fail;
}

void install_critical_error_handler() {
    settings_set_text(installer_run().disk_error_text, msg_text(msg_installer(IMSG_DISK_ERROR)));
    dos_set_critical_handler(&critical_error_handler);
}

void remove_critical_error_handler() {
    dos_set_critical_handler(nullptr);
}
