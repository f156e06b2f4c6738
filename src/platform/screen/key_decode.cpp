// Decoding terminal input into PC raw bytes.

#include "platform/screen/key_decode.h"

#include "platform/base/code_page.h"
#include "platform/base/cp437.h"
#include "platform/screen/pc_keys.h"

namespace {

constexpr uint8_t ESC = 0x1B;

// Result of looking at the front of the pending bytes.
enum class Scan { incomplete, done };

void put(std::string* out, const uint8_t* bytes, int n) {
    out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
}

void put_key(std::string* out, PcKey key, int modifiers) {
    uint8_t b[2];
    put(out, b, pc_key_bytes(key, modifiers, b));
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4; Meta 8 taken as Alt).
int modifiers_of(int parameter) {
    if (parameter < 2) return 0;
    int m = parameter - 1;
    int result = 0;
    if (m & 1) result |= PC_SHIFT;
    if (m & 2) result |= PC_ALT;
    if (m & 4) result |= PC_CTRL;
    if (m & 8) result |= PC_ALT;
    return result;
}

bool key_of_final(uint8_t final, PcKey* key) {
    switch (final) {
        case 'A':
            *key = PcKey::up;
            return true;
        case 'B':
            *key = PcKey::down;
            return true;
        case 'C':
            *key = PcKey::right;
            return true;
        case 'D':
            *key = PcKey::left;
            return true;
        case 'H':
            *key = PcKey::home;
            return true;
        case 'F':
            *key = PcKey::end;
            return true;
        case 'P':
            *key = PcKey::f1;
            return true;
        case 'Q':
            *key = PcKey::f2;
            return true;
        case 'R':
            *key = PcKey::f3;
            return true;
        case 'S':
            *key = PcKey::f4;
            return true;
        default:
            return false;
    }
}

// The keys of "ESC [ n ~": VT220 and xterm numbers; 25 to 34 are the Linux console's and
// rxvt's Shift F3 to Shift F10.
bool key_of_tilde(int n, PcKey* key, int* extra_modifiers) {
    *extra_modifiers = 0;
    switch (n) {
        case 1:
        case 7:
            *key = PcKey::home;
            return true;
        case 2:
            *key = PcKey::ins;
            return true;
        case 3:
            *key = PcKey::del;
            return true;
        case 4:
        case 8:
            *key = PcKey::end;
            return true;
        case 5:
            *key = PcKey::pg_up;
            return true;
        case 6:
            *key = PcKey::pg_dn;
            return true;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            *key = static_cast<PcKey>(static_cast<int>(PcKey::f1) + n - 11);
            return true;
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            *key = static_cast<PcKey>(static_cast<int>(PcKey::f6) + n - 17);
            return true;
        case 23:
            *key = PcKey::f11;
            return true;
        case 24:
            *key = PcKey::f12;
            return true;
        case 25:
        case 26:
            *key = static_cast<PcKey>(static_cast<int>(PcKey::f3) + n - 25);
            *extra_modifiers = PC_SHIFT;
            return true;
        case 28:
        case 29:
            *key = static_cast<PcKey>(static_cast<int>(PcKey::f5) + n - 28);
            *extra_modifiers = PC_SHIFT;
            return true;
        case 31:
        case 32:
        case 33:
        case 34:
            *key = static_cast<PcKey>(static_cast<int>(PcKey::f7) + n - 31);
            *extra_modifiers = PC_SHIFT;
            return true;
        default:
            return false;
    }
}

// A CSI sequence "ESC [ params final" starting at p[0] = ESC; alt adds Alt (an Esc before it).
// *used gets its length.
Scan scan_csi(const uint8_t* p, size_t n, int alt, size_t* used, std::string* out) {
    size_t i = 2;
    if (n < 3) return Scan::incomplete;
    if (p[2] == '[') {  // the Linux console's F1 to F5: ESC [ [ A..E
        if (n < 4) return Scan::incomplete;
        *used = 4;
        if (p[3] >= 'A' && p[3] <= 'E')
            put_key(out, static_cast<PcKey>(static_cast<int>(PcKey::f1) + p[3] - 'A'), alt);
        return Scan::done;
    }
    int params[4] = {0, 0, 0, 0};
    int count = 0;
    bool any = false;
    bool marked = false;  // a private marker or intermediate: a terminal's report, not a key
    for (; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= '0' && c <= '9') {
            if (count < 4 && params[count] < 10000) params[count] = params[count] * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            if (count < 4) ++count;
        } else if (c >= 0x20 && c <= 0x3F) {
            marked = true;
        } else if (c >= 0x40 && c <= 0x7E) {
            break;
        } else {
            // a control byte inside a sequence: the sequence was cut; drop what came so far
            *used = i;
            return Scan::done;
        }
        if (i >= sizeof(KeyDecoder::pending) - 1) {
            *used = i + 1;
            return Scan::done;
        }
    }
    if (i >= n) return Scan::incomplete;
    *used = i + 1;
    uint8_t final = p[i];
    int mods = modifiers_of(count >= 1 ? params[1] : 0) | alt;
    PcKey key;
    if (marked) {
        // dropped
    } else if (final == '~') {
        int extra = 0;
        if (any && key_of_tilde(params[0], &key, &extra)) put_key(out, key, mods | extra);
    } else if (final == 'Z') {
        put_key(out, PcKey::tab, PC_SHIFT | mods);
    } else if (final >= 'a' && final <= 'd' && !any) {  // rxvt's Shift arrows
        key_of_final(static_cast<uint8_t>(final - 'a' + 'A'), &key);
        put_key(out, key, PC_SHIFT | mods);
    } else if (key_of_final(final, &key)) {
        put_key(out, key, mods);
    }
    return Scan::done;
}

