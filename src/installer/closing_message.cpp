// The closing text window, its wait and the closing alert.

#include "installer/closing_message.h"

#include <cstdlib>
#include <cstring>

#include "installer/settings/install_settings.h"
#include "installer/system_file_changes.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "receipt/plan.h"
#include "ui/alert.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// Builds the closing text from message pieces, shows it in a framed window, and holds it there
// until Enter is pressed or an hour passes. The wait hooks the keyboard's idle callback, which
// keeps the deadline in one shared KeyWait, and puts the previous callback back afterwards. An
// alert follows, and the run_configurator setting is then set however the wait ended.
constexpr long k_day_seconds = 86400;
constexpr size_t k_piece_size = 512;

// The closing wait's deadline in seconds since midnight, carried back a day when the clock
// passes midnight.
struct KeyWait {
    long deadline = 0;
    long last = 0;
};

bool wait_expired(void* arg) {
    KeyWait& w = *static_cast<KeyWait*>(arg);
    long now = clk_seconds();
    if (now < w.last) w.deadline -= k_day_seconds;
    w.last = now;
    return now >= w.deadline;
}

// A message copied into a piece buffer, formatted with the target directory when asked.
void piece(char (&buffer)[k_piece_size], int message, bool with_target = false) {
    // With the target directory, the message text serves as the format string.
    if (with_target)
        format_text(buffer, sizeof buffer, msg_text(message), install_settings().target_dir.data());
    else
        settings_copy_text(buffer, sizeof buffer, msg_text(message));
}

// What the run did to the user's system files: the files it changed, one a line under
// installer message 62, or installer message 80 when it changed none. The switch that keeps the
// system files is not the whole truth: some edits are made in place whatever it says.
std::string system_files_text() {
    std::vector<std::string> changed = system_files_changed();
    if (changed.empty()) return msg_text(msg_installer(IMSG_SYSTEM_FILES_UNCHANGED));
    std::string text = msg_text(msg_installer(IMSG_SYSTEM_FILES_CHANGED));
    for (const std::string& path : changed) text += "   " + path + "\n";
    return text + "\n";
}

}  // namespace

// Null texts after the first are skipped, but a null first text gives null. The caller must
// release the result with free.
char* join_texts(const char* first, const char* t2, const char* t3, const char* t4, const char* t5,
                 const char* t6, const char* t7, const char* t8, const char* t9, const char* t10) {
    if (!first) return nullptr;
    const char* texts[] = {first, t2, t3, t4, t5, t6, t7, t8, t9, t10};
    size_t length = 0;
    for (const char* t : texts)
        if (t) length += std::strlen(t);
    char* joined = static_cast<char*>(std::malloc(length + 1));
    if (!joined) return nullptr;
    size_t at = 0;
    for (const char* t : texts)
        if (t) {
            size_t n = std::strlen(t);
            std::memcpy(joined + at, t, n);
            at += n;
        }
    joined[at] = 0;
    return joined;
}

int show_text_window(const char* text, int palette, int row, int column, int height, int width,
                     int attribute) {
    // The palette pushed here is popped on both paths, even when no portal could be created. The
    // inner size leaves one cell for the frame on each side: 21 by 80 gives 19 by 78.
    pal_push(palette);
    int portal = ptl_create(row, column, height, width, height - 2, width - 2, true, nullptr,
                            attribute, PTL_FRAME_DOUBLE, attribute, false, false);
    if (portal >= 0) {
        ptl_select(portal);
        ptl_grow(' ', attribute);
        ptl_text(0, 1, text ? text : "", attribute);
        ptl_refresh();
    }
    pal_pop();
    return portal;
}

void wait_for_key(int32_t seconds) {
    // Nobody at the keyboard: the time given to read the text would pass for no one.
    if (!kbd_keys_can_come()) return;
    KeyWait w;
    w.last = clk_seconds();
    w.deadline = w.last + seconds;
    // The frame's clock goes on while the text is read.
    kbd_wait_key_until(&wait_expired, &w, KbdUntil::any_key, true);
}

void show_closing_message() {
    InstallSettings& s = install_settings();
    static char pieces[5][k_piece_size];
    // A plan changed nothing on the drives: its closing text says so and no more.
    bool plan = change_plan_active();
    std::string system_files = plan ? "" : system_files_text();
    char* text = nullptr;
    if (plan) {
        piece(pieces[0], msg_installer(IMSG_PLAN_COMPLETE));
        text = join_texts(pieces[0]);
    } else if (s.modify_system_files) {
        piece(pieces[0], msg_installer(IMSG_FILES_INSTALLED_CONFIGURED));
        piece(pieces[2], msg_installer(IMSG_CONFIGURED_INTO), true);  // kvmsg installer 78: s
        piece(pieces[4], msg_installer(IMSG_RESTART_TO_START));
        text = join_texts(pieces[0], system_files.c_str(), pieces[2], pieces[4]);
    } else {
        piece(pieces[0], msg_installer(IMSG_FILES_INSTALLED));
        piece(pieces[1], msg_installer(IMSG_INSTALLED_INTO), true);  // kvmsg installer 75: s
        piece(pieces[2], msg_installer(IMSG_ADD_STARTUP_COMMANDS));
        piece(pieces[3], msg_installer(IMSG_RESTART_TO_START));
        text = join_texts(pieces[0], pieces[1], system_files.c_str(), pieces[2], pieces[3]);
    }
    int window = show_text_window(text, 0, 1, 0, 21, 80, 0);
    wait_for_key(3600);
    if (window >= 0) ptl_remove(window);
    std::free(text);
    if (!plan)
        ui_alert(msg_installer(IMSG_INSTALLATION_COMPLETE), true, 0, 0, 2,
                 msg_installer(IMSG_CONFIGURATION_NEXT));
    s.run_configurator = 1;
}
