// Country data of the DOS machine: the blocks COUNTRY.SYS gives for the countries a client kit
// of the time was sold in; an unknown country code gets the United States block under its code.

#include "platform/dos/dos_country.h"

#include <cstring>

#include "platform/base/code_page.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/internal/machine_state.h"

namespace {

// One row for each country. The texts are copied into the fixed-size fields of DosCountryInfo by
// fill, which cuts what does not fit.
struct CountryData {
    int code;
    int code_page;
    uint16_t date_format;
    const char* currency;
    const char* thousands;
    const char* decimal;
    const char* date_separator;
    const char* time_separator;
    uint8_t currency_format;
    uint8_t currency_digits;
    uint8_t time_format;
    const char* list_separator;
};

// Currency symbols in code page 437: 9Ch pound, 9Eh peseta, 5Ch the yen of the Japanese page.
const CountryData kCountries[] = {
    {1, 437, 0, "$", ",", ".", "/", ":", 0, 2, 0, ","},
    {2, 863, 2, "$", " ", ",", "-", ":", 3, 2, 1, ";"},
    {31, 437, 1, "f", ".", ",", "-", ":", 2, 2, 1, ";"},
    {32, 437, 1, "F", ".", ",", "/", ":", 2, 2, 1, ";"},
    {33, 437, 1, "F", " ", ",", "/", ":", 3, 2, 1, ";"},
    {34, 437, 1, "\x9e", ".", ",", "/", ":", 1, 2, 1, ";"},
    {39, 437, 1, "L.", ".", ",", "/", ".", 0, 0, 1, ";"},
    {41, 437, 1, "Fr.", "'", ".", ".", ",", 2, 2, 1, ";"},
    {44, 437, 1, "\x9c", ",", ".", "/", ":", 0, 2, 1, ","},
    {45, 865, 1, "kr", ".", ",", "-", ".", 2, 2, 1, ";"},
    {46, 437, 2, "Kr", " ", ",", "-", ".", 3, 2, 1, ";"},
    {47, 865, 1, "Kr", ".", ",", ".", ".", 2, 2, 1, ";"},
    {49, 437, 1, "DM", ".", ",", ".", ":", 3, 2, 1, ";"},
    {61, 437, 1, "$", ",", ".", "/", ":", 0, 2, 0, ","},
    {81, 932, 2, "\\", ",", ".", "-", ":", 0, 0, 1, ","},
    {82, 949, 2, "W", ",", ".", ".", ":", 0, 0, 1, ","},
    {86, 936, 2, "Y", ",", ".", ".", ":", 0, 2, 1, ","},
    {351, 860, 1, "Esc.", ".", ",", "-", ":", 4, 2, 1, ";"},
    {358, 437, 1, "mk", " ", ",", ".", ".", 3, 2, 1, ";"},
    {886, 950, 2, "NT$", ",", ".", "/", ":", 0, 2, 1, ","},
};

const CountryData& country_data(int code) {
    for (const CountryData& c : kCountries)
        if (c.code == code) return c;
    // The first row is the fallback, so the United States must stay at the head of the table. The
    // caller still reports the code that was asked for.
    return kCountries[0];
}

// Zeroes the whole field and copies at most size - 1 characters, so the text ends in a zero byte
// and no old bytes stay behind it. A size of 0 would wrap, so the field needs at least one byte.
void copy_field(char* out, size_t size, const char* text) {
    std::memset(out, 0, size);
    std::strncpy(out, text, size - 1);
}

void fill(const CountryData& c, DosCountryInfo* info) {
    *info = DosCountryInfo{};
    info->date_format = c.date_format;
    copy_field(info->currency, sizeof info->currency, c.currency);
    copy_field(info->thousands, sizeof info->thousands, c.thousands);
    copy_field(info->decimal, sizeof info->decimal, c.decimal);
    copy_field(info->date_separator, sizeof info->date_separator, c.date_separator);
    copy_field(info->time_separator, sizeof info->time_separator, c.time_separator);
    info->currency_format = c.currency_format;
    info->currency_digits = c.currency_digits;
    info->time_format = c.time_format;
    copy_field(info->list_separator, sizeof info->list_separator, c.list_separator);
}

// Major and minor as one number for comparing: major 3 with minor 30 gives 330.
int version() {
    return dos_version_major() * 100 + dos_version_minor();
}

// Upper-case forms of 80h-FFh in code page 437 and its relatives: accented small letters map to
// their capital where the page has one, else to the plain capital letter.
const uint8_t kUpper437[128] = {
    0x80, 0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49, 0x8E, 0x8F,
    0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A, 0x9B, 0x9C, 0x9D, 0x9E, 0x9F,
    0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF,
    0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF,
    0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF,
    0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF,
    0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xEB, 0xEC, 0xED, 0xEE, 0xEF,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};

// Base letters of U+00C0-U+00FF.
const char kLatinBase[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

// The capital of a small letter in a page other than 437: the accented capital where the page
// has it, else the plain capital letter.
char32_t capital_of(char32_t c) {
    // Latin-1 small letters lie 20h above their capitals; U+00F7 is the division sign and has no
    // capital.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
    // The capital of this letter lies outside Latin-1, so the 20h rule would give a wrong
    // character.
    if (c == 0xFF) return 0x178;
    // Must come before the parity rule below, which would turn the dotless i into U+0130, the
    // dotted capital.
    if (c == 0x131) return 'I';
    // In these ranges capitals are even and small letters odd: U+0101 becomes U+0100.
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return c & 1 ? c - 1 : c;
    // Here the parity is the other way round: capitals are odd, so U+013A becomes U+0139.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return c & 1 ? c : c - 1;
    // Cyrillic: the basic letters lie 20h above their capitals, the extra ones in the next range
    // 50h.
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

// Goes from the byte to Unicode, takes the capital there and looks for it in the same page. If the
// page lacks it, a Latin-1 letter falls back to its plain capital: U+00EA without U+00CA gives
// 'E'. Anything else keeps its byte.
uint8_t upper_in_page(int page, uint8_t b) {
    char32_t g = code_page_glyph(page, b);
    char32_t up = capital_of(g);
    if (up == g) return b;
    uint8_t bytes[2];
    if (code_page_from_unicode(page, up, bytes) == 1) return bytes[0];
    // Clearing bit 20h makes the base letter a capital: 'e' (65h) becomes 'E' (45h).
    if (g >= 0xE0 && g <= 0xFF) return static_cast<uint8_t>(kLatinBase[g - 0xC0] & ~0x20);
    return b;
}

}  // namespace

int dos_get_country_info(int* country, DosCountryInfo* info) {
    // The version is checked before anything is stored, so on this error the caller's variables
    // are untouched. Either pointer may be null.
    if (version() < 210) return DOS_EINVAL_FUNCTION;
    int code = dos_country_code();
    if (country) *country = code;
    if (info) fill(country_data(code), info);
    return DOS_OK;
}

int dos_code_page() {
    const MachineState& m = machine_state();
    // A page set in the machine state wins over the country's own; 0 means none was set. A country
    // page that the code page tables do not know falls back to 437.
    if (m.code_page != 0) return m.code_page;
    int page = country_data(m.country).code_page;
    return code_page_known(page) ? page : 437;
}

int dos_get_extended_country_info(int* country, int* code_page, DosCountryInfo* info) {
    if (version() < 330) return DOS_EINVAL_FUNCTION;
    int code = dos_country_code();
    if (country) *country = code;
    if (code_page) *code_page = dos_code_page();
    if (info) fill(country_data(code), info);
    return DOS_OK;
}

// Entry 0 stands for byte 80h, entry 127 for FFh; the ASCII half is left to the caller.
int dos_get_upper_case_table(uint8_t table[128]) {
    if (version() < 330) return DOS_EINVAL_FUNCTION;
    int page = dos_code_page();
    for (int i = 0; i < 128; ++i) {
        uint8_t b = static_cast<uint8_t>(0x80 + i);
        // In a double-byte page a high byte can be half of a character, so it maps to itself.
        table[i] = code_page_double_byte(page) ? b
                   : page == 437               ? kUpper437[i]
                                               : upper_in_page(page, b);
    }
    return DOS_OK;
}

// Unlike the upper-case table this one covers all 256 bytes, and accented letters lose their
// accent as well as their case. In double-byte pages only a-z are folded.
int dos_get_collating_table(uint8_t table[256]) {
    if (version() < 330) return DOS_EINVAL_FUNCTION;
    int page = dos_code_page();
    // Sorting without regard to case or accent: each letter weighs as its plain capital.
    for (int i = 0; i < 256; ++i) {
        // b becomes the weight, while i keeps the original byte for the range tests below.
        uint8_t b = static_cast<uint8_t>(i);
        if (b >= 'a' && b <= 'z') b = static_cast<uint8_t>(b - 'a' + 'A');
        if (i >= 0x80 && !code_page_double_byte(page) && page != 437) {
            char32_t g = code_page_glyph(page, b);
            // Latin-1 letters weigh as their base letter, capitals included; the multiplication
            // and division signs are left out because their entries in kLatinBase are not letters.
            // Glyphs beyond Latin-1, such as Cyrillic, only lose their case.
            b = g >= 0xC0 && g <= 0xFF && g != 0xD7 && g != 0xF7
                    ? static_cast<uint8_t>(kLatinBase[g - 0xC0] & ~0x20)
                    : upper_in_page(page, b);
        } else if (i >= 0x80 && !code_page_double_byte(page)) {
            // This value stands only for bytes outside the two letter ranges below, which replace
            // it: 82h is first 90h, its accented capital, then 'E' from kPlain[2].
            b = kUpper437[i - 0x80];
            static const uint8_t kPlain[] = {'C', 'U', 'E', 'A', 'A', 'A', 'A', 'C', 'E',
                                             'E', 'E', 'I', 'I', 'I', 'A', 'A', 'E', 'A',
                                             'A', 'O', 'O', 'O', 'U', 'U', 'Y', 'O', 'U'};
            // kPlain has 27 entries and so covers 80h to 9Ah; its length sets the limit, so an
            // added entry would extend the range.
            if (i < 0x80 + static_cast<int>(sizeof kPlain))
                b = kPlain[i - 0x80];
            else if (i >= 0xA0 && i <= 0xA5)
                b = "AIOUNN"[i - 0xA0];
        }
        table[i] = b;
    }
    return DOS_OK;
}