// An SS3 sequence "ESC O [modifier] final".
Scan scan_ss3(const uint8_t* p, size_t n, int alt, size_t* used, std::string* out) {
    size_t i = 2;
    int mods = alt;
    while (i < n && p[i] >= '0' && p[i] <= '9') {
        mods = alt | modifiers_of(p[i] - '0');
        ++i;
    }
    if (i >= n) return Scan::incomplete;
    *used = i + 1;
    uint8_t final = p[i];
    PcKey key;
    if (key_of_final(final, &key)) {
        put_key(out, key, mods);
    } else if (final >= 'a' && final <= 'd') {  // rxvt's Ctrl arrows
        key_of_final(static_cast<uint8_t>(final - 'a' + 'A'), &key);
        put_key(out, key, PC_CTRL | mods);
    } else if (final == 'M') {  // keypad Enter
        out->push_back('\r');
    } else if (final >= 'j' && final <= 'y') {  // keypad characters in application mode
        out->push_back(static_cast<char>(final - 'j' + '*'));
    }
    return Scan::done;
}

// A character as the code page's bytes, both bytes of a double-byte one together.
Scan put_char(KeyDecoder& d, char32_t cp, int alt, std::string* out) {
    uint8_t bytes[2];
    int n = code_page_from_unicode(d.code_page, cp, bytes);
    if (n == 0) {
        ++d.refused;
        return Scan::done;
    }
    if (alt) out->push_back(static_cast<char>(ESC));
    out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    return Scan::done;
}

// A plain (not Esc) byte or UTF-8 character.
Scan scan_char(KeyDecoder& d, const uint8_t* p, size_t n, size_t* used, int alt, std::string* out) {
    uint8_t b = p[0];
    if (b < 0x80 || !d.utf8) {
        *used = 1;
        uint8_t pc = b;
        if (b == 0x7F) pc = 0x08;                        // terminals send DEL for Backspace
        if (b >= 0x80) return put_char(d, b, alt, out);  // Latin-1 bytes
        if (alt) {
            uint8_t a[2];
            int k = b == 0x7F   ? pc_key_bytes(PcKey::backspace, PC_ALT, a)
                    : b == '\r' ? pc_key_bytes(PcKey::enter, PC_ALT, a)
                                : pc_alt_char_bytes(b, a);
            if (k > 0) {
                put(out, a, k);
                return Scan::done;
            }
            out->push_back(static_cast<char>(ESC));
        }
        out->push_back(static_cast<char>(pc));
        return Scan::done;
    }
    char32_t cp = 0;
    int length = utf8_decode(p, n, &cp);
    if (length == 0) return Scan::incomplete;
    if (length < 0) {
        *used = 1;
        return Scan::done;
    }
    *used = static_cast<size_t>(length);
    return put_char(d, cp, alt, out);
}

