#pragma once
// Finding the library's data files (message files, the error file, help files) in the language
// directories under NLS beside the program, honouring KVLANGUAGE.

#include <cstddef>

constexpr size_t MSG_PATH_SIZE = 257;   // path buffers of msg_find
constexpr size_t MSG_ERROR_SIZE = 256;  // error-text buffers of msg_find and msg_open
constexpr size_t MSG_LOAD_DIR_SIZE = 256;

// Sets the load directory from the program's path as started (argv[0], "C:\NET\INSTALL.EXE"
// gives "C:\NET\"); without a directory in it, the current drive's current directory.
void msg_set_load_dir(const char* program_path);
// The load directory ("" until set) and whether it is set.
const char* msg_load_dir();
bool msg_load_dir_is_set();
// Forgets the load directory (the state at program start).
void msg_reset_load_dir();

// Looks for `name` in the ten places in order. 0 with the full path, upper-cased, in `path`
// (MSG_PATH_SIZE bytes); 1 with `path` empty. When KVLANGUAGE is set and no language directory
// has the file, `error_text` (MSG_ERROR_SIZE bytes, or nullptr) says so.
int msg_find(const char* name, char* path, char* error_text);
