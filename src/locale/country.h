#pragma once
// The country the DOS machine is set up for: separators and order of dates, the clock, money,
// code page and which bytes begin a two-byte character. Loaded once at start-up by locale_load.

#include <array>
#include <cstdint>

enum LocaleCategory : int {
    LOCALE_ALL = 0,
    LOCALE_COLLATE = 1,
    LOCALE_CHARACTERS = 2,  // lead-byte ranges and the upper-case table
    LOCALE_MONETARY = 3,
    LOCALE_NUMERIC = 4,
    LOCALE_TIME = 5,
};

struct CountryRecord {
    int country_code = 0;  // 0 until loaded
    int code_page = 437;
    int date_order = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char date_separator[3] = "/";
    char time_separator[3] = ":";
    int clock_24 = 0;  // 1 for the 24-hour clock
    char thousands_separator[3] = ",";
    char decimal_separator[3] = ".";
    char list_separator[3] = ",";
    char currency_symbol[5] = "$";
    int currency_format = 0;
    int currency_digits = 2;
    char morning[3] = "am";
    char afternoon[3] = "pm";
    char currency_code[4] = "USD";  // international currency code
    char country_text[4] = "";      // country code as three digits ("001"), "" until loaded
};

// Loads `category` from the platform's country information when `name` is "" and returns the
// country code text ("049"); nullptr when there is no country information. With name ==
// nullptr nothing is loaded and the text of the country loaded last (or nullptr) is returned;
// any other name loads nothing and returns nullptr.
const char* locale_load(int category, const char* name);

// A copy of the country record, refreshed from the platform first.
CountryRecord locale_record();
// The record as loaded (no refresh): what the helpers use.
const CountryRecord& locale_current();

// Code page derived from the country code when DOS gives none: 81 897, 82 934, 86 936, 886 938,
// any other 437.
int locale_code_page_for(int country_code);
// International currency code by country code ("???" for the unknown).
const char* locale_currency_code_for(int country_code);

// Lead-byte ranges in use: pairs (low, high) ended by (0, 0); empty (first pair 0, 0) for
// single-byte text.
const std::array<uint8_t, 10>& locale_lead_bytes();

// The upper-case table (built on first use) and the collating table (identity until loaded;
// `locale_has_collating` tells whether one is loaded).
const std::array<uint8_t, 256>& locale_upper_table();
const std::array<uint8_t, 256>& locale_collating_table();
bool locale_has_collating();

// The name of month 1-12 and weekday 0-6 (Sunday = 0) come from the library's message file
// (library messages 46 to 64); the messages module registers its source, tests their own.
using LocaleTextSource = const char* (*)(int library_message);
void locale_set_text_source(LocaleTextSource source);
// "" without a source. The text may only last until the next look-up (the cached message reader
// without a cache keeps one buffer): copy what must outlive it.
const char* locale_library_text(int library_message);

// Back to the start values (nothing loaded, defaults, tables unbuilt). The text source stays.
void locale_reset();
