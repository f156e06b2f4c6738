// The clock: a start time that runs on with the host's monotonic clock, or stands for tests.

#include "platform/dos/dos_clock.h"

#include <ctime>

#include "platform/dos/internal/machine_state.h"

namespace {

// The clock counts hundredths since the start: while running, the host count minus
// base_hundredths; while stopped, stopped_hundredths. The date is start_seconds plus that count,
// so changing mode must leave the count continuous.
struct ClockState {
    long long start_seconds = 0;   // start, as seconds since 1970 of the DOS local time
    uint64_t base_hundredths = 0;  // host monotonic clock at start
    bool stopped = false;
    uint64_t stopped_hundredths = 0;  // time passed while stopped
    bool host = false;                // started from the host's local time
};

ClockState g_clock;

// The monotonic clock does not jump when the host's time of day is set, so elapsed time cannot run
// backwards.
uint64_t host_hundredths() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 100 + static_cast<uint64_t>(ts.tv_nsec) / 10000000;
}

// Days since 1970-01-01 of a Gregorian date.
long long days_from_civil(int y, int m, int d) {
    // January and February count as months of the year before, which puts the leap day at the end
    // of the counted year.
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    // Day of a year that begins on 1 March: 1 March gives 0, 1 January gives 1532 / 5 = 306.
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int* y, int* m, int* d) {
    // Undoes days_from_civil: 719468 is the number of days from 0000-03-01 to 1970-01-01.
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    // Takes the leap days out before dividing by 365, so that the last day of a leap year does not
    // spill into the next year.
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    *d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    *m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    *y = static_cast<int>(yoe + era * 400 + (*m <= 2));
}

long long to_seconds(const DosDateTime& t) {
    return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 +
           t.second;
}

}  // namespace

int dos_weekday(int year, int month, int day) {
    long long days = days_from_civil(year, month, day);
    // The remainder is negative before 1970, hence the 7 added: 1969-12-31 is day -1, and (-1 + 7
    // + 4) % 7 = 3, a Wednesday.
    return static_cast<int>(((days % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
}

uint64_t dos_clock_hundredths() {
    if (g_clock.stopped) return g_clock.stopped_hundredths;
    return host_hundredths() - g_clock.base_hundredths;
}

DosDateTime dos_get_date_time() {
    uint64_t elapsed = dos_clock_hundredths();
    long long seconds = g_clock.start_seconds + static_cast<long long>(elapsed / 100);
    DosDateTime t;
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    civil_from_days(days, &t.year, &t.month, &t.day);
    t.hour = static_cast<int>(rest / 3600);
    t.minute = static_cast<int>(rest / 60 % 60);
    t.second = static_cast<int>(rest % 60);
    t.hundredths = static_cast<int>(elapsed % 100);
    t.weekday = dos_weekday(t.year, t.month, t.day);
    return t;
}

void dos_clock_start_at(const DosDateTime& when) {
    // Clears the stopped and host flags too, so callers that want either one set it after this
    // call.
    g_clock = ClockState{};
    g_clock.start_seconds = to_seconds(when);
    g_clock.base_hundredths = host_hundredths();
}

void dos_clock_start_host() {
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    DosDateTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    dos_clock_start_at(t);
    g_clock.host = true;
}

bool dos_clock_follows_host() {
    return g_clock.host && !g_clock.stopped;
}

void dos_clock_stop_at(const DosDateTime& when) {
    dos_clock_start_at(when);
    g_clock.stopped = true;
    g_clock.stopped_hundredths = 0;
}

void dos_clock_advance(uint64_t hundredths) {
    if (g_clock.stopped) g_clock.stopped_hundredths += hundredths;
}

void dos_clock_run() {
    if (!g_clock.stopped) return;
    // Moves the base back by the time already counted, so the reading goes on without a jump: with
    // 250 counted and the host at 10000, the base becomes 9750 and the next reading starts at 250.
    g_clock.base_hundredths = host_hundredths() - g_clock.stopped_hundredths;
    g_clock.stopped = false;
}
