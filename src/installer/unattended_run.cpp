// The unattended run: rules, then files, of the sets the response file names.

#include "installer/unattended_run.h"

#include <string>
#include <utility>
#include <vector>

#include "installer/description/description_state.h"
#include "installer/description/packing_list.h"
#include "installer/description/response_file.h"
#include "installer/installer_state.h"
#include "installer/operations.h"
#include "installer/packing_entry.h"
#include "installer/settings/install_settings.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_path.h"
#include "transfer/directory_checks.h"
#include "transfer/disk_checks.h"
#include "transfer/drive_checks.h"
#include "transfer/gauge.h"
#include "transfer/target_marker.h"
#include "ui/alert.h"
#include "ui/screen.h"

namespace {

// Carries out an installation from the response file in two passes, first rules, then files.
// run_unattended runs the Common set and then each component named in the header; run_set_rules
// does the work and records every set in sets_run. copy_entries walks that list, so it must come
// after the rules. Packing list walks start with restart 1 and go on with 0, and one must end
// before the next begins. Failures are shown on screen, and the ones that end the run early are
// noted as well.
constexpr size_t k_line_size = 256;
constexpr size_t k_name_size = 64;
constexpr int k_status_row = 8;
constexpr const char* k_common = "Common";

int open_set_box(const char* group, const char* set) {
    return ui_alert(-1, false, k_status_row, 0, 0, msg_installer(IMSG_GROUP_AND_SET), group,
                    set);  // kvmsg installer 14: s s
}

// Keys are numbered from 1, so i = 2 reads "Comp2". The default is an empty text, which callers
// take as a gap in the numbering and skip.
void component_name(const char* section, int i, char* out, size_t size) {
    char key[16] = {};
    format_text(key, sizeof key, "Comp%d", i);
    rsp_get_string(section, key, "", out, size);
}

// Whether a component section names at least one set.
bool names_a_set(const char* section) {
    int count = rsp_get_int(section, "ComponentCount", 0);
    for (int j = 1; j <= count; ++j) {
        char set[k_name_size] = {};
        component_name(section, j, set, sizeof set);
        if (set[0]) return true;
    }
    return false;
}

// Calls visit(section, set) for every set that a component of the response file names, in the
// order the run takes them.
template <typename Visit>
void for_each_component_set(Visit visit) {
    int count = rsp_get_int("Header", "ComponentCount", 0);
    for (int i = 1; i <= count; ++i) {
        char section[k_name_size] = {};
        component_name("Header", i, section, sizeof section);
        if (!section[0]) continue;
        int sets = rsp_get_int(section, "ComponentCount", 0);
        for (int j = 1; j <= sets; ++j) {
            char set[k_name_size] = {};
            component_name(section, j, set, sizeof set);
            if (set[0]) visit(section, set);
        }
    }
}

// The 0 passed to the walk selects file entries; count_set_rules passes 1 for rule lines.
int count_set_entries(const char* group, const char* set) {
    char line[k_line_size];
    int count = 0;
    for (int restart = 1; pl_next_in_set(line, sizeof line, group, set, 0, restart) == 1;
         restart = 0)
        ++count;
    return count;
}

// The copy phase: every entry of the sets that ran, in the same order, one walk at a time.
void copy_entries() {
    InstallSettings& s = install_settings();
    InstallerRun& run = installer_run();
    run.entries_total = 0;
    run.entries_done = 0;
    for (const auto& [group, set] : installer_run().sets_run)
        run.entries_total += count_set_entries(group.c_str(), set.c_str());
    int box = -1;
    char line[k_line_size];
    for (const auto& [group, set] : installer_run().sets_run) {
        for (int restart = 1;
             pl_next_in_set(line, sizeof line, group.c_str(), set.c_str(), 0, restart) == 1;
             restart = 0) {
            int result = install_packing_entry(line, &box, DiskRequest::autoload);
            if (s.display_percent) gauge_update(percent(run.entries_done, run.entries_total));
            ++run.entries_done;
            // No buffer, or a write failed: the rest of this set cannot be written either, and
            // each of its files counts as not installed.
            if (result == -1) {
                while (pl_next_in_set(line, sizeof line, group.c_str(), set.c_str(), 0, 0) == 1)
                    entry_skipped(line);
                break;
            }
        }
    }
    if (box >= 0) ui_alert_close(box);
    if (s.display_percent) gauge_update(100);
}

// What the run tells at its end: copies that failed, rules that could not run, a packing list
// that could not be read to its end (its walks stopped early: rules or files are missing).
void report_end() {
    InstallerRun& run = installer_run();
    if (run.copies_failed > 0)
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_FILES_NOT_COPIED),
                 run.copies_failed);  // kvmsg installer 47: d
    if (run.rules_skipped > 0)
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_RULES_TOKEN_MISSING_COUNT),
                 run.rules_skipped);  // kvmsg installer 241: d
    if (run.rules_refused > 0)
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_RULES_FILE_IS_DEVICE_COUNT),
                 run.rules_refused);  // kvmsg installer 274: d
    if (run.memory_failures > 0)
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_STEPS_NO_MEMORY_COUNT),
                 run.memory_failures);  // kvmsg installer 277: d
    if (description_unreadable()) {
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_PACKING_LIST_CUT_SHORT));
        note_failure(msg_installer(IMSG_PACKING_LIST_CUT_SHORT));
    }
}

}  // namespace

