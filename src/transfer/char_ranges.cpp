/*
 * Reads a string of character pairs as ranges, to test one character against them or to write them
 * out as "low..high" text. Both functions walk the string through character_at(), which steps over
 * one or two bytes at a time, and both let an odd last character stand for itself.
 */
#include "transfer/char_ranges.h"

#include "locale/characters.h"

namespace {

// The character at p: its code (lead x 256 + trail for double-byte) and size; 0 at the end.
int character_at(const char* p, unsigned* code) {
    if (!p || !*p) return 0;
    unsigned lead = static_cast<unsigned char>(p[0]);
    // A lead byte with nothing after it counts as a single character, so the walk never passes the
    // terminating zero. Bytes 0x82 0xA0, taken as a pair, give 33440.
    if (char_size(static_cast<unsigned char>(p[0])) == 2 && p[1]) {
        *code = lead * 256 + static_cast<unsigned char>(p[1]);
        return 2;
    }
    *code = lead;
    return 1;
}

}  // namespace

bool in_char_ranges(const char* pairs, const char* character) {
    unsigned code = 0;
    if (!character_at(character, &code)) return false;
    const char* p = pairs;
    for (;;) {
        unsigned low = 0, high = 0;
        int n = character_at(p, &low);
        if (!n) return false;
        p += n;
        int m = character_at(p, &high);
        if (!m) return code == low;
        p += m;
        if (code >= low && code <= high) return true;
    }
}

std::string char_ranges_allowed(const char* pairs) {
    std::string out;
    const char* p = pairs;
    for (;;) {
        unsigned code = 0;
        int n = character_at(p, &code);
        if (!n) break;
        std::string low(p, static_cast<size_t>(n));
        p += n;
        int m = character_at(p, &code);
        if (!m) {
            out += low + ".." + low;
            break;
        }
        out += low + ".." + std::string(p, static_cast<size_t>(m));
        p += m;
    }
    return out;
}
