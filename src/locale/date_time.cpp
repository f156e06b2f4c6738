// Date and time texts in the country's way, for the title-bar clock and "%x" / "%X" / "%c".

#include "locale/date_time.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "locale/country.h"
#include "locale/format.h"
#include "platform/dos/dos_clock.h"

namespace {

// Picks field order, separators and clock style from the record of locale_current, which is not
// refreshed here, so a country must be loaded first or the US-style defaults apply. Each of the
// three text builders assembles a std::string through the formatter and hands it to copy_out,
// which fits it to the caller's buffer. format_date_time uses the caller's TimeRecord as it
// stands, while date_text and clock_time_text may fill in values from the DOS clock. Names of
// months and weekdays come from the message file, and date_text falls back to a numeric date when
// one is missing.
constexpr int kMonthLength[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int kWorkSize = 50;  // the work buffer of format_date_time, with its NUL

bool is_leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Keeps just the first byte, since the numeric form of date_text prints its separator with "%c".
// date_piece prints the whole string instead.
char separator_char(const char* separator) {
    return separator[0] ? separator[0] : '/';
}

std::string date_piece(const CountryRecord& r, int year, int month, int day) {
    const char* sep = r.date_separator[0] ? r.date_separator : "/";
    // The first field prints without padding and the other two with at least two digits: 7 March
    // 2005 in order 0 with "/" gives "3/07/05".
    int first = month, second = day, third = year;
    if (r.date_order == 1)
        first = day, second = month, third = year;
    else if (r.date_order == 2)
        first = year, second = month, third = day;
    return format_string("%d%s%02d%s%02d", first, sep, second, sep, third);
}

std::string time_piece(const CountryRecord& r, int hours, int minutes, int seconds) {
    const char* sep = r.time_separator;
    if (r.clock_24) return format_string("%d%s%02d%s%02d", hours, sep, minutes, sep, seconds);
    // Hour 0 shows as 12. Subtracting 1 before the modulo keeps noon at 12 (11 % 12 + 1) and turns
    // 13 into 1.
    int shown = hours == 0 ? 12 : (hours - 1) % 12 + 1;
    const char* mark = (hours >= 12 && hours <= 23) ? r.afternoon : r.morning;
    return format_string("%d%s%02d%s%02d %s", shown, sep, minutes, sep, seconds, mark);
}

void copy_out(char* output, size_t size, const std::string& text) {
    if (!output || size == 0) return;
    // One byte is kept for the NUL, so a text longer than size - 1 is cut, not refused.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(output, text.data(), n);
    output[n] = 0;
}

}  // namespace

int days_in_month(int month, int year) {
    if (month < 1 || month > 12) return 0;
    return month == 2 && is_leap(year) ? 29 : kMonthLength[month - 1];
}

int weekday_of(int year, int month, int day) {
    // The system's day count is Julian; outside 1901-2099 the Gregorian weekday is the right one.
    if (year < 1901 || year > 2099) return dos_weekday(year, month, day);
    // Four years make 1461 days, and the years left over count 365 each. For 1 January 2000: 499 *
    // 1461 + 3 * 365 + 1 = 730135, and 730134 % 7 = 6, a Saturday.
    long d = (year - 1) / 4 * 1461L + (year - 1) % 4 * 365L + day;
    for (int m = 1; m < month; ++m) d += days_in_month(m, year);
    return static_cast<int>((d - 1) % 7);
}

int format_date_time(char* output, size_t size, const char* format, const TimeRecord& time) {
    if (!output || size == 0) return 0;
    output[0] = 0;
    if (!format) return 0;
    // The work buffer holds 49 characters; the caller's buffer may hold fewer.
    size_t limit = size - 1 < kWorkSize - 1 ? size - 1 : kWorkSize - 1;
    const CountryRecord& r = locale_current();
    std::string text;
    for (const char* p = format; *p; ++p) {
        std::string piece;
        if (*p == '%' && (p[1] == 'x' || p[1] == 'X' || p[1] == 'c')) {
            char c = *++p;
            // "%c" collects date, blank and time in one piece, so the length check below takes or
            // drops them together.
            if (c == 'x' || c == 'c')
                piece = date_piece(r, time.year % 100, time.month + 1, time.day);
            if (c == 'c') piece += ' ';
            if (c == 'X' || c == 'c')
                piece += time_piece(r, time.hours, time.minutes, time.seconds);
        } else {
            piece = *p;
        }
        // The first piece that does not fit ends the text, so a date is never cut in half: with
        // size 6, "%x" yielding "3/07/05" leaves an empty text and returns 0.
        if (text.size() + piece.size() > limit) break;
        text += piece;
    }
    copy_out(output, size, text);
    return static_cast<int>(text.size());
}

int date_text(char* output, size_t size, int year, int month, int day, int flags) {
    if (!output || size == 0) return 0;
    DosDateTime now = dos_get_date_time();
    // Month and year are settled before the day, because the day's upper limit depends on both.
    if (month < 1 || month > 12) month = now.month;
    if (year < 0) year = now.year;
    if (day < 1 || day > days_in_month(month, year)) day = now.day;
    const CountryRecord& r = locale_current();
    char d = separator_char(r.date_separator);
    std::string weekday;
    bool long_form = (flags & DATE_LONG) != 0;
    // Copied at once: a looked-up text may only last until the next look-up.
    const std::string month_name = locale_library_text(46 + month - 1);
    if (flags & DATE_WEEKDAY) {
        // Weekday names are messages 58 (Sunday) to 64, right after the twelve month names at 46
        // to 57.
        const std::string name = locale_library_text(58 + weekday_of(year, month, day));
        if (name.empty()) long_form = false;
        weekday = name + "  ";
    }
    if (month_name.empty()) long_form = false;
    std::string text;
    std::string month_text = month_name + "  ";
    if (long_form) {
        // month_text ends in two blanks. With English names, order 0 gives "Monday  March  7,
        // 2005" when the weekday is asked for.
        if (r.date_order == 1)
            text = format_string("%s%d %s%02d", weekday, day, month_text, year);
        else if (r.date_order == 2)
            text = format_string("%s%d %s%d", weekday, year, month_text, day);
        else
            text = format_string("%s%s%d, %02d", weekday, month_text, day, year);
    } else {
        // Unlike date_piece, this form leaves month and day unpadded and shows the full year:
        // "3/7/2005".
        if (r.date_order == 1)
            text = format_string("%s%d%c%d%c%02d", weekday, day, d, month, d, year);
        else if (r.date_order == 2)
            text = format_string("%s%d%c%d%c%d", weekday, year, d, month, d, day);
        else
            text = format_string("%s%d%c%d%c%02d", weekday, month, d, day, d, year);
    }
    copy_out(output, size, text);
    // Measured in the buffer, so the result is the length after any cut.
    return static_cast<int>(strnlen(output, size));
}

int clock_time_text(char* output, size_t size, int hours, int minutes, int seconds, int flags) {
    if (!output || size == 0) return 0;
    if (hours == 0 && minutes == 0 && seconds == 0) {
        DosDateTime now = dos_get_date_time();
        hours = now.hour, minutes = now.minute, seconds = now.second;
    }
    // The seconds are still printed, then removed below from the second separator on.
    if (!(flags & CLOCK_SECONDS)) seconds = 0;
    const CountryRecord& r = locale_current();
    std::string text = time_piece(r, hours, minutes, seconds);
    if (!(flags & CLOCK_SECONDS)) {
        // An empty separator would match at position 0, so it counts as not found and nothing is
        // removed.
        size_t sep_len = std::strlen(r.time_separator);
        size_t first = sep_len ? text.find(r.time_separator) : std::string::npos;
        size_t second =
            first == std::string::npos ? first : text.find(r.time_separator, first + sep_len);
        if (second != std::string::npos) {
            if (r.clock_24) {
                text.erase(second);
            } else {
                // The blank before the mark goes too: "2:05:00 pm" becomes "2:05pm", whereas with
                // seconds shown the blank stays.
                size_t mark = text.find(' ', second);
                text.erase(second,
                           mark == std::string::npos ? std::string::npos : mark + 1 - second);
            }
        }
    }
    // Hours come without a leading zero already; a lone "0" hour of the 24-hour clock stays.
    if (text.size() > 1 && text[0] == '0' && text[1] >= '0' && text[1] <= '9') text.erase(0, 1);
    copy_out(output, size, text);
    return static_cast<int>(strnlen(output, size));
}
