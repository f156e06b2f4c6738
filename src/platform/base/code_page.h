#pragma once
// The code pages of the DOS machine: which ones its screen can show, the glyph of each byte and
// of each double-byte pair, and the way back from a typed character to the page's bytes.
//
// Code page 437 is built in; the others come from the C library's converter (iconv), single-byte
// pages as a table of 256 glyphs made once, double-byte pages pair by pair. In every page the
// bytes 01h-1Fh and 7Fh show the PC's control-character glyphs, and the bytes that the loaded
// line-drawing table uses for frames, tees, shades and arrows show their line-drawing glyphs.

#include <cstddef>
#include <cstdint>

constexpr char32_t CODE_PAGE_REPLACEMENT = 0xFFFD;  // a lone lead byte, a pair the page refuses

// Whether the programs can show the page (437, 850, ... and the double-byte 932, 936, 949, 950).
bool code_page_known(int page);
// The pages that code_page_known accepts, for messages: "437, 850, ...".
const char* code_page_list();
bool code_page_double_byte(int page);
// Lead-byte ranges of the page as (low, high) pairs ended by (0, 0); out holds 10 bytes.
void code_page_lead_ranges(int page, uint8_t out[10]);
bool code_page_is_lead(int page, uint8_t byte);

// The glyph of a byte shown alone (CODE_PAGE_REPLACEMENT when the page has none, as for a lead
// byte), and of a lead and trail byte pair (0 when the page refuses the pair).
char32_t code_page_glyph(int page, uint8_t byte);
// The character of a byte in text (the page's own, without the line-drawing glyphs).
char32_t code_page_char(int page, uint8_t byte);
char32_t code_page_pair_glyph(int page, uint8_t lead, uint8_t trail);

// The page's bytes for a character: 1 or 2 into out, 0 when the page cannot hold it.
int code_page_from_unicode(int page, char32_t code_point, uint8_t out[2]);

// Whether a terminal gives the glyph two columns (the East Asian wide characters).
bool glyph_wide(char32_t code_point);

// The line-drawing table the screen's frames are drawn from (58 bytes, in the order of the
// run-time overlay's table): its bytes show their line-drawing glyphs in every code page.
void code_page_set_line_drawing(const uint8_t* table, size_t size);

// What a row of cells shows: width 1 a glyph in its cell, 2 a wide glyph over this cell and the
// next, 0 the second cell of a wide glyph.
struct CellGlyph {
    char32_t glyph = ' ';
    uint8_t width = 1;
};
void code_page_row(int page, const uint8_t* characters, int count, CellGlyph* out);

// A plain-ASCII stand-in of a glyph, for terminals that cannot show it.
char glyph_ascii(char32_t code_point);
