#pragma once
// The legend line of the main screen and of the source-disk prompt: two fixed entries (Tab for
// the next field) and one entry per flag bit.

enum KeyLegendFlag : unsigned {
    LEGEND_LEAVE = 0x0001,        // Esc: leave (Esc: cancel with LEGEND2_CANCEL)
    LEGEND_HELP = 0x0002,         // F1: help
    LEGEND_KEYS = 0x0004,         // F9: keys
    LEGEND_CHOOSE = 0x0010,       // Enter: choose
    LEGEND_MORE = 0x0100,         // PgDn: more
    LEGEND_MARK = 0x2000,         // Space: mark
    LEGEND_NEXT_MEDIUM = 0x4000,  // the key that puts the drive's next disk in
    LEGEND_ACCEPT = 0x8000,       // Enter: accept
};
// Bits of the second flag word.
enum KeyLegendFlag2 : unsigned {
    LEGEND2_CANCEL = 0x0080,
};
constexpr unsigned LEGEND_DEFAULT = LEGEND_LEAVE | LEGEND_CHOOSE;  // what flags 0 mean

// The logical key that inserts the next medium at a disk prompt.
constexpr int NEXT_MEDIUM_KEY = 29;  // F6

// Pushes the legend for these flags onto the legend line: 0, or -1 when it cannot be shown.
int show_key_legend(unsigned flags, unsigned flags2 = 0);
// Removes the legend that show_key_legend showed last (nothing when none is shown).
void clear_key_legend();
