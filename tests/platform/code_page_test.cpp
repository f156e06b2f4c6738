// The machine's code page: chosen by the description, reported by the country call, followed by
// the lead bytes and the upper-case table, shown by the screen and typed by the keyboard.

#include "platform/base/code_page.h"

#include <gtest/gtest.h>

#include <string>

#include "locale/characters.h"
#include "locale/country.h"
#include "platform/dos/dos_country.h"
#include "platform/dos/machine.h"
#include "platform/screen/key_decode.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "temp_machine.h"

namespace {

// A code_page line wins over the page the country brings: country 81 alone gives 932, but with
// code_page = 437 it gives 437. Country 49 alone stays on 437, so a German machine gets 850 only
// by asking for it.
TEST(CodePage, ChosenByTheDescriptionOrByTheCountry) {
    struct Case {
        const char* machine;
        int page;
    } cases[] = {
        {"", 437},
        {"country = 49\n", 437},
        {"country = 81\n", 932},
        {"country = 82\n", 949},
        {"country = 2\n", 863},
        {"country = 49\ncode_page = 850\n", 850},
        {"country = 81\ncode_page = 437\n", 437},
    };
    for (const Case& c : cases) {
        // The case text is put straight below the [machine] heading, so it may hold only keys of
        // that section. The first case leaves the section empty and so checks the default page.
        TempMachine m({"C"}, std::string("[machine]\n") + c.machine);
        int country = 0, page = 0;
        DosCountryInfo info;
        ASSERT_EQ(dos_get_extended_country_info(&country, &page, &info), 0) << c.machine;
        EXPECT_EQ(page, c.page) << c.machine;
    }
    TempMachine m({"C"});
    std::string error;
    EXPECT_EQ(machine_load_text("[drives]\nC = C\n[machine]\ncode_page = 1252\n", m.root(), "T.EXE",
                                &error),
              1);
    // The line number in the message counts the literal above: [drives] is 1, C = C is 2,
    // [machine] is 3 and code_page is 4. Adding a line to that text shifts it.
    EXPECT_NE(error.find("line 4: code_page = 1252: not a code page the screen can show (437, 850"),
              std::string::npos)
        << error;
    EXPECT_EQ(
        machine_load_text("[drives]\nC = C\n[machine]\ncode_page = x\n", m.root(), "T.EXE", &error),
        1);
}

TEST(CodePage, LeadBytesAndUpperCaseFollowThePage) {
    // A Japanese machine switched to the PC's own page has no double-byte text.
    TempMachine m({"C"}, "[machine]\ncountry = 81\ncode_page = 437\n");
    // The locale is loaded again after each change of machine, so that the checks below see the
    // lead bytes and capitals of the page just set.
    locale_load(LOCALE_ALL, "");
    EXPECT_EQ(char_size(0x82), 1);
    m.load("[machine]\ncountry = 1\ncode_page = 932\n");
    locale_load(LOCALE_ALL, "");
    EXPECT_EQ(char_size(0x82), 2);
    // B1 lies between the two lead-byte ranges of 932 (81 to 9F and E0 to FC), so it stands alone
    // although it is above 7F.
    EXPECT_EQ(char_size(0xB1), 1);  // half-width katakana
    m.load("[machine]\ncountry = 49\ncode_page = 850\n");
    locale_load(LOCALE_ALL, "");
    char text[] =
        "gr\x94\xE1"
        "e \x84\x81\x85\xA0";  // "größe äüàá"
    // The conversion is done in place, byte for byte. E1, the sharp s, has no capital in 850 and
    // must come out unchanged. The literals are split because a hex escape would otherwise swallow
    // the letter e after it.
    upper_text(text);
    EXPECT_STREQ(text,
                 "GR\x99\xE1"
                 "E \x8E\x9A\xB7\xB5");  // the accented capitals of 850
    uint8_t collate[256];
    ASSERT_EQ(dos_get_collating_table(collate), 0);
    EXPECT_EQ(collate[0x84], 'A');
    EXPECT_EQ(collate[0x9B], collate[0x9D]);  // ø and Ø weigh alike
}

// Shows the bytes as one screen row, with one cell for each byte. Returns the glyphs in column
// order and sets widths to one digit per cell, dropping what it held before.
std::u32string row_of(int page, const std::string& bytes, std::string* widths) {
    std::vector<CellGlyph> g(bytes.size());
    code_page_row(page, reinterpret_cast<const uint8_t*>(bytes.data()),
                  static_cast<int>(bytes.size()), g.data());
    std::u32string out;
    widths->clear();
    for (const CellGlyph& c : g) {
        out += c.glyph;
        *widths += static_cast<char>('0' + c.width);
    }
    return out;
}

TEST(CodePage, RowsShowPairsAsWideGlyphsAndKeepTheFrames) {
    struct Case {
        int page;
        std::string bytes;
        std::u32string glyphs;
        const char* widths;
    } cases[] = {
        {437, "\xC4\x01\x9B\x82", U"─☺¢é", "1111"},
        {850, "\x9B\x84\xC4\xB0", U"øä─░", "1111"},
        {932, "\x8A\xBF\x8E\x9A", U"漢 字 ", "2020"},       // a pair, two columns
        {932, "A\xB1\xC4\xDA\x01", U"Aｱ─┌☺", "11111"},      // katakana, frames, controls
        {932, "\x81\x20x\x8A", U"\uFFFD x\uFFFD", "1111"},  // a refused pair, a lone lead
        {932, "\x81\x7F", U"\uFFFD⌂", "11"},                // 7F is never a trail byte here
        {932, "\x81\x80", U"÷ ", "11"},                     // a narrow pair keeps its two cells
    };
    // The digits in widths add up to the number of bytes. The pair 8A BF gives a glyph of width 2
    // and then a blank of width 0, so "20" covers its two columns; a refused pair falls back to
    // two cells of width 1.
    for (const Case& c : cases) {
        std::string widths;
        EXPECT_EQ(row_of(c.page, c.bytes, &widths), c.glyphs) << c.page << " " << c.bytes;
        EXPECT_EQ(widths, c.widths) << c.page << " " << c.bytes;
    }
    // A custom line-drawing table draws its own bytes as lines; ASCII bytes stay themselves.
    uint8_t table[58] = {};
    // Filling the unused entries with an ASCII byte tests that such entries draw nothing: '+' must
    // still show as '+', while A9 in the first entry becomes the horizontal line.
    for (int i = 0; i < 58; ++i) table[i] = '+';
    table[0] = 0xA9;
    code_page_set_line_drawing(table, sizeof table);
    std::string widths;
    EXPECT_EQ(row_of(850, "\xA9+", &widths), U"─+");
    const uint8_t standard[] = {0xC4, 0xCD, 0xB3, 0xBA, 0xDA, 0xBF,
                                0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC};
    // The table stays in force until another is set, so the usual one is put back here. The row
    // below shows that A9 has gone back to its own glyph in 850.
    code_page_set_line_drawing(standard, sizeof standard);
    EXPECT_EQ(row_of(850, "\xA9", &widths), U"®");
}

TEST(CodePage, CharactersBecomeThePagesBytes) {
    struct Case {
        int page;
        char32_t c;
        std::string bytes;
    } cases[] = {
        {437, U'é', "\x82"}, {850, U'ä', "\x84"}, {850, U'Ø', "\x9D"}, {932, U'漢', "\x8A\xBF"},
        {932, U'ｱ', "\xB1"}, {932, U'☺', "\x01"}, {437, U'漢', ""},    {932, U'ä', ""},
        {850, U'€', ""},     {932, U'¥', ""},  // no best fit for a character the page lacks
    };
    for (const Case& c : cases) {
        uint8_t out[2];
        // The result is the number of bytes written, at most the two that out holds. It is 0 for a
        // character the page lacks, which makes the string below empty and equal to the "" of the
        // case.
        int n = code_page_from_unicode(c.page, c.c, out);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), static_cast<size_t>(n)), c.bytes)
            << c.page << " U+" << std::hex << static_cast<uint32_t>(c.c);
    }
}

