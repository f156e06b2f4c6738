#pragma once
// Date and time texts in the country's way: the title-bar clock and "%x" / "%X" / "%c".

#include <cstddef>

struct TimeRecord {
    int seconds = 0;
    int minutes = 0;
    int hours = 0;
    int day = 1;
    int month = 0;  // 0-11
    int year = 0;   // full year (taken modulo 100 for "%x")
};

// "%x" date, "%X" time, "%c" both with a blank between; other characters are copied. The text
// never exceeds 49 characters nor `size` - 1 (a piece that does not fit ends it). Returns its
// length.
int format_date_time(char* output, size_t size, const char* format, const TimeRecord& time);

enum DateTextFlags : int { DATE_LONG = 1, DATE_WEEKDAY = 2 };
// The clock's date text; invalid parts are replaced by today's. Returns the length.
int date_text(char* output, size_t size, int year, int month, int day, int flags);

enum ClockTextFlags : int { CLOCK_SECONDS = 1 };
// The clock's time text; all three 0 takes the current time. Returns the length.
int clock_time_text(char* output, size_t size, int hours, int minutes, int seconds, int flags);

// 28 to 31 (Gregorian leap years); 0 for a month outside 1-12.
int days_in_month(int month, int year);
// 0 = Sunday, by the system's day count (right for 1901 to 2099).
int weekday_of(int year, int month, int day);
