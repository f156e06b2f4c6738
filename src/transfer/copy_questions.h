#pragma once
// What a copy asks and tells the user about its source and target: the name of the source's
// packed form, the questions before a read-only or newer target is overwritten, and the alerts
// of a source that cannot be opened and a target that cannot be made. The copy engine, the
// disk-swapping queue and the file written beside its target all use them, so they sit below
// the three.

#include <cstddef>
#include <cstdint>

// The screen row of the copy's alerts.
constexpr int COPY_REPORT_ROW = 7;

// The name under which the source's packed form is looked for: 0, or 1 when it does not fit.
int packed_source_name(const char* source, char* out, size_t size);

// 1 when the user agrees to overwrite a read-only file.
int ask_overwrite_read_only(const char* path);
// 1 (or any non-zero answer) when the user agrees to overwrite a file newer than the kit's;
// after the first such question the user may choose to take that answer for all later ones.
int ask_overwrite_newer(const char* path);
// 1 when the path names an existing file whose date and time are later than the given ones.
int target_is_newer(const char* path, uint16_t date, uint16_t time);

// The alerts of a source that cannot be opened and of a target that cannot be created.
void report_source_error(const char* path, int error);
void report_target_error(const char* path, int error);
