#pragma once
// Directory services: find first/next, delete, rename, make and remove directories,
// attributes, free space.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/dos/dos_error.h"

// One directory search, as DOS keeps it in the disk transfer area. Entries come sorted by their
// upper-case name (so every run lists a folder in the same order); in a folder below the root,
// "." and ".." come first when directories are searched for.
struct DosFindState;
struct DosFind {
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t size = 0;
    char name[256] = {};  // 8.3 names upper-cased as DOS shows them; long host names as they are
    std::shared_ptr<DosFindState> state;
};

// attribute_mask: normal files are always found; hidden, system and directory entries only when
// their bit is in the mask (read-only and archive bits do not matter); 08h alone finds the
// volume label, which host drives do not have. 0, DOS_ENOFILE (no match), DOS_ENOPATH (folder
// missing), DOS_EDRIVE.
[[nodiscard]] DosError dos_find_first(const char* pattern, int attribute_mask, DosFind* find);
// 0 or DOS_ENMFILE.
[[nodiscard]] DosError dos_find_next(DosFind* find);

// DOS wildcard match of one name against one pattern, as find-first matches them: both split at
// their last "." into name and extension, each side matched on its own, "?" matching one
// character or the end, "*" the rest of its side; case-blind.
bool dos_wildcard_match(const char* pattern, const char* name);

[[nodiscard]] DosError dos_delete(const char* path);  // 41h: 0, DOS_ENOFILE, DOS_EACCES
[[nodiscard]] DosError dos_rename(const char* from,
                                  const char* to);        // 56h: also moves within one drive
[[nodiscard]] DosError dos_make_dir(const char* path);    // 39h: created upper-case
[[nodiscard]] DosError dos_remove_dir(const char* path);  // 3Ah: empty folders only

// Attributes of a file or directory (function 4300h / 4301h). Setting cannot add the directory
// or volume bits.
[[nodiscard]] DosError dos_get_attributes(const char* path, uint8_t* attributes);
[[nodiscard]] DosError dos_set_attributes(const char* path, uint8_t attributes);

// Free space as DOS function 36h reports it: at most 65535 clusters of 64 sectors of 512 bytes,
// so never more than just under 2 GiB, however large the host disk.
struct DosDiskFree {
    uint16_t sectors_per_cluster = 0;
    uint16_t bytes_per_sector = 0;
    uint16_t free_clusters = 0;
    uint16_t total_clusters = 0;
};
// drive_number: 0 = current drive, 1 = A. 0 or DOS_EDRIVE.
[[nodiscard]] DosError dos_disk_free(int drive_number, DosDiskFree* out);