// Asked twice at the end of a run: for the report, and again for the result.
bool description_unreadable() {
    const DescriptionState& d = description_state();
    return d.packing_list.read_failed || d.response_file.read_failed;
}

// When rules are not wanted the set is not recorded either, so its files stay uncopied as well.
int run_set_rules(const char* group, const char* set, int want_rules) {
    if (!want_rules) return 0;
    InstallSettings& s = install_settings();
    // Recorded before the walk, so a set without any rule still gets its files copied. A set named
    // twice is recorded, and copied, twice.
    installer_run().sets_run.emplace_back(group, set);
    int box = open_set_box(group, set);
    char line[k_line_size];
    for (int restart = 1; pl_next_in_set(line, sizeof line, group, set, 1, restart) == 1;
         restart = 0) {
        // Only a result of 1 counts as done; for other results the gauge stays where it was.
        if (run_operation(line, &box) == 1) ++s.rules_done;
        if (s.display_percent) gauge_update(percent(s.rules_done, s.rules_total));
        // run_operation gets the address of the box and may have closed or replaced it. A fresh
        // one is opened for the next rule.
        if (box >= 0) ui_alert_close(box);
        box = open_set_box(group, set);
    }
    // Closes the box opened for a rule that did not come, which includes the first box of a set
    // without rules.
    if (box >= 0) ui_alert_close(box);
    return 0;
}

int run_component(const char* section, int want_rules) {
    int count = rsp_get_int(section, "ComponentCount", 0);
    if (count == 0) return 1;
    // Stays 1 when the count is above 0 but every name is empty.
    int result = 1;
    for (int i = 1; i <= count; ++i) {
        char set[k_name_size] = {};
        component_name(section, i, set, sizeof set);
        if (set[0]) result = run_set_rules(section, set, want_rules);
    }
    return result;
}

// Uses the same walk as run_set_rules, so the total matches the rules that will be tried. It must
// not be called while another walk is under way.
int count_set_rules(const char* group, const char* set) {
    char line[k_line_size];
    int count = 0;
    for (int restart = 1; pl_next_in_set(line, sizeof line, group, set, 1, restart) == 1;
         restart = 0)
        ++count;
    return count;
}

int count_rules() {
    InstallSettings& s = install_settings();
    char text[256] = {};
    // The format is copied first: a looked-up text may only last until the next look-up.
    const std::string format = msg_text(msg_installer(IMSG_COUNTING));
    format_text(text, sizeof text, format.c_str(),
                msg_text(msg_installer(IMSG_INSTALLATION_RULES)));
    static char shown[256];
    settings_copy_text(shown, sizeof shown, text);
    constexpr int k_count_text = -38;
    msg_set_variable(k_count_text, shown);
    int box = ui_alert(-1, false, k_status_row, 0, 0, k_count_text);
    s.rules_total = 0;
    int count = rsp_get_int("Header", "ComponentCount", 0);
    if (count == 0) {
        ui_alert_close(box);
        return 0;
    }
    int total = 0;
    for_each_component_set(
        [&total](const char* section, const char* set) { total += count_set_rules(section, set); });
    total += count_set_rules(k_common, k_common);
    s.rules_total = static_cast<uint16_t>(total);
    ui_alert_close(box);
    return 1;
}

