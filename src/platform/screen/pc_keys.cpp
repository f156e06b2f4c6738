// PC key codes: the BIOS's answers for each key and modifier.

#include "platform/screen/pc_keys.h"

#include <cctype>
#include <cstring>

#include "platform/base/ascii.h"

namespace {

// A code: below 0x100 an ASCII byte, 0x100 | scan for 00 and the scan code, -1 none.
struct KeyCodes {
    const char* name;
    int plain, shift, ctrl, alt;
};

// The rows stand in the same order as the PcKey enumerators, because pc_key_bytes uses the
// enumerator's value as the index. A key added or moved in one must be added or moved in the
// other.
const KeyCodes k_keys[] = {
    {"Esc", 0x1B, 0x1B, 0x1B, 0x101},
    {"Enter", 0x0D, 0x0D, 0x0A, 0x11C},
    {"Tab", 0x09, 0x10F, 0x194, 0x1A5},
    {"Backspace", 0x08, 0x08, 0x7F, 0x10E},
    {"Space", 0x20, 0x20, 0x20, 0x20},
    {"Ins", 0x152, 0x152, 0x192, 0x1A2},
    {"Del", 0x153, 0x153, 0x193, 0x1A3},
    {"Home", 0x147, 0x147, 0x177, 0x197},
    {"End", 0x14F, 0x14F, 0x175, 0x19F},
    {"PgUp", 0x149, 0x149, 0x184, 0x199},
    {"PgDn", 0x151, 0x151, 0x176, 0x1A1},
    {"Up arrow", 0x148, 0x148, 0x18D, 0x198},
    {"Down arrow", 0x150, 0x150, 0x191, 0x1A0},
    {"Left arrow", 0x14B, 0x14B, 0x173, 0x19B},
    {"Right arrow", 0x14D, 0x14D, 0x174, 0x19D},
    {"F1", 0x13B, 0x154, 0x15E, 0x168},
    {"F2", 0x13C, 0x155, 0x15F, 0x169},
    {"F3", 0x13D, 0x156, 0x160, 0x16A},
    {"F4", 0x13E, 0x157, 0x161, 0x16B},
    {"F5", 0x13F, 0x158, 0x162, 0x16C},
    {"F6", 0x140, 0x159, 0x163, 0x16D},
    {"F7", 0x141, 0x15A, 0x164, 0x16E},
    {"F8", 0x142, 0x15B, 0x165, 0x16F},
    {"F9", 0x143, 0x15C, 0x166, 0x170},
    {"F10", 0x144, 0x15D, 0x167, 0x171},
    {"F11", 0x185, 0x187, 0x189, 0x18B},
    {"F12", 0x186, 0x188, 0x18A, 0x18C},
};

// Scan codes of the letters A to Z, for Alt with a letter.
const uint8_t k_letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                   0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                   0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};

// Returns how many bytes it wrote, so the buffer needs room for two. 0x10F becomes 00 0F and
// returns 2, 0x0D stays one byte, and a negative code leaves the buffer untouched.
int put_code(int code, uint8_t* bytes) {
    if (code < 0) return 0;
    if (code < 0x100) {
        bytes[0] = static_cast<uint8_t>(code);
        return 1;
    }
    bytes[0] = 0;
    bytes[1] = static_cast<uint8_t>(code & 0xFF);
    return 2;
}

// Exactly one column answers, so with Ctrl and Shift both set F1 gives 0x15E and the Shift column
// is not looked at.
int pick(const KeyCodes& k, int modifiers) {
    if (modifiers & PC_ALT) return k.alt;
    if (modifiers & PC_CTRL) return k.ctrl;
    if (modifiers & PC_SHIFT) return k.shift;
    return k.plain;
}

// The word counts only with a space right after it, and the length handed back includes that
// space, so the caller lands on the next word.
bool starts_with_word(const char* text, const char* word, size_t* length) {
    size_t n = std::strlen(word);
    if (!ascii_equal_n(text, word, n) || text[n] != ' ') return false;
    *length = n + 1;
    return true;
}

}  // namespace

int pc_key_bytes(PcKey key, int modifiers, uint8_t* bytes) {
    return put_code(pick(k_keys[static_cast<int>(key)], modifiers), bytes);
}

int pc_alt_char_bytes(uint8_t ascii, uint8_t* bytes) {
    int c = ascii_upper(ascii);
    if (c >= 'A' && c <= 'Z') return put_code(0x100 | k_letter_scan[c - 'A'], bytes);
    // The digits' scan codes run on from '1' at 0x78 to '9' at 0x80, and '0' follows at 0x81
    // rather than coming first.
    if (c >= '1' && c <= '9') return put_code(0x100 | (0x78 + c - '1'), bytes);
    if (c == '0') return put_code(0x181, bytes);
    if (c == '-') return put_code(0x182, bytes);
    if (c == '=') return put_code(0x183, bytes);
    return 0;
}

int pc_key_bytes_by_name(const char* name, uint8_t* bytes) {
    int modifiers = 0;
    // Prefixes may come in any order and may repeat, since each one only sets its bit. The loop
    // stops at the first word that is no modifier, and the rest is the key's name.
    for (;;) {
        size_t n = 0;
        if (starts_with_word(name, "Shift", &n)) {
            modifiers |= PC_SHIFT;
        } else if (starts_with_word(name, "Ctrl", &n)) {
            modifiers |= PC_CTRL;
        } else if (starts_with_word(name, "Alt", &n)) {
            modifiers |= PC_ALT;
        } else {
            break;
        }
        name += n;
    }
    // Named keys are tried before single characters. No name in the table is one character long,
    // so the two cannot collide.
    for (const KeyCodes& k : k_keys)
        if (ascii_equal(name, k.name)) return put_code(pick(k, modifiers), bytes);
    if (std::strlen(name) != 1 || !std::isalnum(static_cast<unsigned char>(name[0]))) return 0;
    uint8_t c = static_cast<uint8_t>(name[0]);
    if (modifiers & PC_ALT) return pc_alt_char_bytes(c, bytes);
    if (modifiers & PC_CTRL) {
        // Only letters have a Ctrl code here; a digit with Ctrl answers 0, like an unknown name.
        if (!std::isalpha(c)) return 0;
        // Control codes count from A = 1: for "Ctrl X", 0x58 - 0x41 + 1 gives 0x18.
        return put_code(ascii_upper(c) - 'A' + 1, bytes);
    }
    if (modifiers & PC_SHIFT) return put_code(ascii_upper(c), bytes);
    return put_code(c, bytes);
}
