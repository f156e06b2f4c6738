#pragma once
// The start-up reading of the packing list, and the component table that the main screen shows
// as check boxes: one row per module (name, selected, size in KiB, entry and rule counts), at
// most SETTINGS_MAX_COMPONENTS rows.

#include <cstddef>

enum PreparePackingList : int {
    PREPARE_OK = 0,
    PREPARE_NO_PACKING_LIST = 1,     // PACKING.LST is missing in the source directory
    PREPARE_TOO_MANY_MODULES = 2,    // the interactive path cannot show every module
    PREPARE_NOTHING_TO_INSTALL = 3,  // no module for the screens, no group for an unattended run
};

// Finds the description files, reads the install switches and, for the interactive path
// (no_interface clear), fills the module list and the component table. With more modules than
// the table has rows the interactive path is refused (the first module that does not fit is
// kept in the description's state); the unattended path needs no table and goes on. A list
// that names no module (interactive) or holds no group (unattended: an empty file, say) is
// refused as well: the run could only end with nothing installed.
int prepare_packing_list();

// Fills the module list and the rows from the packing list: row 0 chosen, sizes and counts of
// each module's group. Returns the number of modules the list names (rows beyond the table's
// are not filled).
int fill_component_table();

// The console text of the refusal of a kit with too many modules, with its line end.
void module_limit_text(char* out, size_t size);
// The console text of the refusal of a list that names nothing to install, with its line end.
void nothing_to_install_text(char* out, size_t size);
