/*
 * Checks how country settings steer character, number and date handling. They are one shared
 * state: a test describes a machine, locale_load takes that machine's country into the state, and
 * later calls read it until the next load or reset, so machine() comes before locale_load. Month
 * and weekday names come from a text source the fixture installs, and the stopped clock makes
 * values taken from it predictable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/characters.h"
#include "locale/country.h"
#include "locale/date_time.h"
#include "platform/dos/dos_clock.h"
#include "temp_machine.h"

namespace {

// Numbers 46 to 57 are the months and 58 to 64 the weekdays from Sunday, so 48 gives table[2],
// March. Others give an empty text, never null.
const char* names(int m) {
    static const char* const table[] = {"January",   "February", "March",  "April",     "May",
                                        "June",      "July",     "August", "September", "October",
                                        "November",  "December", "Sunday", "Monday",    "Tuesday",
                                        "Wednesday", "Thursday", "Friday", "Saturday"};
    return m >= 46 && m <= 64 ? table[m - 46] : "";
}

// The names as the cached message reader without a cache gives them: each look-up overwrites
// the text of the one before.
const char* names_in_one_buffer(int m) {
    static char buffer[16];
    std::strcpy(buffer, names(m));
    return buffer;
}

// Locale state and text source outlive a test, so both ends reset them; the null source at the end
// keeps these names from later tests.
struct Country : ::testing::Test {
    void SetUp() override {
        locale_reset();
        locale_set_text_source(names);
    }
    void TearDown() override {
        locale_reset();
        locale_set_text_source(nullptr);
    }
    // Loads the machine with its clock stopped at 5 March 1994, 09:05.
    void machine(TempMachine& m, const std::string& lines) {
        m.load("[machine]\n" + lines);
        DosDateTime now;
        now.year = 1994, now.month = 3, now.day = 5, now.hour = 9, now.minute = 5;
        dos_clock_stop_at(now);
    }
};

TEST_F(Country, DefaultsBeforeAnyLoad) {
    const CountryRecord& r = locale_current();
    EXPECT_EQ(r.date_order, 0);
    EXPECT_STREQ(r.date_separator, "/");
    EXPECT_STREQ(r.time_separator, ":");
    EXPECT_EQ(r.clock_24, 0);
    EXPECT_EQ(locale_load(LOCALE_ALL, nullptr), nullptr);
}

TEST_F(Country, LoadsTheMachinesCountry) {
    TempMachine m;
    machine(m, "country = 49\n");
    const char* text = locale_load(LOCALE_ALL, "");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "049");
    const CountryRecord& r = locale_current();
    EXPECT_EQ(r.country_code, 49);
    EXPECT_EQ(r.date_order, 1);
    EXPECT_STREQ(r.date_separator, ".");
    EXPECT_EQ(r.clock_24, 1);
    EXPECT_STREQ(r.currency_code, "DDM");
    EXPECT_STREQ(r.currency_symbol, "DM");
    EXPECT_STREQ(r.decimal_separator, ",");
    EXPECT_EQ(r.code_page, 437);
    EXPECT_STREQ(locale_load(LOCALE_ALL, nullptr), "049");
    EXPECT_EQ(locale_load(LOCALE_ALL, "de"), nullptr);
}

TEST_F(Country, CategoriesLoadOnlyTheirFields) {
    TempMachine m;
    machine(m, "country = 49\n");
    // The monetary load leaves the default slash alone; the dot arrives only with the time
    // category.
    EXPECT_STREQ(locale_load(LOCALE_MONETARY, ""), "049");
    EXPECT_STREQ(locale_current().currency_symbol, "DM");
    EXPECT_STREQ(locale_current().date_separator, "/");
    EXPECT_STREQ(locale_load(LOCALE_TIME, ""), "049");
    EXPECT_STREQ(locale_current().date_separator, ".");
}

TEST_F(Country, OldDosGivesNoneAndCodePagesAreDerived) {
    TempMachine m;
    machine(m, "country = 49\ndos_version = 2.00\n");
    EXPECT_EQ(locale_load(LOCALE_ALL, ""), nullptr);
    EXPECT_STREQ(locale_current().date_separator, "/");
    machine(m, "country = 81\ndos_version = 3.20\n");
    ASSERT_STREQ(locale_load(LOCALE_ALL, ""), "081");
    EXPECT_EQ(locale_current().code_page, 897);
    EXPECT_EQ(locale_code_page_for(82), 934);
    EXPECT_EQ(locale_code_page_for(886), 938);
    EXPECT_EQ(locale_code_page_for(7), 437);
    EXPECT_STREQ(locale_currency_code_for(358), "FIM");
    EXPECT_STREQ(locale_currency_code_for(7), "???");
    machine(m, "country = 1\n");
    EXPECT_STREQ(locale_load(LOCALE_ALL, ""), "001");
}

TEST_F(Country, UpperCaseTableOfCodePage437) {
    TempMachine m;
    machine(m, "country = 1\n");
    locale_load(LOCALE_ALL, "");
    char text[] = "abc\x81\x84\xa4z1";
    upper_text(text);
    EXPECT_STREQ(text, "ABC\x9a\x8e\xa5Z1");
    EXPECT_EQ(upper_char(0x82), 0x90);
    // In code page 437, 85h is an accented a without an accented capital, so it becomes the plain
    // letter; B3h is a line-drawing character and stays.
    EXPECT_EQ(upper_char(0x85), 'A');
    EXPECT_EQ(upper_char(0xB3), 0xB3);
    machine(m, "country = 1\ndos_version = 3.20\n");
    locale_reset();
    EXPECT_EQ(upper_char(0x81), 0x81);  // before 3.30 DOS gives no table
    EXPECT_EQ(upper_char('q'), 'Q');
}

TEST_F(Country, CollatingIgnoresCaseAndAccents) {
    EXPECT_GT(compare_collated("b", "A"), 0);  // byte by byte before a table is loaded
    TempMachine m;
    machine(m, "country = 1\n");
    locale_load(LOCALE_COLLATE, "");
    ASSERT_TRUE(locale_has_collating());
    EXPECT_LT(compare_collated("apple", "Banana"), 0);
    // 82h is an accented e in code page 437 and weighs the same as E, so a result of 0 does not
    // mean equal bytes.
    EXPECT_EQ(compare_collated("\x82t\x82", "ETE"), 0);
    EXPECT_LT(compare_collated("AB", "ABC"), 0);
}

TEST_F(Country, DoubleByteTextIsScannedByCharacter) {
    // Offsets 0 to 5 hold A, 82h, 5Ch, B, 5Ch, C. The literal is split because B would otherwise
    // count as another digit of the escape.
    const char* text =
        "A\x82\x5c"
        "B\\C";
    EXPECT_EQ(find_char(text, '\\'), 2);  // single-byte text: the byte 5Ch is a backslash
    TempMachine m;
    machine(m, "country = 81\n");
    ASSERT_NE(locale_load(LOCALE_ALL, ""), nullptr);
    EXPECT_EQ(char_size(0x82), 2);
    EXPECT_EQ(char_size('A'), 1);
    EXPECT_EQ(find_char("\x82\x5c", '\\'), -1);
    // With country 81, 82h leads a two-byte character, so the 5Ch at offset 2 is its second half
    // and the first real backslash is at 4.
    EXPECT_EQ(find_char(text, '\\'), 4);
    EXPECT_EQ(find_last_char("\\\x82\x5c", '\\'), 0);
    EXPECT_EQ(next_char(text, 1), 3);
    // Stepping back from 3 must land on the lead byte at 1, not on the trail byte at 2.
    EXPECT_EQ(prev_char(text, 3), 1);
    EXPECT_EQ(prev_char(text, 4), 3);
    EXPECT_EQ(prev_char(text, 0), 0);
    EXPECT_EQ(find_text(text,
                        "\x5c"
                        "B"),
              -1);
    EXPECT_EQ(find_text(text, "B\\"), 3);
    // A lead byte at the very end counts alone.
    EXPECT_EQ(next_char("\x82", 0), 1);
    char out[8];
    std::memset(out, 'X', sizeof out);
    // Three bytes hold A and the terminator; the two-byte character would not fit with them, so it
    // is left out whole rather than split.
    EXPECT_EQ(copy_chars_bounded(out, 3, "A\x82\x5c", 3), 1);
    EXPECT_STREQ(out, "A");
    // The limit counts characters, the result bytes: one double and one single make 3.
    EXPECT_EQ(copy_chars(out,
                         "\x82\x5c"
                         "AB",
                         2),
              3);
    // The trail byte 61h equals a lower-case a; raising it would turn the character into another
    // one.
    char upper[] =
        "a\x82\x61"
        "b";
    upper_text(upper);
    EXPECT_STREQ(upper,
                 "A\x82\x61"
                 "B");
    EXPECT_EQ(find_char(nullptr, 'a'), -1);
    EXPECT_EQ(upper_text(nullptr), nullptr);
}

TEST_F(Country, ParseInt) {
    // Leading white space is skipped and a sign accepted, then digits count up to the first other
    // character. The value keeps 16 bits, signed: 65535 gives -1 and 32768 gives -32768.
    struct {
        const char* text;
        int value;
    } cases[] = {{"  42", 42}, {"\t\n\v\f\r-17x", -17}, {"+5", 5},        {"abc", 0},
                 {"", 0},      {"65535", -1},           {"32768", -32768}};
    for (const auto& c : cases) EXPECT_EQ(parse_int(c.text), c.value) << c.text;
    EXPECT_EQ(parse_int(nullptr), 0);
}

TEST_F(Country, DateAndTimeFormats) {
    TempMachine m;
    TimeRecord t;
    // Months count from 0 in this record, so 2 is March; date_text counts them from 1.
    t.year = 1994, t.month = 2, t.day = 5, t.hours = 13, t.minutes = 5, t.seconds = 9;
    char out[64];
    machine(m, "country = 49\n");
    locale_load(LOCALE_ALL, "");
    format_date_time(out, sizeof out, "%x", t);
    EXPECT_STREQ(out, "5.03.94");
    format_date_time(out, sizeof out, "%X", t);
    EXPECT_STREQ(out, "13:05:09");
    machine(m, "country = 1\n");
    locale_load(LOCALE_ALL, "");
    format_date_time(out, sizeof out, "%x", t);
    EXPECT_STREQ(out, "3/05/94");
    EXPECT_EQ(format_date_time(out, sizeof out, "[%c]", t), 20);
    EXPECT_STREQ(out, "[3/05/94 1:05:09 pm]");
    struct {
        int hours;
        const char* text;
    } clock12[] = {{0, "12:00:00 am"},
                   {12, "12:00:00 pm"},
                   {13, "1:00:00 pm"},
                   {11, "11:00:00 am"},
                   {24, "12:00:00 am"}};
    for (const auto& c : clock12) {
        t.hours = c.hours, t.minutes = 0, t.seconds = 0;
        format_date_time(out, sizeof out, "%X", t);
        EXPECT_STREQ(out, c.text) << c.hours;
    }
    // A piece that does not fit ends the text; the caller's buffer is the bound.
    EXPECT_EQ(format_date_time(out, 10, "ab%Xcd", t), 2);
    // At hour 24 the time needs 11 characters, more than the 10 bytes can take after ab. It is
    // dropped whole, and cd is not written although it would fit.
    EXPECT_STREQ(out, "ab");
}

TEST_F(Country, ClockTexts) {
    TempMachine m;
    char out[32];
    machine(m, "country = 1\n");
    locale_load(LOCALE_ALL, "");
    clock_time_text(out, sizeof out, 9, 5, 0, 0);
    EXPECT_STREQ(out, "9:05am");
    clock_time_text(out, sizeof out, 13, 5, 30, 0);
    EXPECT_STREQ(out, "1:05pm");
    clock_time_text(out, sizeof out, 13, 5, 30, CLOCK_SECONDS);
    EXPECT_STREQ(out, "1:05:30 pm");
    machine(m, "country = 49\n");
    locale_load(LOCALE_ALL, "");
    clock_time_text(out, sizeof out, 13, 5, 0, 0);
    EXPECT_STREQ(out, "13:05");
    clock_time_text(out, sizeof out, 0, 5, 0, 0);
    EXPECT_STREQ(out, "0:05");
    // All zeros mean the current time, here the stopped 9:05, so exact midnight cannot be asked
    // for this way; 0 and 5 above are an ordinary time.
    clock_time_text(out, sizeof out, 0, 0, 0, 0);
    EXPECT_STREQ(out, "9:05");
    dos_clock_run();
}

TEST_F(Country, DateTextsAndTheCalendar) {
    TempMachine m;
    char out[64];
    machine(m, "country = 1\n");
    locale_load(LOCALE_ALL, "");
    date_text(out, sizeof out, 1994, 1, 1, DATE_LONG | DATE_WEEKDAY);
    EXPECT_STREQ(out, "Saturday  January  1, 1994");
    date_text(out, sizeof out, 1994, 1, 2, 0);
    EXPECT_STREQ(out, "1/2/1994");
    // Month 13 and day 40 are out of range and are taken from the clock, 3 and 5, while the year
    // stays. The weekday is that of the completed date.
    date_text(out, sizeof out, 1994, 13, 40, DATE_WEEKDAY);
    EXPECT_STREQ(out, "Saturday  3/5/1994");
    // A long date with its weekday needs two names. With one shared buffer the first must be used
    // up before the second is looked up, or one name would appear twice.
    locale_set_text_source(names_in_one_buffer);
    date_text(out, sizeof out, 1994, 3, 5, DATE_LONG | DATE_WEEKDAY);
    EXPECT_STREQ(out, "Saturday  March  5, 1994");
    locale_set_text_source(names);
    machine(m, "country = 49\n");
    locale_load(LOCALE_ALL, "");
    date_text(out, sizeof out, 1996, 2, 29, DATE_LONG);
    EXPECT_STREQ(out, "29 February  1996");
    // 1995 has no 29 February, so the clock's 5 replaces the day alone; 1900 below, divisible by
    // 100 but not by 400, goes the same way.
    date_text(out, sizeof out, 1995, 2, 29, 0);
    EXPECT_STREQ(out, "5.2.1995");
    machine(m, "country = 46\n");
    locale_load(LOCALE_ALL, "");
    date_text(out, sizeof out, 2000, 2, 29, DATE_LONG);
    EXPECT_STREQ(out, "2000 February  29");
    date_text(out, sizeof out, 1900, 2, 29, 0);
    EXPECT_STREQ(out, "1900-2-5");
    // Without month names the long form falls back to the short one.
    locale_set_text_source(nullptr);
    date_text(out, sizeof out, 2000, 2, 29, DATE_LONG | DATE_WEEKDAY);
    // The weekday name is empty too, yet the two blanks after it remain.
    EXPECT_STREQ(out, "  2000-2-29");
    EXPECT_EQ(date_text(out, 6, 2000, 2, 29, 0), 5);
    dos_clock_run();

    EXPECT_EQ(weekday_of(1994, 1, 1), 6);
    EXPECT_EQ(weekday_of(1994, 1, 2), 0);
    EXPECT_EQ(weekday_of(2099, 12, 31), dos_weekday(2099, 12, 31));
    EXPECT_EQ(weekday_of(1900, 3, 1), dos_weekday(1900, 3, 1));
    EXPECT_EQ(days_in_month(2, 1996), 29);
    EXPECT_EQ(days_in_month(2, 2000), 29);
    EXPECT_EQ(days_in_month(2, 1900), 28);
    EXPECT_EQ(days_in_month(4, 1995), 30);
    EXPECT_EQ(days_in_month(13, 1995), 0);
}

}  // namespace
