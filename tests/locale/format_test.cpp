/*
 * Checks a printf-style formatter through its several entry points. Where both should agree, the
 * expected text comes from snprintf; where they differ, it is written out: integers keep 16 bits,
 * %n stores nothing and mismatched arguments give fixed texts. The later tests reorder arguments,
 * either by positions such as %2%s, which format_reorder turns into a plan, or by the word map at
 * the head of a prepared format.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "locale/format.h"
#include "platform/base/console.h"

namespace {

std::string fmt(const char* format, FormatArgs args) {
    return format_string_args(format, args);
}

template <typename... T>
std::string f(const char* format, const T&... args) {
    return format_string(format, args...);
}

// Our conversions against the C library's on values that a 16-bit int holds.
TEST(FormatText, MatchesSnprintfOverATable) {
    // The table mixes flags whose rules interact: in %08.3d the precision turns off zero padding,
    // and a zero with precision 0 gives no digits.
    struct IntCase {
        const char* format;
        int value;
    } ints[] = {{"%d", 0},    {"%d", -32768},    {"%5d", 42},   {"%-5d|", 42},  {"%05d", -42},
                {"%+d", 7},   {"% d", 7},        {"%.3d", 5},   {"%08.3d", 5},  {"%x", 0xBEEF},
                {"%#x", 255}, {"%#08X", 255},    {"%o", 8},     {"%#o", 8},     {"%u", 65535},
                {"%i", 123},  {"%c", 'A'},       {"%3c|", 'z'}, {"%-3c|", 'z'}, {"%#.0x", 0},
                {"%.0d", 0},  {"<%10.4X>", 0xab}};
    for (const auto& c : ints) {
        char expect[64];
        std::snprintf(expect, sizeof expect, c.format, c.value);
        EXPECT_EQ(f(c.format, c.value), expect) << c.format;
    }
    // Unsigned conversions get no negative values here, as a host with a 64-bit long would print
    // more digits than the 32 bits the formatter keeps.
    struct LongCase {
        const char* format;
        long value;
    } longs[] = {{"%ld", 2147483647L}, {"%ld", -2147483647L - 1}, {"%12ld|", 123456789L},
                 {"%-12ld|", -5L},     {"%lx", 0xDEADBEEFL},      {"%lu", 4000000000L},
                 {"%+ld", 70000L}};
    for (const auto& c : longs) {
        char expect[64];
        std::snprintf(expect, sizeof expect, c.format, c.value);
        EXPECT_EQ(f(c.format, c.value), expect) << c.format;
    }
    struct RealCase {
        const char* format;
        double value;
    } reals[] = {{"%f", 3.14159},    {"%.2f", 2.005},   {"%10.3f|", -1.5}, {"%-10.1f|", 1e5},
                 {"%010.2f", -3.25}, {"%e", 12345.678}, {"%E", 1e-10},     {"%g", 0.0001},
                 {"%G", 1e20},       {"%#g", 1.0},      {"%+.0f", 2.5},    {"%08f", 1.0 / 0.0},
                 {"%5.1e", 0.0}};
    for (const auto& c : reals) {
        char expect[128];
        std::snprintf(expect, sizeof expect, c.format, c.value);
        EXPECT_EQ(f(c.format, c.value), expect) << c.format;
    }
    struct TextCase {
        const char* format;
        const char* value;
    } texts[] = {{"%s", "hello"},      {"%10s|", "hi"}, {"%-10s|", "hi"}, {"%.3s", "abcdef"},
                 {"%8.2s|", "abcdef"}, {"[%s]", ""},    {"%S", "wide"}};
    for (const auto& c : texts) {
        char expect[64];
        // The C library's %S wants a wide string, while here it acts as %s. Only the character
        // after the percent sign is looked at, so a table entry with a width before the S would
        // not be switched.
        std::snprintf(expect, sizeof expect, c.format[1] == 'S' ? "%s" : c.format, c.value);
        EXPECT_EQ(f(c.format, c.value), expect) << c.format;
    }
    char expect[64];
    std::snprintf(expect, sizeof expect, "%*d|%-*d|%.*f", 6, 12, 4, 3, 2, 1.23456);
    EXPECT_EQ(f("%*d|%-*d|%.*f", 6, 12, 4, 3, 2, 1.23456), expect);
    std::snprintf(expect, sizeof expect, "%*d|", -6, 12);
    EXPECT_EQ(f("%*d|", -6, 12), expect);
    std::snprintf(expect, sizeof expect, "100%% of %d%%", 5);
    EXPECT_EQ(f("100%% of %d%%", 5), expect);
}

TEST(FormatText, IntegersAreTheSixteenBitsOfDos) {
    // 40000 - 65536 = -25536; with l the value keeps 32 bits.
    EXPECT_EQ(f("%d", 40000), "-25536");
    EXPECT_EQ(f("%u", -1), "65535");
    EXPECT_EQ(f("%x", -1), "ffff");
    EXPECT_EQ(f("%ld", 40000L), "40000");
    EXPECT_EQ(f("%lu", -1L), "4294967295");
}

TEST(FormatText, PercentAtTheEndAndPlainTexts) {
    EXPECT_EQ(f("100%%"), "100%");
    EXPECT_EQ(f("no conversions at all"), "no conversions at all");
    EXPECT_EQ(f("cut %"), "cut %");
    EXPECT_EQ(f("%y is not one"), "%y is not one");
}

TEST(FormatText, WrongOrMissingArgumentsAreHarmless) {
    // Text conversions without a text give (null) and %d without a number gives 0, whether the
    // argument is of another kind or absent.
    EXPECT_EQ(f("%s", 5), "(null)");
    EXPECT_EQ(f("%d", "text"), "0");
    EXPECT_EQ(f("%s|%d"), "(null)|0");
    EXPECT_EQ(f("%s", static_cast<const char*>(nullptr)), "(null)");
    EXPECT_EQ(f("%f", 2), "2.000000");
}

TEST(FormatText, NWritesNothing) {
    int target = 77;
    EXPECT_EQ(f("ab%ncd", &target), "abcd");
    EXPECT_EQ(target, 77);
}

TEST(FormatText, NeverWritesPastTheBuffer) {
    char buffer[12];
    std::memset(buffer, 'X', sizeof buffer);
    int n = format_text(buffer, 8, "%s and %d", "a long text", 12345);
    // The result is the full length, 11 + 5 + 5, though only seven characters and the terminator
    // fit in the 8 bytes.
    EXPECT_EQ(n, 21);
    EXPECT_STREQ(buffer, "a long ");
    EXPECT_EQ(buffer[8], 'X');
    EXPECT_EQ(format_text(buffer, 0, "%s", "x"), 1);
    EXPECT_EQ(buffer[0], 'a');
    // A huge width costs no more than its bound and still counts.
    EXPECT_EQ(format_text(buffer, sizeof buffer, "%99999d", 1), 4096);
    // The 1 stands at the end of the 4096 characters, so the buffer shows only padding.
    EXPECT_STREQ(buffer, "           ");
}

TEST(FormatPositional, TakesTheArgumentItNames) {
    EXPECT_EQ(f("%2%s, %1%s", "A", "B"), "B, A");
    EXPECT_EQ(f("%2%ld then %1%5d|", 7, 100000L), "100000 then     7|");
    EXPECT_EQ(f("%3%s %1%d %2%.1f", 9, 2.25, "x"), "x 9 2.2");
    EXPECT_EQ(f("%1%s %2%d", "in", 4), "in 4");
}

TEST(FormatPositional, InOrderPositionsMoveNothing) {
    FormatPlan plan;
    const FormatArg args[] = {FormatArg("a"), FormatArg(1)};
    EXPECT_EQ(format_reorder("%1%s %2%d", args, &plan), 0);
    EXPECT_EQ(plan.format, "%s %d");
    EXPECT_EQ(plan.total_words, 0);
    EXPECT_TRUE(plan.order.empty());
    EXPECT_EQ(format_reorder("%2%s, %1%ld", args, &plan), 0);
    EXPECT_EQ(plan.format, "%s, %ld");
    // Words are counted from the conversions, 2 for %s and 2 for %ld; the arguments passed, a text
    // and an int, would make 3.
    EXPECT_EQ(plan.total_words, 4);
}

TEST(FormatPositional, ErrorsShowInTheText) {
    // The repeated position is not honoured: the arguments are taken in order, so B appears, and
    // the error mark is appended to the text.
    EXPECT_EQ(f("%1%s and %1%s", "A", "B"), "A and B:ERR4");
    EXPECT_EQ(f("%3%d", 5), "5:ERR3");
    EXPECT_EQ(f("%1%s %2%-5"), "(null) %-5:ERR2");
    // A blank before the letter: copied without the position, nothing recorded.
    EXPECT_EQ(f("%1% d", 5), " 5");
    EXPECT_EQ(f("%1%-%d", 5), "%-%d");
}

TEST(FormatPositional, PreparedFormatsUseTheirWordMap) {
    // Caller passes a text (2 words) then an int (1 word); the format wants the int first.
    std::string prepared = std::string("LDH!") + '\x03' + '\x02' + '\x03' + '\x01' + "%d:%s";
    // After the marker come the count 3 and the place of each caller word: words 1 and 2, the
    // text, go to places 2 and 3, and word 3, the int, goes to place 1.
    EXPECT_EQ(
        fmt(prepared.c_str(), std::initializer_list<FormatArg>{FormatArg("name"), FormatArg(7)}),
        "7:name");
    // Words beyond the map stay where the caller put them.
    std::string partial = std::string("LDH!") + '\x03' + '\x02' + '\x03' + '\x01' + "%d:%s %d";
    EXPECT_EQ(f(partial.c_str(), "name", 7, 9), "7:name 9");
    // A map that is no permutation moves nothing.
    std::string bad = std::string("LDH!") + '\x02' + '\x01' + '\x01' + "%d %d";
    // Both words claim place 1, so the caller's order stands.
    EXPECT_EQ(f(bad.c_str(), 1, 2), "1 2");
    // A map that runs into the end of the text gives no text.
    EXPECT_EQ(f((std::string("LDH!") + '\x09' + "ab").c_str()), "");
}

TEST(FormatPrint, WritesTheBytesAsFormatted) {
    testing::internal::CaptureStdout();
    int n = format_print("%2%s %1%d\r\n", 5, "line");
    // The flush must come before the captured text is read, as printed text may still be buffered.
    con_flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "line 5\r\n");
    EXPECT_EQ(n, 8);
    char buffer[4] = "abc";
    // A null format acts as an empty one, so the old abc is cleared.
    EXPECT_EQ(format_text(buffer, sizeof buffer, nullptr), 0);
    EXPECT_STREQ(buffer, "");
}

}  // namespace
