#pragma once
// DOS paths: drives, current directories and the absolute ("truename") form.
//
// A DOS path is an optional drive ("C:"), then components separated by "\" or "/". Relative
// paths start at the drive's current directory; "." stays, ".." goes up and never above the
// drive's root. The absolute form is upper-cased ("C:\DOS\FILE.TXT") and has no trailing
// separator except at the root ("C:\").

#include <cstddef>

constexpr int DOS_MAX_PATH = 260;  // longest absolute path the platform resolves, with its NUL

// Makes `path` absolute and upper-cased into `out` (of `size` bytes). Wildcards are kept.
// 0, or DOS_EDRIVE (no such drive), DOS_ENOPATH (bad name, or the result does not fit).
int dos_truename(const char* path, char* out, size_t size);

// Current drive as an index, A = 0.
int dos_get_current_drive();
// Selects the current drive (A = 0): 0, or DOS_EDRIVE.
int dos_set_current_drive(int drive);
// Current directory of a drive (0 = current drive, 1 = A), without drive and leading "\"
// ("" at the root, "DOS\SUB" below it), as DOS function 47h gives it. 0 or DOS_EDRIVE.
int dos_get_current_dir(int drive_number, char* out, size_t size);
// Changes the current directory of the path's drive (not the current drive): 0, DOS_ENOPATH.
int dos_set_current_dir(const char* path);

// True for DOS's character device names (CON, NUL, AUX, PRN, COM1-COM4, LPT1-LPT3, CLOCK$),
// with or without an extension, in any case, and with blanks anywhere before the extension
// (" CON", "NUL .TXT"), which DOS drops: DOS gives the device for such a name in any folder.
bool dos_is_device_name(const char* name);
