// The interactive installation's driver.

#include "installer/interactive_install.h"
#include "installer/unattended_run.h"

#include <cstdint>
#include <cstring>

#include "editors/net_cfg.h"
#include "editors/startup_files.h"
#include "installer/description/packing_list.h"
#include "installer/installer_state.h"
#include "installer/main_screen.h"
#include "installer/operations.h"
#include "installer/packing_entry.h"
#include "installer/settings/install_settings.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "transfer/copy_queue.h"
#include "transfer/disk_checks.h"
#include "transfer/drive_checks.h"
#include "transfer/gauge.h"
#include "transfer/target_marker.h"
#include "transfer/transfer_state.h"
#include "ui/alert.h"
#include "ui/screen.h"

namespace {

// Carries out an installation whose settings are already chosen: it checks the target disk and the
// free space, adds up the work, runs the rules of the selected modules, copies their files, then
// updates NET.CFG and the PATH. Rules and files are both read with pl_next_in_group, whose last
// argument is 1 on the first call of a walk and 0 on the calls that go on with it. The steps leave
// their failures as counters in the shared InstallerRun, and these are shown and turned into the
// result only at the end, after the swap queue has been flushed.
constexpr size_t k_line_size = 256;
constexpr int k_free_space_row = 15;
constexpr int k_failures_row = 15;
constexpr int k_target_disk = 4;

void refuse_target_disk() {
    char root[4] = {};
    format_text(root, sizeof root, "%c:\\", install_settings().target_dir[0]);
    ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_TARGET_DISK_UNUSABLE),
             root);                                                // kvmsg installer 101: s
    note_failure(msg_installer(IMSG_TARGET_DISK_UNUSABLE), root);  // kvmsg installer 101: s
}

// What the run opened and changed, put back on every way out of it.
struct DriverWindows {
    // Makes end() harmless before begin() and on a second call. There is no destructor, so a
    // return placed after begin() has to call end() itself.
    bool open = false;
    int delay = 0;

    void begin() {
        gauge_open(0);
        info_window_open();
        // Read before it is set to 0, or end() would have nothing but 0 to put back.
        delay = scr_animation_steps();
        scr_set_animation_steps(0);
        open = true;
    }
    void end() {
        if (!open) return;
        gauge_close();
        info_window_close();
        scr_set_animation_steps(delay);
        open = false;
    }
};

}  // namespace

// The count starts a new walk of the packing list, so it must not be called in the middle of
// another walk. With an entry_count of 0 and seven entry lines it returns 7.
int module_entry_total(const char* module, int entry_count) {
    if (entry_count > 0) return entry_count;
    char line[k_line_size];
    int lines = 0;
    for (int r = pl_next_in_group(line, sizeof line, module, 0, 1); r;
         r = pl_next_in_group(line, sizeof line, module, 0, 0))
        ++lines;
    return lines;
}

void run_module_rules(const char* module, int total, int* done) {
    settings_set_text(installer_run().ini_display_dir, install_settings().windows_dir.data());
    char line[k_line_size];
    // The operations share this alert box through its address; it stays -1 while none is open and
    // is closed once, after the last rule.
    int box = -1;
    for (int r = pl_next_in_group(line, sizeof line, module, 1, 1); r;
         r = pl_next_in_group(line, sizeof line, module, 1, 0)) {
        // Only a result of 1 counts as done: after a rule that did not run, a gauge at 3 of 12
        // stays at 3 of 12. `done` runs on from module to module.
        if (run_operation(line, &box) == 1) ++*done;
        gauge_update(percent(*done, total));
    }
    if (box >= 0) ui_alert_close(box);
}

int run_module_entries(const char* module, int total, int* count) {
    char line[k_line_size];
    int box = -1;
    for (int r = pl_next_in_group(line, sizeof line, module, 0, 1); r;
         r = pl_next_in_group(line, sizeof line, module, 0, 0)) {
        // Only -1 ends the copying of this module. The loop below passes 0 and so goes on with the
        // same walk, from the entry after this one; a 1 would start over and report files already
        // copied as skipped.
        if (install_packing_entry(line, &box) == -1) {
            // The module's other files are not copied: each is a file missing from the target.
            while (pl_next_in_group(line, sizeof line, module, 0, 0)) entry_skipped(line);
            if (box >= 0) ui_alert_close(box);
            return -1;
        }
        // Shown before counting, so four entries with a total of 4 show 0, 1, 2 and 3 of 4; the
        // full gauge comes from the gauge_update(100) in run_interactive_install.
        gauge_update(percent(*count, total));
        ++*count;
    }
    if (box >= 0) ui_alert_close(box);
    return 0;
}

