#pragma once
// Putting one file of the kit in its place: copied from the source disk, or expanded when the
// disk holds it packed (its name's last character "_"), with the source's date and time.
//
// The new file is written beside the target under a temporary name and moved over the old one
// only when it is whole, so a copy that fails for any reason leaves the old file (or none, when
// there was none) and no temporary file. Overwriting a read-only file, or a file newer than the
// kit's, is asked first; the answer to the newer-file question may be kept for the whole run.

#include <cstdint>

constexpr uint32_t COPY_BUFFER_SIZE = 60000;     // the largest copy buffer
constexpr uint32_t COPY_MEMORY_RESERVE = 10000;  // free memory that a copy buffer leaves
constexpr uint32_t COPY_BUFFER_STEP = 1000;
constexpr uint32_t COPY_BUFFER_SMALLEST = 2000;

// What became of one copy, as the walk of a module's entries reads it.
enum CopyResult : int {
    COPY_DONE = 0,      // the file is in place, or was left alone by choice (the same path, or
                        // the user declined)
    COPY_FAILED = 1,    // the copy failed (reported)
    COPY_STOPPED = -1,  // no copy buffer could be had or a write failed: the walk stops
};

// Puts `source` in place as `target`. `display_name` is not used.
[[nodiscard]] CopyResult copy_file(const char* source, const char* target,
                                   const char* display_name);
