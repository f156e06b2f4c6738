#pragma once
// The logical keys by name, as the key table numbers them.

enum UiKey : int {
    KEY_ESC = 0,
    KEY_ALT_F10 = 1,
    KEY_F7 = 2,
    KEY_BACKSPACE = 3,
    KEY_INS = 4,
    KEY_DEL = 5,
    KEY_F3 = 6,
    KEY_ENTER = 7,
    KEY_F1 = 8,
    KEY_F5 = 9,
    KEY_TAB = 10,
    KEY_F9 = 11,
    KEY_UP = 12,
    KEY_DOWN = 13,
    KEY_LEFT = 14,
    KEY_RIGHT = 15,
    KEY_CTRL_PGUP = 16,
    KEY_CTRL_PGDN = 17,
    KEY_HOME = 18,
    KEY_END = 19,
    KEY_PGUP = 20,
    KEY_PGDN = 21,
    KEY_CTRL_LEFT = 22,
    KEY_CTRL_RIGHT = 23,
    KEY_SHIFT_F1 = 24,
    KEY_F2 = 25,
    KEY_SHIFT_F3 = 26,
    KEY_F4 = 27,
    KEY_SHIFT_F5 = 28,
    KEY_F6 = 29,
    KEY_SHIFT_F7 = 30,
    KEY_F8 = 31,
    KEY_SHIFT_F9 = 32,
    KEY_F10 = 33,
    KEY_EXIT_2 = 43,  // the exit key's further bindings (an overlay may define them)
    KEY_EXIT_3 = 44,
};

// Makes exactly the listed keys enabled (hot keys stay hot).
void kbd_enable_only(const int* keys, int count);