int run_interactive_install() {
    InstallSettings& st = install_settings();
    InstallerRun& run = installer_run();
    // Two characters cover the drive letter and its colon, so A:\KIT and A:\NET are the same
    // drive. The comparison is exact: a: and A: would count as different.
    if (std::strncmp(st.source_dir.data(), st.target_dir.data(), 2) == 0 &&
        is_removable(path_drive(st.source_dir.data()))) {
        st.same_drive_swap = 1;
        st.swap_check_kind = 1;
    }
    if (check_disk(k_target_disk) != 0) {
        refuse_target_disk();
        return -1;
    }
    // An equal amount is refused too: 5000 KB selected needs more than 5000 KB free.
    if (free_kb(path_drive(st.target_dir.data()) + 1) <= selected_kb()) {
        ui_alert(-1, true, k_free_space_row, 0, 0, msg_installer(IMSG_NOT_ENOUGH_SPACE));
        note_failure(msg_installer(IMSG_NOT_ENOUGH_SPACE));
        // Once the first disk check has passed, each return of this function deletes the target
        // marker.
        delete_target_marker();
        return -1;
    }
    DriverWindows windows;
    windows.begin();
    if (check_disk(k_target_disk) != 0) {
        // Comes before the refusal, so that its alert is shown with the gauge closed and the
        // animation steps restored.
        windows.end();
        refuse_target_disk();
        delete_target_marker();
        return -1;
    }

    st.swap_check_kind = 5;
    settings_set_text(run.ini_display_dir, st.windows_dir.data());
    int rules_total = 0, entries_total = 0;
    // Both totals are complete before the first rule runs, so the gauge has one scale for all
    // modules: with 3 and 5 rules, the first module ends at 3 of 8. The second limit keeps the
    // index inside the components array whatever module_count says.
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i) {
        if (!st.components[i].selected) continue;
        rules_total += st.components[i].rule_count;
        entries_total +=
            module_entry_total(st.components[i].name.data(), st.components[i].entry_count);
    }
    int rules_done = 0;
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i)
        if (st.components[i].selected)
            run_module_rules(st.components[i].name.data(), rules_total, &rules_done);
    gauge_open(1);
    // One counter for all modules, to match entries_total; starting it again for each module would
    // make the gauge fall back.
    int entries_done = 0;
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i)
        if (st.components[i].selected)
            run_module_entries(st.components[i].name.data(), entries_total, &entries_done);

    char net_cfg[k_line_size] = {};
    settings_dir_path(net_cfg, sizeof net_cfg, st.client_dir.data(), "NET.CFG");
    NetcfgRecord driver;
    driver.value[DRIVER_INTERRUPT] = st.serial_irq;
    driver.value[DRIVER_PORT] = st.serial_port;
    update_net_cfg(net_cfg, driver);
    add_windows_to_path();
    gauge_update(100);

    // Files the disk-swapping queue still holds are written only by its last flush.
    if (st.same_drive_swap) {
        // Has to be set before the queue_file call, which makes the last flush.
        transfer_state().queue_final = 1;
        queue_file("LAST_FILE", "LAST_FILE");
        // A file lost here raises copies_failed, so this loop must stay ahead of the report and
        // the return: two failed copies and one lost file are told as 3.
        for (const std::string& lost : queue_not_written()) {
            ++run.copies_failed;
            note_failure_text(lost +
                              " was not written: the copy held in memory could not be put there");
        }
    }
    windows.end();
    if (run.copies_failed > 0)
        ui_alert(-1, true, k_failures_row, 0, 0, msg_installer(IMSG_FILES_NOT_COPIED),
                 run.copies_failed);  // kvmsg installer 47: d
    if (run.rules_refused > 0)
        ui_alert(-1, true, k_failures_row, 0, 0, msg_installer(IMSG_RULES_FILE_IS_DEVICE_COUNT),
                 run.rules_refused);  // kvmsg installer 274: d
    if (run.memory_failures > 0)
        ui_alert(-1, true, k_failures_row, 0, 0, msg_installer(IMSG_STEPS_NO_MEMORY_COUNT),
                 run.memory_failures);  // kvmsg installer 277: d
    // A packing list read short stopped its walks early: rules or files are missing.
    bool unreadable = description_unreadable();
    if (unreadable) {
        ui_alert(-1, true, k_failures_row, 0, 0, msg_installer(IMSG_PACKING_LIST_CUT_SHORT));
        note_failure(msg_installer(IMSG_PACKING_LIST_CUT_SHORT));
    }
    delete_target_marker();
    // Refused rules are reported above but do not change the result; failed copies, memory
    // failures and an unreadable packing list do.
    return run.copies_failed > 0 || run.memory_failures > 0 || unreadable ? -1 : 0;
}
