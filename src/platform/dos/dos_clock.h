#pragma once
// Date and time of day (DOS functions 2Ah and 2Ch).
//
// The clock starts at the machine description's `clock` (or the host's local time) and runs on
// from it. Tests stop it and move it by hand so that nothing waits for real time.

#include <cstdint>

struct DosDateTime {
    int year = 1980;
    int month = 1;
    int day = 1;
    int weekday = 2;  // 0 = Sunday
    int hour = 0;
    int minute = 0;
    int second = 0;
    int hundredths = 0;
};

DosDateTime dos_get_date_time();

// Whether the clock reads the host's own time (no `clock` given and not stopped): the host then
// stamps what is written as DOS would.
bool dos_clock_follows_host();

// Hundredths of a second since the clock started: the fine measure that short animations read.
uint64_t dos_clock_hundredths();

// Test controls: stop the clock at a time (then only dos_clock_advance moves it) or let it run.
void dos_clock_stop_at(const DosDateTime& when);
void dos_clock_advance(uint64_t hundredths);
void dos_clock_run();

// 0 = Sunday, for any date of the Gregorian calendar.
int dos_weekday(int year, int month, int day);
