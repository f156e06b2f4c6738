#pragma once
// The response file (USER.RSP or DEFAULT.RSP): sections and "key=value" lines.
//
//   [Install Switches]          a section: "[" in the first column, the name, "]"
//   NoInterface=True            a key line: the key in the first column, "=" right after it
//
// Section and key names are compared without regard to case over the length of the name asked
// for ("[%s]" and "%s=", so Comp1 never matches Comp10=). A value starts after the "=" with its
// blanks and tabs skipped and keeps blanks at its end. A section's keys end at the first empty
// line or line that begins with "["; only the first section of a name is searched. Any other
// line is passed over: there is no comment syntax.
//
// The file is response_file_path of the settings, read only when have_response_file is set; its
// stream opens on the first look-up and stays open until rsp_close. Without a file every
// look-up gives its default.

#include <cstddef>
#include <cstdint>

#include "installer/description/description_stream.h"

// Longest section name (it must fit "[%s]" in 64 bytes) and key name ("%s=").
constexpr size_t RSP_MAX_SECTION = 61;
constexpr size_t RSP_MAX_KEY = 62;

// Opens the response file on first use; when it is already open and `rewind` is set, goes back
// to its first line. The stream, or null (no response file, or it cannot be opened).
DescriptionStream* rsp_open(int rewind);
void rsp_close();

// The key's value into `out` (at most size - 1 bytes, always terminated), cut at the first
// carriage return or line feed: 1 when the key was found, else 0 with `out` emptied. A name
// longer than its limit is never found. After a find, the stream's line is the key's line.
int rsp_find_value(const char* section, const char* key, char* out, size_t size);
// The key's value, or `fallback` (null: "") when the file, the section or the key is missing;
// copied as rsp_find_value copies. Returns the length copied.
size_t rsp_get_string(const char* section, const char* key, const char* fallback, char* out,
                      size_t size);
// The key's value as a decimal number when it is from 1 to 32767, else `fallback`.
int rsp_get_int(const char* section, const char* key, int fallback);
// The number of a non-empty value as rsp_get_int reads it (digits after optional blanks and a
// sign): 1 to 32767, or 0 for anything else.
int rsp_positive_number(const char* value);

// The line classes of the format, for the readers and for kit checks.
// True when `line` is the section line of `section` (refused names: never).
bool rsp_is_section_line(const char* line, const char* section);
// The value of `key` when `line` is its key line (blanks and tabs skipped), else null.
const char* rsp_key_value(const char* line, const char* key);
// True for a line that ends a section's keys: empty, or beginning with "[".
bool rsp_ends_section(const char* line);
