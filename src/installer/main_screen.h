#pragma once
// The main screen of the interactive installation: one form on which the user sets the target,
// Windows and client directories, the serial port, the memory manager and the modules, and then
// presses the install button (or leaves with Esc).
//
//   row 0   text 68       row 1   target directory field        (help 6)
//   row 2   text 177      row 3   Windows directory field       (help 104)
//   row 4   text 203      row 5   client directory field        (help 204)
//   row 6   text 178      row 7   serial-port choice            (pop-up titled 184)
//   row 8   text 207      row 9   memory-manager choice         (pop-up titled 208)
//   row 10  text 168      row 11  one check box per module, "Common" modules excepted (help 167)
//   after one empty row: text 70 and the install button (text 27, help 117)
//
// The settings are updated as the user leaves each field or chooses in a list, so the driver
// reads InstallSettings, never the screen. The form lives from build_main_screen until
// free_main_screen; running it again keeps what the fields hold.

#include <cstddef>
#include <cstdint>

struct Field;

constexpr int MAIN_FIELD_WIDTH = 46;
constexpr int MAIN_LABELLED_MODULES = 13;  // only the first 13 table rows get a label
constexpr int MODULE_LABEL_SIZE = 64;
// What a handler answers to keep the cursor in its field (the form's cancel code).
constexpr int MAIN_STAY = 0x7F;

// Builds the screen's items into a list of their own: 0, or -1 when an item cannot be made.
int build_main_screen();
// Shows the key legend, runs the screen until the install button or Esc ends it, removes the
// legend: 0 (form_result tells what the user chose), -1 when the screen cannot be shown.
int run_main_screen();
// Frees the screen's items (at clean-up).
void free_main_screen();

// A module's label: five blanks, the name, "?", blanks and the size ("%uK", nothing for 0) of
// table row `row`, width - 2 characters in all (never more than the buffer holds).
void module_label(char* buffer, size_t size, const char* name, int row, int width);

// The field handlers: the form's editor of the field, then the check of what it holds.
// Directory fields: validate_directory; on success the (expanded) text goes to target_dir,
// windows_dir or client_dir; on failure MAIN_STAY.
int target_field_handler(Field* field, int action);
int windows_field_handler(Field* field, int action);
int client_field_handler(Field* field, int action);
// A choice made: serial_port and serial_irq from the chosen pair, after the edit dialog when the
// choice is the one the user may edit (its text is installer message 183).
int serial_port_handler(Field* field, int action);
// A choice made: the memory manager becomes the current one, loadhigh_command its command.
int memory_manager_handler(Field* field, int action);
// The install button: the three directories checked in order, the free space, then form_result
// set (1 when a module other than row 0 is chosen) and the screen ended.
int install_handler(Field* field, int action);
// KiB of the chosen modules, the figure the free-space checks compare with.
uint32_t selected_kb();
