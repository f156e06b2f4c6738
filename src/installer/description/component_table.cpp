// The component table, filled from the packing list at start-up.

#include "installer/description/component_table.h"

#include <cstdio>
#include <string>

#include "installer/description/description_files.h"
#include "installer/description/description_state.h"
#include "installer/description/install_switches.h"
#include "installer/description/packing_list.h"
#include "installer/settings/install_settings.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "transfer/disk_checks.h"

// Turns the packing list into the module list and the component rows, and tells the caller whether
// the table can hold every module. prepare_packing_list locates the files first, since the later
// steps read through the paths found there, then reads the install switches, because they can set
// no_interface and so skip the table. The module list is complete before the first row is filled,
// as counting a group moves the same packing-list stream.
int fill_component_table() {
    InstallSettings& s = install_settings();
    DescriptionState& state = description_state();
    int count = pl_read_modules(&state.module_list);
    state.first_unfitting_module[0] = 0;
    int rows = count < SETTINGS_MAX_COMPONENTS ? count : SETTINGS_MAX_COMPONENTS;
    s.module_count = static_cast<uint16_t>(rows);
    // pl_count_group adds to the counts it is given, so a refill has to start from zeroed rows.
    for (ComponentRow& row : s.components) row = ComponentRow{};
    s.components[0].selected = 1;
    int index = 0;
    for (ListItem* item = state.module_list.first; item; item = item->next, ++index) {
        if (index >= SETTINGS_MAX_COMPONENTS) {
            settings_set_text(state.first_unfitting_module, item->text.c_str());
            break;
        }
        ComponentRow& row = s.components[index];
        settings_set_text(row.name, item->text.c_str());
        // The cast loses nothing, since pl_count_group answers at most 65535.
        row.size_kb = static_cast<uint16_t>(
            pl_count_group(item->text.c_str(), &row.entry_count, &row.rule_count));
    }
    // The uncapped count lets prepare_packing_list notice that modules were left out.
    return count;
}

int prepare_packing_list() {
    if (!locate_description_files(0)) return PREPARE_NO_PACKING_LIST;
    // Only a look for the first disk's marker: a kit copied to a hard disk may lack it.
    check_disk(DISK_FIRST_SOURCE);
    read_install_switches();
    if (install_settings().no_interface)
        return pl_has_group() ? PREPARE_OK : PREPARE_NOTHING_TO_INSTALL;
    int count = fill_component_table();
    if (count == 0) return PREPARE_NOTHING_TO_INSTALL;
    return count > SETTINGS_MAX_COMPONENTS ? PREPARE_TOO_MANY_MODULES : PREPARE_OK;
}

void module_limit_text(char* out, size_t size) {
    std::snprintf(out, size,
                  "The packing list names more than %d modules, more than the installer can "
                  "show.\nThe first module that does not fit: %s\n",
                  SETTINGS_MAX_COMPONENTS, description_state().first_unfitting_module.data());
}

void nothing_to_install_text(char* out, size_t size) {
    const InstallSettings& s = install_settings();
    const char* list = s.packing_list_path.data();
    std::string text = s.no_interface
                           ? format_string(msg_text(msg_installer(IMSG_NO_GROUP_IN_LIST)), list)
                           : format_string(msg_text(msg_installer(IMSG_NO_MODULE_IN_LIST)), list);
    std::snprintf(out, size, "%s\n", text.c_str());
}
