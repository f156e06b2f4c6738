#pragma once
// Private to the platform: the open-file table.

// Closes every handle (a new machine starts with none open).
void dos_close_all();
// Whether a handle is open on the host file (folders in use cannot be removed).
int dos_open_handle_count();
// Writes the bytes that handles hold back, before a call that looks at files by their paths.
void dos_write_held();
