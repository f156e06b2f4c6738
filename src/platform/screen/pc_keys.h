#pragma once
// The PC keyboard's raw bytes: an ASCII code, or 00 and the scan code for keys without one,
// as the PC BIOS delivers them with Shift, Ctrl and Alt.

#include <cstdint>

enum class PcKey {
    esc,
    enter,
    tab,
    backspace,
    space,
    ins,
    del,
    home,
    end,
    pg_up,
    pg_dn,
    up,
    down,
    left,
    right,
    f1,
    f2,
    f3,
    f4,
    f5,
    f6,
    f7,
    f8,
    f9,
    f10,
    f11,
    f12,
};

enum PcModifier : int { PC_SHIFT = 1, PC_ALT = 2, PC_CTRL = 4 };

// A key's raw bytes with modifiers (PcModifier bits; Alt wins over Ctrl, Ctrl over Shift, as
// the BIOS reports one of them): their count (1 or 2) into bytes[0..1], or 0 when the PC has no
// code for that combination.
int pc_key_bytes(PcKey key, int modifiers, uint8_t* bytes);

// The raw bytes of Alt with a letter or digit (00 and its scan code), 0 for other characters.
int pc_alt_char_bytes(uint8_t ascii, uint8_t* bytes);

// The raw bytes of a key named as the kit's key names and scripts name them, case-blind:
// "Enter", "Esc", "Down arrow", "Alt F10", "Shift Tab", "Ctrl PgUp", "F11", "Ctrl X", "Alt A",
// "Space". Returns the count (1 or 2), or 0 for a name it does not know.
int pc_key_bytes_by_name(const char* name, uint8_t* bytes);
