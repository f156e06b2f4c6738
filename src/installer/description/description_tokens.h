#pragma once
// Bracketed tokens of entry and rule lines: a lower-case letter, "[", the value, "]".
//
//   AN_ENTRY f[2] p[windows\KVNET.DRV] s[20480] t[1994-03-05 09:05] v[5.1.14]
//
// " f[" (the source disk: its marker file is "Disk" + the value), " p[" (the file's path) and
// " s[" (its size) are found with the blank in front of the letter; "t[" and "v[" anywhere.
// A path beginning with "windows" (any case) is the Windows directory's ("windows\" under the
// source directory), one beginning with "kvclient" the client directory's ("kvclient\" under the
// source); any other lies under the target directory.

#include <cstddef>

// The value of the token `tag` ("f[", " p[", ...) found in `line` (from `from` on when given)
// up to the next "]": 1 with the value in `out`, 0 when the token or its "]" is missing or the
// value does not fit (`out` emptied).
int find_token(const char* line, const char* tag, char* out, size_t size,
               const char* from = nullptr);

enum class EntryPlace { target, windows, client };

// Where an entry's p[...] path belongs, and the rest of it below that directory (after
// "windows\" or "kvclient\"; the whole path for the target).
EntryPlace entry_place(const char* path, const char** rest);
// The source path of an entry's p[...] value: source_dir + the path ("windows\" and "kvclient\"
// kept). 1, or 0 when it does not fit (`out` emptied).
int entry_source_path(const char* path, char* out, size_t size);
// The target path, by the editors' resolve_target_path (windows_dir or client_dir + the rest;
// below the target directory it also makes the folders along it). 1, or 0 when it does not fit.
int entry_target_path(const char* path, char* out, size_t size);

// True when a path that the kit gives names a DOS device (CON, " NUL.TXT", LPT1.BAT ...) in any
// of its parts, also as the paths above take it below the Windows or client directory
// ("windows CON" is that directory's CON): DOS would open the device, never a file.
bool kit_path_names_device(const char* path);
