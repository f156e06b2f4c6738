#pragma once
// The DOS start-up files: the Windows directory on the PATH of AUTOEXEC.BAT, and the search
// of PATH for a file.

#include <cstddef>

// Appends "PATH <Windows directory>;%path%" to the boot drive's AUTOEXEC.BAT unless the running
// PATH already holds the Windows directory (compared in canonical form) or the file already has
// the line. 0 when AUTOEXEC.BAT has the line or needs none, else an error (the file as it was).
int add_windows_to_path();

// Looks for `name` in the directories of PATH (split at ";" only), in order. 1 found, with the
// entry as PATH writes it copied into `directory` (when not null); 0 not found; -1 when the entry
// does not fit `directory`.
int find_on_path(const char* name, char* directory, size_t size);
