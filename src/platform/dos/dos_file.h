#pragma once
// File handles with DOS semantics.
//
// Binary handles pass bytes through. Text handles work as the DOS run-time library's text mode:
// reading turns CR LF into LF and stops for good at Ctrl-Z; writing turns each LF into CR LF.
// Handles are small integers (5 and up; 0 to 4 are DOS's standard devices) and a program has
// at most DOS_MAX_HANDLES of them open, as under DOS's default handle table.
//
// Every operation returns 0 or a DosError. Read-only files (DOS attribute 01h) cannot be
// opened for writing, truncated by a create, deleted or renamed: access denied, whoever the
// host user is.

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_error.h"

constexpr int DOS_MAX_HANDLES = 20;

enum DosOpenMode : int {
    DOS_READ = 0,
    DOS_WRITE = 1,
    DOS_READ_WRITE = 2,
    DOS_TEXT = 0x100,  // text mode (see above); combine with one of the three above
};

enum DosAttribute : uint8_t {
    DOS_ATTR_NORMAL = 0x00,
    DOS_ATTR_READ_ONLY = 0x01,
    DOS_ATTR_HIDDEN = 0x02,
    DOS_ATTR_SYSTEM = 0x04,
    DOS_ATTR_VOLUME = 0x08,
    DOS_ATTR_DIRECTORY = 0x10,
    DOS_ATTR_ARCHIVE = 0x20,
};

enum DosSeekOrigin : int { DOS_SEEK_SET = 0, DOS_SEEK_CUR = 1, DOS_SEEK_END = 2 };

// Opens an existing file (DOS function 3Dh). mode: DosOpenMode.
[[nodiscard]] DosError dos_open(const char* path, int mode, int* handle);
// Creates a file, or cuts an existing one to length 0 (function 3Ch); opened read and write.
// attributes: DosAttribute bits for a new file (DOS_ATTR_ARCHIVE is always added); flags: 0, or
// DOS_TEXT for a text handle.
[[nodiscard]] DosError dos_create(const char* path, int attributes, int* handle, int flags = 0);
// Creates a file only if none of that name exists (function 5Bh): DOS_EEXIST otherwise.
[[nodiscard]] DosError dos_create_new(const char* path, int attributes, int* handle, int flags = 0);
// Closes a handle, writing out what a text handle still holds and applying a date and time set
// on it. The handle is gone even when an error is returned.
[[nodiscard]] DosError dos_close(int handle);

// Reads up to `count` bytes; *done gets the number read (0 at the end of the file).
[[nodiscard]] DosError dos_read(int handle, void* buffer, size_t count, size_t* done);
// Writes `count` bytes; *done gets the number of bytes taken (fewer on a full disk, which DOS
// reports as a short count, not as an error). A text handle counts the bytes given, not the
// CR bytes it adds.
[[nodiscard]] DosError dos_write(int handle, const void* buffer, size_t count, size_t* done);
// Moves the file position (function 42h); *position gets the new offset from the start.
[[nodiscard]] DosError dos_seek(int handle, int64_t offset, int origin, uint32_t* position);
// Cuts the file at the current position (DOS: a write of 0 bytes).
[[nodiscard]] DosError dos_truncate(int handle);
// Makes everything written so far durable on the medium (function 68h, commit file).
[[nodiscard]] DosError dos_commit(int handle);

// Reads one line as the run-time library's fgets does: at most size-1 bytes, ending after the
// first LF; NUL-terminated. *length gets the bytes stored. DOS_ENMFILE at the end of the file
// with nothing read.
[[nodiscard]] DosError dos_read_line(int handle, char* buffer, size_t size, size_t* length);
// Writes a NUL-terminated text (fputs).
[[nodiscard]] DosError dos_write_text(int handle, const char* text);

// The file's date and time as the packed DOS words (function 5700h / 5701h). A date and time set
// through a handle stays on the file when it is closed, whatever was written after it.
[[nodiscard]] DosError dos_get_file_time(int handle, uint16_t* date, uint16_t* time);
[[nodiscard]] DosError dos_set_file_time(int handle, uint16_t date, uint16_t time);

// Packed DOS date and time: date = (year-1980)<<9 | month<<5 | day; time = hour<<11 | minute<<5
// | second/2.
constexpr uint16_t dos_pack_date(int year, int month, int day) {
    return static_cast<uint16_t>((((year - 1980) & 0x7F) << 9) | ((month & 0x0F) << 5) |
                                 (day & 0x1F));
}
constexpr uint16_t dos_pack_time(int hour, int minute, int second) {
    return static_cast<uint16_t>(((hour & 0x1F) << 11) | ((minute & 0x3F) << 5) |
                                 ((second / 2) & 0x1F));
}
constexpr int dos_date_year(uint16_t date) {
    return 1980 + ((date >> 9) & 0x7F);
}
constexpr int dos_date_month(uint16_t date) {
    return (date >> 5) & 0x0F;
}
constexpr int dos_date_day(uint16_t date) {
    return date & 0x1F;
}
constexpr int dos_time_hour(uint16_t time) {
    return (time >> 11) & 0x1F;
}
constexpr int dos_time_minute(uint16_t time) {
    return (time >> 5) & 0x3F;
}
constexpr int dos_time_second(uint16_t time) {
    return (time & 0x1F) * 2;
}

// Convenience for the many callers that open, read or write whole files.
// Opens as the run-time library's fopen modes do: "r", "w", "a", "r+", "w+", "a+", with "t" or
// "b" (text is the default). "w" creates or truncates, "a" appends (creating when missing).
[[nodiscard]] DosError dos_fopen(const char* path, const char* mode, int* handle);
