// The country record, its tables and their loading from the platform's country information.

#include "locale/country.h"

#include <cstring>

#include "platform/base/code_page.h"
#include "platform/dos/dos_country.h"

namespace {

// Keeps one country's conventions for the whole program and fills them from DOS. locale_load asks
// for the country, stores its codes, then refreshes the parts its category selects. The getters
// hand out references into this single state, so a later load shows through them. Before any load
// there are no lead bytes, the upper-case table is built on first use, and collating falls back to
// byte order.
struct LocaleState {
    CountryRecord record;
    bool loaded = false;  // a country has been loaded: country_text is valid
    // Up to five low and high pairs; a pair of zeros ends the list.
    std::array<uint8_t, 10> lead_bytes{};
    std::array<uint8_t, 256> upper{};
    // Lets the table be built on demand when nothing has been loaded yet.
    bool upper_built = false;
    std::array<uint8_t, 256> collating{};
    bool has_collating = false;
    LocaleTextSource text_source = nullptr;
};

// Created on the first call, so it is ready even for callers that run during static
// initialisation.
LocaleState& state() {
    static LocaleState s;
    return s;
}

// The source may fill its field without a NUL, so its length is searched only within text_size.
// Longer text is cut to size - 1 bytes; size must be at least 1.
void copy_text(char* out, size_t size, const char* text, size_t text_size) {
    size_t n = strnlen(text, text_size);
    if (n > size - 1) n = size - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

void set_identity(std::array<uint8_t, 256>& table) {
    for (int i = 0; i < 256; ++i) table[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
}

// Built in layers: every byte maps to itself, then a to z, then the DOS table for 80h to FFh,
// whose first entry belongs to 80h. If DOS gives no table, the upper half stays unchanged.
void build_upper() {
    LocaleState& s = state();
    set_identity(s.upper);
    for (int c = 'a'; c <= 'z'; ++c)
        s.upper[static_cast<size_t>(c)] = static_cast<uint8_t>(c - 'a' + 'A');
    uint8_t high[128];
    if (dos_get_upper_case_table(high) == 0)
        for (int i = 0; i < 128; ++i) s.upper[static_cast<size_t>(128 + i)] = high[i];
    s.upper_built = true;
}

// The lead bytes follow the code page the machine runs, as DOS gives them with it.
void build_lead_bytes(int code_page) {
    uint8_t ranges[10];
    code_page_lead_ranges(code_page, ranges);
    std::memcpy(state().lead_bytes.data(), ranges, sizeof ranges);
}

void build_collating() {
    LocaleState& s = state();
    uint8_t table[256];
    if (dos_get_collating_table(table) == 0) {
        std::memcpy(s.collating.data(), table, 256);
        s.has_collating = true;
    } else {
        // The table stays usable without DOS data: each byte weighs its own value, and the flag
        // tells compare_collated to ignore it.
        set_identity(s.collating);
        s.has_collating = false;
    }
}

// Country information by DOS version: 65h/01h from 3.30, else (or when that gives no code page)
// 38h with the code page derived from the country code. False when DOS has none.
bool query(int* country, int* code_page, DosCountryInfo* info) {
    *code_page = 0;
    if (dos_get_extended_country_info(country, code_page, info) == 0 && *code_page != 0)
        return true;
    if (dos_get_country_info(country, info) != 0) return false;
    *code_page = locale_code_page_for(*country);
    return true;
}

}  // namespace

int locale_code_page_for(int country_code) {
    switch (country_code) {
        case 81:
            return 897;
        case 82:
            return 934;
        case 86:
            return 936;
        case 886:
            return 938;
        default:
            return 437;
    }
}

// An unknown country gets three question marks, the same length as a real code, so the 4 bytes
// copied by locale_load hold it with its NUL.
const char* locale_currency_code_for(int country_code) {
    static const struct {
        int code;
        const char* text;
    } table[] = {{1, "USD"},  {2, "CAD"},   {31, "NLG"},  {32, "BEF"}, {33, "FRF"},
                 {34, "ESP"}, {39, "ITL"},  {41, "SFR"},  {44, "GBP"}, {45, "DKK"},
                 {46, "SEK"}, {47, "NOK"},  {49, "DDM"},  {81, "JPY"}, {82, "KRW"},
                 {86, "CNY"}, {351, "PTE"}, {358, "FIM"}, {886, "TWD"}};
    for (const auto& e : table)
        if (e.code == country_code) return e.text;
    return "???";
}

const char* locale_load(int category, const char* name) {
    LocaleState& s = state();
    if (!name) return s.loaded ? s.record.country_text : nullptr;
    if (name[0] != 0) return nullptr;
    int country = 0, code_page = 0;
    DosCountryInfo info;
    if (!query(&country, &code_page, &info)) return nullptr;
    CountryRecord& r = s.record;
    r.country_code = country;
    r.code_page = code_page;
    copy_text(r.currency_code, sizeof r.currency_code, locale_currency_code_for(country), 4);
    int digits = (country % 1000 + 1000) % 1000;
    r.country_text[0] = static_cast<char>('0' + digits / 100);
    r.country_text[1] = static_cast<char>('0' + digits / 10 % 10);
    r.country_text[2] = static_cast<char>('0' + digits % 10);
    r.country_text[3] = 0;
    s.loaded = true;
    bool all = category == LOCALE_ALL;
    if (all || category == LOCALE_COLLATE) build_collating();
    if (all || category == LOCALE_CHARACTERS) {
        build_lead_bytes(code_page);
        build_upper();
    }
    if (all || category == LOCALE_MONETARY) {
        copy_text(r.currency_symbol, sizeof r.currency_symbol, info.currency, sizeof info.currency);
        r.currency_format = info.currency_format;
        r.currency_digits = info.currency_digits;
    }
    if (all || category == LOCALE_MONETARY || category == LOCALE_NUMERIC) {
        copy_text(r.thousands_separator, sizeof r.thousands_separator, info.thousands,
                  sizeof info.thousands);
        copy_text(r.decimal_separator, sizeof r.decimal_separator, info.decimal,
                  sizeof info.decimal);
    }
    if (all || category == LOCALE_NUMERIC)
        copy_text(r.list_separator, sizeof r.list_separator, info.list_separator,
                  sizeof info.list_separator);
    if (all || category == LOCALE_TIME) {
        r.date_order = info.date_format <= 2 ? info.date_format : 0;
        copy_text(r.date_separator, sizeof r.date_separator, info.date_separator,
                  sizeof info.date_separator);
        copy_text(r.time_separator, sizeof r.time_separator, info.time_separator,
                  sizeof info.time_separator);
        r.clock_24 = info.time_format & 1;
    }
    return r.country_text;
}

// Loads everything again and returns a copy; if that load fails, the copy holds the earlier
// values. locale_current reads without loading.
CountryRecord locale_record() {
    locale_load(LOCALE_ALL, "");
    return state().record;
}

const CountryRecord& locale_current() {
    return state().record;
}

const std::array<uint8_t, 10>& locale_lead_bytes() {
    return state().lead_bytes;
}

const std::array<uint8_t, 256>& locale_upper_table() {
    // Upper-casing therefore works before the first locale_load.
    if (!state().upper_built) build_upper();
    return state().upper;
}

const std::array<uint8_t, 256>& locale_collating_table() {
    LocaleState& s = state();
    // Before any load the array holds zeros; this fills it, so callers get byte order.
    if (!s.has_collating) set_identity(s.collating);
    return s.collating;
}

bool locale_has_collating() {
    return state().has_collating;
}

void locale_set_text_source(LocaleTextSource source) {
    state().text_source = source;
}

// The result is never null, so it can go straight into a format.
const char* locale_library_text(int library_message) {
    LocaleTextSource source = state().text_source;
    if (!source) return "";
    const char* text = source(library_message);
    return text ? text : "";
}

// The text source survives, because the program registered it and it is not country data. The
// upper-case table counts as unbuilt again and is made anew on its next use.
void locale_reset() {
    LocaleTextSource source = state().text_source;
    state() = LocaleState{};
    state().text_source = source;
}
