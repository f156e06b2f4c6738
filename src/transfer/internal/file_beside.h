#pragma once
// Private to the transfer: a new file written beside its target under a temporary name, so that
// it takes the target's name only when whole.

#include <cstdint>

// Creates a free temporary name in the target's folder (DOS_MAX_PATH bytes at `temp`) and opens
// it for writing, making the target's directories when they are missing: 0, or the DosError.
// The name is noted before it is made (platform/durable_file), so that a copy stopped midway
// is put right, and its temporary file removed, by the next rewrite in the folder.
int beside_create(const char* target, char* temp, int* handle);
// Deletes a file, once more when the first try fails (no temporary file may stay behind).
void beside_remove(const char* path);
// Makes the whole, closed temporary file the target: a new target takes the temporary file's
// name at once; an old one is replaced as durable_commit_file does, and where that does not keep
// the date (on an image, and where the folder refuses renames the new content is copied over the
// old file) the date and time are set again, a second time when the first fails. 0, or the
// DosError: of the replace, with the target as it was and the temporary file gone; or of the
// date, with the new content in place and the temporary file gone.
int beside_commit(const char* temp, const char* target, bool target_exists, uint16_t date,
                  uint16_t time);

// A read-only target that the user allowed to be overwritten: its attribute is cleared for the
// copy and given back when the copy fails.
struct ReadOnlyTarget {
    bool cleared = false;
    uint8_t attributes = 0;
    bool exists = false;  // the target was there when asked
};
enum ReadOnlyAnswer : int { READ_ONLY_GO_ON = 0, READ_ONLY_DECLINED = 1, READ_ONLY_FAILED = 2 };
// Asks before a read-only target is overwritten and clears its attribute when allowed (a target
// that cannot be cleared is reported).
int read_only_allow(const char* target, ReadOnlyTarget* ro);
void read_only_give_back(const char* target, ReadOnlyTarget* ro);
