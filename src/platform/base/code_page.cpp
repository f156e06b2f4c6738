// Code pages through the built-in 437 table and the C library's converter.

#include "platform/base/code_page.h"

#include <iconv.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/base/cp437.h"

namespace {

// The pages page_of opens through iconv. 437 is absent because page_of answers it before looking
// here. code_page_list spells the same numbers out by hand, so a change here needs one there too.
const int kConverted[] = {850, 852, 860, 863, 865, 866, 932, 936, 949, 950};

// The meaning of each line-drawing index, as the PC's own page draws it (indices 0-45: lines,
// corners, tees, crosses, triangles, the scroll bar's track and thumb).
const uint8_t kLineMeaning[46] = {
    0xC4, 0xCD, 0xB3, 0xBA, 0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xC1, 0xC2, 0xB4, 0xC3,
    0xD0, 0xD2, 0xB5, 0xC6, 0xCF, 0xD1, 0xB6, 0xC7, 0xCA, 0xCB, 0xB9, 0xCC, 0xD6, 0xB7, 0xD3, 0xBD,
    0xD5, 0xB8, 0xD4, 0xBE, 0xC5, 0xD7, 0xD8, 0xCE, 0x1E, 0x1F, 0x11, 0x10, 0xB0, 0xDB};

// Indexed by the byte itself, so one lookup tells whether a high byte draws a line and what it
// shows. The table given to set is ordered by meaning instead: entry i is the byte that draws
// kLineMeaning[i]. With the default table, entry 1 is CDh, so glyph[CDh] becomes U+2550.
struct LineGlyphs {
    char32_t glyph[256] = {};  // 0: the byte is no line-drawing byte above 7Fh
    LineGlyphs() { set(kLineMeaning, sizeof kLineMeaning); }
    void set(const uint8_t* table, size_t size) {
        // Bytes that only the former table used must fall back to the page's own glyphs.
        std::memset(glyph, 0, sizeof glyph);
        // Entries past the 46 known meanings are ignored, and bytes below 80h are skipped, so a
        // table can never change how ASCII shows.
        for (size_t i = 0; i < size && i < sizeof kLineMeaning; ++i)
            if (table[i] >= 0x80) glyph[table[i]] = cp437_unicode[kLineMeaning[i]];
    }
};

// Built on first use from the PC's own bytes, so frames have glyphs even before
// code_page_set_line_drawing is called. All pages share it.
LineGlyphs& line_glyphs() {
    static LineGlyphs g;
    return g;
}

// One page's converters and what they have answered so far.
struct Page {
    int number = 0;
    // Stays false when a converter could not be opened. The page is kept all the same, so the
    // failed opening is not tried again.
    bool usable = false;
    // iconv_open's failure value also stands for "not open", which is what the destructor tests.
    iconv_t to_unicode = reinterpret_cast<iconv_t>(-1);
    iconv_t from_unicode = reinterpret_cast<iconv_t>(-1);
    char32_t single[256] = {};
    std::vector<char32_t> pairs;  // (lead - 80h) * 256 + trail; kUnknown until asked

