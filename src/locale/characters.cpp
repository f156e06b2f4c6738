// Character helpers that step over two-byte characters as the country's lead bytes say.

#include "locale/characters.h"

#include <cstdint>
#include <cstring>

#include "locale/country.h"

namespace {

// Walks text by whole characters, so that the second byte of a two-byte character is not mistaken
// for a letter or separator. The lead-byte ranges are low and high pairs closed by a pair of
// zeros, and size_at turns them into a step of 0, 1 or 2, where 0 marks the end. Most scans and
// copies here advance by that step. Ranges and tables belong to the loaded country, so results can
// change after a locale_load. Collated comparison and number parsing go byte by byte instead.
bool is_lead(unsigned char b) {
    const auto& ranges = locale_lead_bytes();
    for (size_t i = 0; i + 1 < ranges.size(); i += 2) {
        if (ranges[i] == 0 && ranges[i + 1] == 0) return false;
        if (b >= ranges[i] && b <= ranges[i + 1]) return true;
    }
    return false;
}

// Bytes of the character at `p`: a lead byte before the end of the text counts alone.
int size_at(const char* p) {
    if (*p == 0) return 0;
    if (is_lead(static_cast<unsigned char>(*p)) && p[1] != 0) return 2;
    return 1;
}

}  // namespace

int char_size(unsigned char byte) {
    return is_lead(byte) ? 2 : 1;
}

// At the NUL the same position comes back, so a loop must test for the end itself. The position
// must lie on a character boundary.
int next_char(const char* text, int position) {
    if (!text || position < 0) return -1;
    return position + size_at(text + position);
}

int prev_char(const char* text, int position) {
    if (!text) return -1;
    if (position <= 0) return 0;
    // A byte that is not a lead byte always ends a character: start there and walk forward.
    int start = position - 1;
    while (start > 0 && is_lead(static_cast<unsigned char>(text[start - 1]))) --start;
    // For country 81, take the bytes 41h 82h A0h and position 3. The search back stops at 1,
    // because 41h is no lead byte; the two-byte step from there reaches 3, so 1 is the answer.
    int c = start;
    while (true) {
        int step = size_at(text + c);
        // The zero step also ends the loop when the text is shorter than the position.
        if (step == 0 || c + step >= position) return c;
        c += step;
    }
}

int find_char(const char* text, unsigned char byte) {
    if (!text || byte == 0) return -1;
    for (int i = 0; text[i]; i += size_at(text + i))
        if (static_cast<unsigned char>(text[i]) == byte) return i;
    return -1;
}

// Scans from the front, because a byte's role depends on the bytes before it.
int find_last_char(const char* text, unsigned char byte) {
    if (!text || byte == 0) return -1;
    int found = -1;
    for (int i = 0; text[i]; i += size_at(text + i))
        if (static_cast<unsigned char>(text[i]) == byte) found = i;
    return found;
}

int find_text(const char* text, const char* pattern) {
    if (!text || !pattern) return -1;
    size_t n = std::strlen(pattern);
    for (int i = 0;; i += size_at(text + i)) {
        // Compared before the end test, so an empty pattern is found at 0 even in an empty text.
        if (std::strncmp(text + i, pattern, n) == 0) return i;
        if (text[i] == 0) return -1;
    }
}

int copy_chars(char* destination, const char* source, int count) {
    if (!destination || !source) return 0;
    int i = 0;
    for (int chars = 0; chars < count; ++chars) {
        int step = size_at(source + i);
        // The NUL is written only when the source ends before the count: count 3 with "AB" ends
        // the text, with "ABC" it does not.
        if (step == 0) {
            destination[i] = 0;
            return i;
        }
        std::memcpy(destination + i, source + i, static_cast<size_t>(step));
        i += step;
    }
    return i;
}

int copy_chars_bounded(char* destination, size_t size, const char* source, int count) {
    if (!destination || size == 0) return 0;
    destination[0] = 0;
    if (!source) return 0;
    size_t i = 0;
    for (int chars = 0; chars < count; ++chars) {
        int step = size_at(source + i);
        // A two-byte character that does not fit is left out whole: with size 4, "AB" plus such a
        // character gives "AB".
        if (step == 0 || i + static_cast<size_t>(step) > size - 1) break;
        std::memcpy(destination + i, source + i, static_cast<size_t>(step));
        i += static_cast<size_t>(step);
    }
    destination[i] = 0;
    return static_cast<int>(i);
}

char* upper_text(char* text) {
    if (!text) return nullptr;
    const auto& table = locale_upper_table();
    for (char* p = text; *p;) {
        int step = size_at(p);
        // Two-byte characters are stepped over, since their second byte may look like a small
        // letter.
        if (step == 1) *p = static_cast<char>(table[static_cast<unsigned char>(*p)]);
        p += step;
    }
    return text;
}

unsigned char upper_char(unsigned char byte) {
    return locale_upper_table()[byte];
}

int compare_collated(const char* a, const char* b) {
    if (!a || !b) return 0;
    bool collate = locale_has_collating();
    const auto& table = locale_collating_table();
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        int wx = collate ? table[x] : x, wy = collate ? table[y] : y;
        // The end of a text is judged before the weights, so a shorter text sorts before its
        // continuation. Different bytes of equal weight count as equal.
        if (x == 0 || y == 0 || wx != wy) {
            if (x == 0 && y == 0) return 0;
            if (x == 0) return -1;
            if (y == 0) return 1;
            return wx < wy ? -1 : 1;
        }
    }
}

int parse_int(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\f' || *p == '\r' || *p == '\v') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    unsigned value = 0;
    // Kept to 16 bits at each digit, so long input wraps: "70000" gives 4464 and "40000" gives
    // -25536.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = (value * 10 + static_cast<unsigned>(*p - '0')) & 0xFFFF;
    if (negative) value = (0x10000 - value) & 0xFFFF;
    return static_cast<int16_t>(static_cast<uint16_t>(value));
}
