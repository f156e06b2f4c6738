#pragma once
// Code page 437, the PC's own character set: every cell byte as the glyph the PC shows for it.

#include <cstddef>
#include <cstdint>

// The Unicode twin of each byte as the PC text mode shows it (00 shows as a blank, 01 to 1F and
// 7F as their glyphs, line drawing included).
extern const char32_t cp437_unicode[256];

// A plain-ASCII stand-in of each byte for terminals that cannot show the glyphs: line drawing
// becomes - = | +, shades and blocks #, accented letters their base letter.
extern const char cp437_ascii[256];

// The UTF-8 form of a byte's glyph into out (at least 4 bytes); returns its length.
size_t cp437_utf8(uint8_t byte, char* out);
// Appends the UTF-8 form of a code point to out (at least 4 bytes); returns its length.
size_t utf8_encode(char32_t code_point, char* out);

// The CP437 byte whose glyph is `code_point`, or -1 when the code page has none. ASCII maps to
// itself, control characters too.
int cp437_from_unicode(char32_t code_point);

// Decodes one UTF-8 character at the start of `text`: its length (1 to 4), 0 when `size` ends
// inside it, -1 when the bytes are no valid UTF-8 (one byte is then to be skipped).
int utf8_decode(const uint8_t* text, size_t size, char32_t* code_point);