    Page() = default;
    // A copy would close the same converters a second time.
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;
    // The converters go back to the C library with the page (at the program's end).
    ~Page() {
        if (to_unicode != reinterpret_cast<iconv_t>(-1)) iconv_close(to_unicode);
        if (from_unicode != reinterpret_cast<iconv_t>(-1)) iconv_close(from_unicode);
    }
};

// Lies outside Unicode, so it cannot be taken for an answer. 0 in pairs is an answer: the page
// refuses that pair.
constexpr char32_t kUnknown = 0xFFFFFFFF;

// Converts `size` bytes with cd; the number of bytes written into out, or -1 when the
// converter refuses or leaves input over.
long convert(iconv_t cd, const char* in, size_t size, char* out, size_t room) {
    // The converter is used again and again, so shift state left by an earlier or failed call is
    // cleared first.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in);
    char* dst = out;
    size_t left = size, free_room = room;
    if (iconv(cd, &src, &left, &dst, &free_room) == static_cast<size_t>(-1) || left != 0) return -1;
    // A stateful page may owe a shift back to its initial state.
    if (iconv(cd, nullptr, nullptr, &dst, &free_room) == static_cast<size_t>(-1)) return -1;
    return static_cast<long>(room - free_room);
}

char32_t to_code_point(iconv_t cd, const uint8_t* bytes, size_t size) {
    uint8_t out[16];
    long n = convert(cd, reinterpret_cast<const char*>(bytes), size, reinterpret_cast<char*>(out),
                     sizeof out);
    // Four bytes are exactly one UTF-32 character. A failure (-1) and a result of several
    // characters both become 0.
    if (n != 4) return 0;
    return static_cast<char32_t>(le32(out));
}

void open_page(Page* p) {
    char name[16];
    std::snprintf(name, sizeof name, "CP%d", p->number);
    // Naming the byte order keeps a byte order mark out of the output and matches le32 and
    // put_le32 on any host.
    p->to_unicode = iconv_open("UTF-32LE", name);
    p->from_unicode = iconv_open(name, "UTF-32LE");
    // If just one of the two opened, the page's destructor still closes it.
    if (p->to_unicode == reinterpret_cast<iconv_t>(-1) ||
        p->from_unicode == reinterpret_cast<iconv_t>(-1))
        return;
    p->usable = true;
    bool dbcs = code_page_double_byte(p->number);
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        // The converter would give control characters here, so the glyphs come from the 437 table.
        if (b < 0x20 || b == 0x7F) {
            p->single[b] = cp437_unicode[b];
        } else if (dbcs && code_page_is_lead(p->number, byte)) {
            p->single[b] = CODE_PAGE_REPLACEMENT;
        } else {
            char32_t c = to_code_point(p->to_unicode, &byte, 1);
            p->single[b] = c == 0 ? CODE_PAGE_REPLACEMENT : c;
        }
    }
    // 128 leads of 256 trails, converted only when asked for. An empty vector marks a single-byte
    // page for the functions below.
    if (dbcs) p->pairs.assign(128 * 256, kUnknown);
}

// The page's tables, opened on first use; nullptr for 437 (built in) and for pages not shown.
Page* page_of(int number) {
    // Callers hold Page pointers while the vector may grow, so each page has its own allocation.
    static std::vector<std::unique_ptr<Page>> pages;
    if (number == 437) return nullptr;
    for (auto& p : pages)
        if (p->number == number) return p->usable ? p.get() : nullptr;
    bool listed = false;
    for (int n : kConverted) listed = listed || n == number;
    if (!listed) return nullptr;
    auto p = std::make_unique<Page>();
    p->number = number;
    open_page(p.get());
    pages.push_back(std::move(p));
    return pages.back()->usable ? pages.back().get() : nullptr;
}

// The line-drawing glyph wins over the page's own. A null page falls back to the 437 table.
char32_t single_glyph(const Page* p, uint8_t b) {
    if (b >= 0x80 && line_glyphs().glyph[b]) return line_glyphs().glyph[b];
    return p ? p->single[b] : cp437_unicode[b];
}

// Base letters of U+00C0-U+00FF, for terminals that show ASCII only.
const char kLatinBase[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";

}  // namespace

// 437 needs its own test because page_of gives nullptr for it. Asking about another listed page
// opens its converters.
bool code_page_known(int page) {
    return page == 437 || page_of(page) != nullptr;
}

const char* code_page_list() {
    return "437, 850, 852, 860, 863, 865, 866, 932, 936, 949, 950";
}

bool code_page_double_byte(int page) {
    return page == 932 || page == 897 || page == 934 || page == 936 || page == 938 || page == 949 ||
           page == 950;
}

void code_page_lead_ranges(int page, uint8_t out[10]) {
    std::memset(out, 0, 10);
    switch (page) {
        case 932:
        case 897:
            out[0] = 0x81, out[1] = 0x9F, out[2] = 0xE0, out[3] = 0xFC;
            break;
        case 936:
            out[0] = 0xA1, out[1] = 0xFF;
            break;
        case 934:
        case 938:
        case 949:
        case 950:
            out[0] = 0xA1, out[1] = 0xFE;
            break;
        default:
            break;
    }
}

// Ranges are read in steps of two up to the first zero. In 932, 83h lies in 81h-9Fh and is a lead
// byte, while B1h lies in neither range and stands alone.
bool code_page_is_lead(int page, uint8_t byte) {
    uint8_t r[10];
    code_page_lead_ranges(page, r);
    for (int i = 0; i + 1 < 10 && r[i]; i += 2)
        if (byte >= r[i] && byte <= r[i + 1]) return true;
    return false;
}

char32_t code_page_glyph(int page, uint8_t byte) {
    return single_glyph(page_of(page), byte);
}

