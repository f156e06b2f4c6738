#pragma once
// Version stamps inside the kit's files, and the replace rules of the packing list's file
// entries that use them with a date and time limit.
//
// A stamp is found by its key "VeRsIoN" (in this letter case) anywhere in a file: either
// "VeRsIoN=" and a text whose first number of the form digits "." digits, with the run of digits
// and dots around it, is the version; or "VeRsIoNiNfO" and a record whose text after "FVER="
// up to the first "," is the version. Only the first key of a file is looked at.

#include <cstdint>

constexpr int STAMP_BLOCK = 511;     // the scanner's block
constexpr int STAMP_KEY_LENGTH = 7;  // "VeRsIoN", also the step back between blocks
constexpr int STAMP_SHORTEST = 12;   // a block of fewer bytes holds no stamp

// The length of the version found in the file (its text in transfer_state().found_version), or
// 0 with an empty text when there is none or the file cannot be opened.
int read_version_stamp(const char* path);
// The version found by the last read_version_stamp.
const char* found_version();

// The entry's version rule against the existing file: 1 the file counts as newer than the
// kit's (or "v[-1]" and it exists), -1 "v[]" and the file has no stamp, 0 otherwise.
int version_rule(const char* path, const char* entry_line);
// 1 when the path names an existing file whose DOS date and time (date x 65536 + time, signed)
// are above `limit`.
int date_rule(const char* path, int32_t limit);
// 1 when the entry's file is to be copied over the target, 0 when the target stays.
int may_copy(const char* target, const char* entry_line);
