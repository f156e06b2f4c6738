#pragma once
// Double-byte-aware character helpers: every path and text scan goes through them, so a trail
// byte of a two-byte character is never taken for a separator, comma or dot. While no lead-byte
// ranges are loaded (single-byte countries) they work byte by byte. A null text yields none (-1)
// or 0 and changes nothing. Positions are byte offsets into the text.

#include <cstddef>

// 2 when `byte` begins a two-byte character, else 1.
int char_size(unsigned char byte);
// Position of the next whole character after `position` (never beyond the NUL).
int next_char(const char* text, int position);
// Position of the last character that starts before `position` (0 at the start).
int prev_char(const char* text, int position);
// Position of the first / last whole character equal to `byte`, or -1.
int find_char(const char* text, unsigned char byte);
int find_last_char(const char* text, unsigned char byte);
// Position of the first occurrence of `pattern` that starts on a character boundary, or -1.
int find_text(const char* text, const char* pattern);
// Copies up to `count` characters of `source` (never splitting a two-byte character) and adds a
// NUL when room is left; returns the bytes copied. The destination must hold 2 * count bytes.
int copy_chars(char* destination, const char* source, int count);
// Bounded form: never writes more than `size` bytes and always ends with a NUL (size > 0).
int copy_chars_bounded(char* destination, size_t size, const char* source, int count);
// Upper-cases single-byte characters in place through the upper-case table; returns `text`.
char* upper_text(char* text);
// One byte through the upper-case table.
unsigned char upper_char(unsigned char byte);
// <0, 0, >0: through the collating table when one is loaded, else byte by byte.
int compare_collated(const char* a, const char* b);
// Skips blanks and control spaces, an optional sign, the decimal digits; 16-bit result.
int parse_int(const char* text);