char32_t code_page_char(int page, uint8_t byte) {
    Page* p = page_of(page);
    return p ? p->single[byte] : cp437_unicode[byte];
}

char32_t code_page_pair_glyph(int page, uint8_t lead, uint8_t trail) {
    Page* p = page_of(page);
    if (!p || p->pairs.empty() || lead < 0x80 || !code_page_is_lead(page, lead)) return 0;
    // Lead 82h with trail A0h gives 2 * 256 + 160 = 672. The test for lead >= 80h above keeps the
    // index from going negative.
    char32_t& c = p->pairs[static_cast<size_t>((lead - 0x80) * 256 + trail)];
    if (c == kUnknown) {
        uint8_t bytes[2] = {lead, trail};
        c = to_code_point(p->to_unicode, bytes, 2);
        if (c < 0x20) c = 0;  // a pair is never a control character
    }
    return c;
}

int code_page_from_unicode(int page, char32_t cp, uint8_t out[2]) {
    if (cp == 0) return 0;
    if (cp < 0x80) {
        out[0] = static_cast<uint8_t>(cp);
        return 1;
    }
    // These glyphs are the same in every page, so they are looked up before the page is: U+263A
    // gives 01h. The search starts at 1 because byte 0 shows as a blank.
    for (int b = 1; b < 0x20; ++b)
        if (cp437_unicode[b] == cp) {
            out[0] = static_cast<uint8_t>(b);
            return 1;
        }
    if (cp == 0x2302) {
        out[0] = 0x7F;
        return 1;
    }
    Page* p = page_of(page);
    if (!p) {
        // page_of gives nullptr for 437 and for pages that cannot be shown, and only 437 has a
        // table to search.
        int b = page == 437 ? cp437_from_unicode(cp) : -1;
        if (b < 0) return 0;
        out[0] = static_cast<uint8_t>(b);
        return 1;
    }
    uint32_t in = static_cast<uint32_t>(cp);
    uint8_t le[4];
    put_le32(le, in);
    char bytes[8];
    long n = convert(p->from_unicode, reinterpret_cast<const char*>(le), 4, bytes, sizeof bytes);
    if (n < 1 || n > 2) return 0;
    out[0] = static_cast<uint8_t>(bytes[0]);
    if (n == 2) out[1] = static_cast<uint8_t>(bytes[1]);
    // The page must give back the same character: a converter's best fit is no answer.
    char32_t back = n == 2 ? code_page_pair_glyph(page, out[0], out[1]) : p->single[out[0]];
    // The single table holds U+FFFD for a lead byte, so that character could otherwise match and
    // leave half a pair in the text.
    if (n == 1 && code_page_double_byte(page) && code_page_is_lead(page, out[0])) return 0;
    return back == cp ? static_cast<int>(n) : 0;
}

bool glyph_wide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

void code_page_set_line_drawing(const uint8_t* table, size_t size) {
    line_glyphs().set(table, size);
}

// Trail bytes can lie in the lead range too, so pairs are only found right when the scan starts at
// the beginning of the row. out needs count entries.
void code_page_row(int page, const uint8_t* characters, int count, CellGlyph* out) {
    Page* p = page_of(page);
    bool dbcs = p && !p->pairs.empty();
    for (int i = 0; i < count;) {
        uint8_t b = characters[i];
        if (dbcs && code_page_is_lead(page, b)) {
            char32_t g = i + 1 < count ? code_page_pair_glyph(page, b, characters[i + 1]) : 0;
            if (g != 0) {
                bool wide = glyph_wide(g);
                // The two widths add up to 2 either way, so later cells keep their columns.
                out[i] = {g, static_cast<uint8_t>(wide ? 2 : 1)};
                out[i + 1] = {' ', static_cast<uint8_t>(wide ? 0 : 1)};
                i += 2;
                continue;
            }
            // Only the lead byte is used up. The byte after it is looked at afresh and may begin a
            // pair itself.
            out[i++] = {CODE_PAGE_REPLACEMENT, 1};
            continue;
        }
        out[i++] = {single_glyph(p, b), 1};
    }
}

char glyph_ascii(char32_t c) {
    if (c < 0x80) return static_cast<char>(c);
    int b = cp437_from_unicode(c);
    // U+2550 is CDh in 437 and becomes '='. U+00C3 is not in 437, so kLatinBase[3] gives 'A'.
    if (b >= 0) return cp437_ascii[b];
    if (c >= 0xC0 && c <= 0xFF) return kLatinBase[c - 0xC0];
    return '?';
}