int check_unattended_target() {
    InstallSettings& s = install_settings();
    int drive = path_drive(s.target_dir.data());
    if (drive >= 0 && is_removable(drive)) {
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_TARGET_ON_REMOVABLE),
                 s.target_dir.data());  // kvmsg installer 244: s
        note_failure(msg_installer(IMSG_TARGET_ON_REMOVABLE),
                     s.target_dir.data());  // kvmsg installer 244: s
        return 0;
    }
    if (drive >= 0 && drive_kind(drive) == DRIVE_NETWORK &&
        probe_writable(s.target_dir.data()) != 1) {
        report_path_error(PATH_NOT_WRITABLE, s.target_dir.data());
        note_failure_text(std::string(s.target_dir.data()) + " cannot be written");
        return 0;
    }
    return 1;
}

uint32_t unattended_kb() {
    uint64_t bytes = 0;
    auto add_set = [&bytes](const char* group, const char* set) {
        char line[k_line_size];
        for (int restart = 1; pl_next_in_set(line, sizeof line, group, set, 0, restart) == 1;
             restart = 0) {
            uint32_t size = 0;
            if (pl_entry_size(line, &size)) bytes += size;
        }
    };
    add_set(k_common, k_common);
    for_each_component_set(add_set);
    uint64_t kib = bytes >> 10;
    return kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(kib);
}

int check_unattended_space() {
    const InstallSettings& s = install_settings();
    // As the main screen's Install does: the free KiB must be more than the files need.
    if (free_kb(path_drive(s.target_dir.data()) + 1) > unattended_kb()) return 1;
    constexpr int k_free_space_row = 15;
    ui_alert(-1, true, k_free_space_row, 0, 0, msg_installer(IMSG_NOT_ENOUGH_SPACE));
    note_failure(msg_installer(IMSG_NOT_ENOUGH_SPACE));
    return 0;
}

int check_target_disk() {
    if (check_disk(4) == 0) return 1;
    char root[4] = {install_settings().target_dir[0], ':', '\\', 0};
    ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_TARGET_DISK_UNUSABLE),
             root);                                                // kvmsg installer 101: s
    note_failure(msg_installer(IMSG_TARGET_DISK_UNUSABLE), root);  // kvmsg installer 101: s
    return 0;
}

int run_unattended() {
    InstallSettings& s = install_settings();
    InstallerRun& run = installer_run();
    installer_run().sets_run.clear();

    if (s.display_percent && count_rules() == 0) {
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_NO_COMPONENT_CHOSEN));
        note_failure(msg_installer(IMSG_NO_COMPONENT_CHOSEN));
        return -1;
    }
    settings_set_text(run.ini_display_dir, s.windows_dir.data());
    if (!check_target_disk()) return -1;
    info_window_open();
    int count = rsp_get_int("Header", "ComponentCount", 0);
    if (count == 0) {
        info_window_close();
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_NO_COMPONENT_CHOSEN));
        note_failure(msg_installer(IMSG_NO_COMPONENT_CHOSEN));
        return 1;
    }
    if (s.display_percent) gauge_open(0);
    int saved_delay = scr_animation_steps();
    scr_set_animation_steps(0);

    run_set_rules(k_common, k_common, 1);
    int result = 0;
    for (int i = 1; i <= count; ++i) {
        char section[k_name_size] = {};
        component_name("Header", i, section, sizeof section);
        if (!section[0]) continue;
        run_component(section, 1);
        result = names_a_set(section) ? 0 : 1;
    }
    if (s.display_percent) gauge_open(1);
    copy_entries();

    // The run is over: its windows go before the alerts that tell how it ended.
    if (s.display_percent) gauge_close();
    info_window_close();
    report_end();
    scr_set_animation_steps(saved_delay);
    delete_target_marker();
    if (run.copies_failed > 0 || run.memory_failures > 0 || description_unreadable()) return 1;
    return result;
}
