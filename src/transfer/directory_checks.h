#pragma once
// The checks of a directory the user types: a target, Windows or client directory on the main
// screen, or a source directory at the source-disk prompt; whether a network directory can be
// written; whether a drive has room enough.

#include <cstddef>
#include <cstdint>

// What failed in a directory check; report_path_error shows the matching message.
enum PathErrorKind : int {
    PATH_DRIVE_KIND = 1,      // a drive kind that cannot hold the installation
    PATH_NOT_DRIVE = 2,       // no drive letter and colon
    PATH_SAME_REMOVABLE = 3,  // the removable drive the installation runs from
    PATH_HOLDS_SOURCE = 4,    // the source directory or one of its parents
    PATH_TOO_LONG = 7,        // more than DIRECTORY_MAX_LENGTH characters in full form
    PATH_NOT_EXPANDED = 9,    // DOS cannot make it absolute
    PATH_NOT_WRITABLE = 10,   // a network directory that cannot be written
};

// The longest full form of a target directory, before its trailing backslash.
constexpr size_t DIRECTORY_MAX_LENGTH = 47;

// Checks the directory in `path` (a buffer of `size` bytes) and may rewrite it into its full
// form with a trailing backslash; sets or clears same_drive_swap. 1 valid, 0 invalid (after its
// message).
int validate_directory(char* path, size_t size);
// The check of a source directory: 1 valid (expanded and with a trailing backslash), 0 invalid.
int validate_source_dir(char* path, size_t size);
// 1 when a directory and a file can be made and removed in the directory or, when it does not
// exist yet, in the nearest existing directory above it (never in the drive's root).
int probe_writable(const char* directory);
// 1 when the path's drive has at least `need_kb` KiB free; otherwise shows `message` with the
// drive letter, the free and the needed KiB, waits a little, and answers 0.
int ensure_free_space(const char* path, uint32_t need_kb, int message);
// Shows the message of a failed directory check in an alert that waits for a key.
void report_path_error(int kind, const char* path);