// One key from the front of p: an Esc sequence, an Esc before a key (Alt), or a character.
Scan scan_one(KeyDecoder& d, const uint8_t* p, size_t n, size_t* used, std::string* out) {
    if (p[0] != ESC) return scan_char(d, p, n, used, 0, out);
    if (n < 2) return Scan::incomplete;
    if (p[1] == '[') return scan_csi(p, n, 0, used, out);
    if (p[1] == 'O') return scan_ss3(p, n, 0, used, out);
    if (p[1] == ESC) {
        // Esc before a sequence is Alt with that key (rxvt, and xterm without modifier codes).
        if (n < 3) return Scan::incomplete;
        size_t inner = 0;
        Scan s;
        if (p[2] == '[') {
            s = scan_csi(p + 1, n - 1, PC_ALT, &inner, out);
        } else if (p[2] == 'O') {
            s = scan_ss3(p + 1, n - 1, PC_ALT, &inner, out);
        } else {
            *used = 1;
            out->push_back(static_cast<char>(ESC));
            return Scan::done;
        }
        if (s == Scan::done) *used = inner + 1;
        return s;
    }
    Scan s = scan_char(d, p + 1, n - 1, used, PC_ALT, out);
    if (s == Scan::done) *used += 1;
    return s;
}

void drop_front(KeyDecoder* d, size_t n, uint64_t now_ms) {
    for (size_t i = n; i < d->count; ++i) d->pending[i - n] = d->pending[i];
    d->count -= n;
    d->since_ms = now_ms;
}

void decode_pending(KeyDecoder* d, uint64_t now_ms, std::string* out) {
    while (d->count > 0) {
        size_t used = 0;
        if (scan_one(*d, d->pending, d->count, &used, out) == Scan::incomplete) {
            if (d->count < sizeof(d->pending)) return;
            used = d->count;  // nothing this long is a key
        }
        drop_front(d, used, now_ms);
    }
}

}  // namespace

void key_decode_feed(KeyDecoder* d, const uint8_t* bytes, size_t count, uint64_t now_ms,
                     std::string* out) {
    // What waited too long before these bytes came was typed on its own.
    key_decode_tick(d, now_ms, out);
    for (size_t i = 0; i < count; ++i) {
        if (d->count == 0) d->since_ms = now_ms;
        d->pending[d->count++] = bytes[i];
        decode_pending(d, now_ms, out);
    }
}

void key_decode_tick(KeyDecoder* d, uint64_t now_ms, std::string* out) {
    while (d->count > 0 && now_ms - d->since_ms >= KEY_ESC_TIMEOUT_MS) {
        // Nothing completed the sequence: its first byte is a key of its own.
        if (d->pending[0] == ESC) {
            out->push_back(static_cast<char>(ESC));
        } else if (!d->utf8 || d->pending[0] < 0x80) {
            out->push_back(static_cast<char>(d->pending[0]));
        }
        drop_front(d, 1, d->since_ms);
        decode_pending(d, d->since_ms, out);
    }
}

long key_decode_wait_ms(const KeyDecoder& d, uint64_t now_ms) {
    if (d.count == 0) return -1;
    uint64_t waited = now_ms - d.since_ms;
    return waited >= KEY_ESC_TIMEOUT_MS ? 0 : static_cast<long>(KEY_ESC_TIMEOUT_MS - waited);
}