TEST(CodePage, TypedCharactersAreOneKeystrokeOrABeep) {
    KeyDecoder d;
    d.code_page = 932;
    // The input is UTF-8: 漢, a, ä and the half-width ｱ. The first becomes the pair 8A BF and the
    // last the single byte B1, while ä has no byte in 932 and leaves nothing in out.
    std::string in = "漢a\xC3\xA4\xEF\xBD\xB1", out;
    key_decode_feed(&d, reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, &out);
    EXPECT_EQ(out,
              "\x8A\xBF"
              "a\xB1");
    EXPECT_EQ(d.refused, 1);  // the ä
}

TEST(CodePage, HeadlessDumpAndScriptTextsUseTheMachinesPage) {
    TempMachine m({"C"}, "[machine]\ncountry = 81\n");
    screen_headless_start("\"C:\\漢字ä\"\n", true, "");
    screen_take_over();
    int steps = 0;
    const uint8_t set[7] = {1, 7, 7, 7, 7, 7, 7};
    screen_open(set, set, &steps);
    // The length counts bytes, not glyphs: two frame bytes, two pairs and a corner make 7. BF
    // occurs twice, first as the trail byte of 8A and then alone as the corner.
    screen_write(0, 0, "\xDA\xC4\x8A\xBF\x8E\x9A\xBF", 0x07, 7);
    screen_write(1, 0, "ab\x8A", 0x07, 3);
    std::string dump = screen_dump_text();
    // Skips the first line of the dump and takes the next two, up to the newline that ends the
    // second. The blank half of a wide glyph is not part of the text, and the lone lead byte shows
    // as U+FFFD.
    size_t first = dump.find('\n') + 1;
    EXPECT_EQ(dump.substr(first, dump.find('\n', dump.find('\n', first) + 1) - first),
              "┌─漢字┐\nab\uFFFD");
    std::string typed;
    for (int i = 0; i < 7; ++i) {
        uint8_t b;
        while (!screen_read_byte(&b, true)) {
        }
        typed.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(typed, "C:\\\x8A\xBF\x8E\x9A");
    screen_reset();
}

}  // namespace
