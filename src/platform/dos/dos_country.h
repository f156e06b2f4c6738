#pragma once
// Country information as DOS gives it for the machine's country (the description's `country`):
// function 38h (the information block), function 65h subfunctions 01h (extended information
// with the code page), 02h (upper-case table of bytes 80h-FFh) and 06h (collating sequence).

#include <cstdint>

// The 34-byte information block of function 38h, field by field.
struct DosCountryInfo {
    uint16_t date_format = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
    char currency[5] = {};     // NUL-terminated
    char thousands[2] = {};
    char decimal[2] = {};
    char date_separator[2] = {};
    char time_separator[2] = {};
    uint8_t currency_format = 0;  // bit 0 symbol after the value, bit 1 a space between
    uint8_t currency_digits = 0;
    uint8_t time_format = 0;  // bit 0: 24-hour clock
    char list_separator[2] = {};
};

// The machine's code page (function 66h): the description's `code_page`, else its country's
// own page when the screen can show it, else 437.
int dos_code_page();

// Function 38h: 0 with the country code and block, or DOS_EINVAL_FUNCTION before DOS 2.10.
int dos_get_country_info(int* country, DosCountryInfo* info);
// Function 65h/01h: 0 with country, code page and block, or DOS_EINVAL_FUNCTION before 3.30.
int dos_get_extended_country_info(int* country, int* code_page, DosCountryInfo* info);
// Function 65h/02h: the upper-case forms of bytes 80h-FFh (table[0] is for 80h).
int dos_get_upper_case_table(uint8_t table[128]);
// Function 65h/06h: the collating weight of every byte.
int dos_get_collating_table(uint8_t table[256]);
