// The entry of INSTALL: the main flow from the memory check to the hand-off file.

#include "installer/main_flow.h"

#include <new>
#include <string>

#include "editors/text_file_editor.h"
#include "installer/closing_message.h"
#include "installer/critical_error_handler.h"
#include "installer/description/description_files.h"
#include "installer/description/packing_list.h"
#include "installer/description/response_file.h"
#include "installer/environment.h"
#include "installer/handoff_file.h"
#include "installer/installer_state.h"
#include "installer/interactive_install.h"
#include "installer/main_screen.h"
#include "installer/settings/install_settings.h"
#include "installer/startup.h"
#include "installer/system_file_changes.h"
#include "installer/unattended_run.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "transfer/drive_checks.h"
#include "ui/alert.h"
#include "ui/error_screen.h"
#include "ui/form.h"
#include "ui/keyboard.h"
#include "ui/ui_start.h"

namespace {

// A step of the clean-up that fails for want of memory does not keep the next from running.
template <typename Step>
void without_memory(Step step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
    }
}

void close_description_files() {
    pl_close();
    rsp_close();
}

// Before the exit key ends the program: the description files are closed as the clean-up would.
void on_exit_key(int) {
    installer_run().user_left = true;
    close_description_files();
}

// The QTK.INI that the configuration program reads, when the Windows directory lacks one.
void provide_qtk_ini() {
    InstallSettings& s = install_settings();
    char ini[300] = {};
    settings_dir_path(ini, sizeof ini, s.windows_dir.data(), "QTK.INI");
    int handle = -1;
    if (dos_fopen(ini, "rb", &handle) == 0) {
        (void)dos_close(handle);
        return;
    }
    char source[300] = {};
    settings_dir_path(source, sizeof source, s.target_dir.data(), "HSTACC\\QTK.INI");
    copy_text_file(source, ini);
}

int refuse_removable_target() {
    InstallSettings& s = install_settings();
    int drive = path_drive(s.target_dir.data());
    if (drive < 0 || !is_removable(drive)) return 0;
    ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_TARGET_ON_REMOVABLE),
             s.target_dir.data());  // kvmsg installer 244: s
    note_failure(msg_installer(IMSG_TARGET_ON_REMOVABLE),
                 s.target_dir.data());  // kvmsg installer 244: s
    return 1;
}

// The target, Windows and client directories must take changes: one that cannot (a
// write-protected disk, a read-only folder or image, an image another program holds, a full
// disk) is refused before the first change, once, with the cause, instead of an alert at every
// file. 1 when all can be written.
int directories_writable() {
    InstallSettings& s = install_settings();
    for (const char* dir : {s.target_dir.data(), s.windows_dir.data(), s.client_dir.data()}) {
        std::string why;
        if (dos_dir_writable(dir, &why) == 0 || why.empty()) continue;
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_TARGET_NOT_WRITABLE), dir,
                 why.c_str());  // kvmsg installer 267: s s
        note_failure(msg_installer(IMSG_TARGET_NOT_WRITABLE), dir,
                     why.c_str());  // kvmsg installer 267: s s
        return 0;
    }
    return 1;
}

int interactive_path() {
    InstallSettings& s = install_settings();
    FormRecord saved;
    frm_save(&saved);
    frm_begin();
    build_main_screen();
    do {
        s.form_result = 0;
        run_main_screen();
        if (s.form_result == 0 && ui_confirm_exit()) s.form_result = -1;
    } while (s.form_result == 0);
    frm_restore(&saved);
    system_files_remember();
    // A removable target, or a directory that cannot be written, is refused before anything is
    // written.
    if (s.form_result > 0 && (refuse_removable_target() || !directories_writable())) return -1;
    provide_qtk_ini();
    locate_description_files(1);
    set_system_file_dir();
    if (s.form_result <= 0) {
        installer_run().user_left = true;
        return -1;
    }
    if (!check_target_disk()) return -1;
    return run_interactive_install();
}

// The main flow from the memory check to the closing text.
void main_flow(int argc, char** argv) {
    InstallSettings& s = install_settings();
    int result = -1;
    if (!enough_memory()) {
        report_not_enough_memory();
        note_failure_text("not enough memory to run the installer");
    } else if (installer_startup(argc, argv) != 0) {
        note_failure_text("the installer could not start (its switches or its files)");
    } else if (running_under_windows()) {
        note_failure(msg_installer(IMSG_INSIDE_WINDOWS));
    } else {
        ui_set_exit_callback(&on_exit_key);
        install_critical_error_handler();
        installer_run().unwatched = !kbd_keys_can_come();
        if (description_unreadable()) {
            // The switches and the modules may be wrong: nothing is installed from them.
            ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_KIT_UNREADABLE));
            note_failure(msg_installer(IMSG_KIT_UNREADABLE));
        } else if (s.no_interface) {
            if (check_unattended_target() && directories_writable() && check_unattended_space()) {
                system_files_remember();
                locate_description_files(1);
                set_system_file_dir();
                result = run_unattended();
            }
        } else {
            result = interactive_path();
        }
        // The copies are over: no notes file kept for them stays in the target's folders.
        durable_settle();
        // A run in which a copy failed is no successful installation: no closing, no hand-off.
        if (result == 0 && installer_run().copies_failed == 0) {
            show_closing_message();
            installer_run().installed = true;
        }
    }
}

}  // namespace

int installer_main(int argc, char** argv) {
    InstallSettings& s = install_settings();
    bool memory_ran_out = false;
    // Steps that can fail for want of memory (a rule, a file) say so and the run goes on; what
    // runs short anywhere else ends the run here, through the whole clean-up.
    try {
        main_flow(argc, argv);
    } catch (const std::bad_alloc&) {
        memory_ran_out = true;
    }

    for (void (*step)() : {close_description_files, free_main_screen, ui_stop})
        without_memory(step);
    s.ui_active = 0;
    without_memory(free_environment_lists);
    without_memory(msg_close_all);
    if (memory_ran_out) {
        report_not_enough_memory();
        without_memory([] { note_failure_text("the installer ran out of memory"); });
    }
    // The hand-off file may meet a disk error too: the handler says so on the console.
    int code = s.run_configurator && write_handoff_file() == 1 ? 1 : 0;
    if (s.run_configurator && code == 0)
        note_failure_text("the hand-off file QTKCFG.TMP could not be written");
    remove_critical_error_handler();
    return code;
}

InstallOutcome installer_outcome(int stopped_code) {
    const InstallerRun& run = installer_run();
    if (run.user_left) return {"left by the user", run.failures};
    if (run.installed && run.failures.empty() && stopped_code < 0) return {"installed", {}};
    InstallOutcome outcome{"failed", run.failures};
    if (stopped_code >= 0)
        outcome.failures.push_back(
            "the installer stopped on an error it cannot go on from (exit code " +
            std::to_string(stopped_code) + "; its screen said why)");
    else if (outcome.failures.empty())
        outcome.failures.push_back("the installation did not come to its end");
    return outcome;
}

bool installer_unwatched() {
    return installer_run().unwatched;
}
