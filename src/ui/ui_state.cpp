// The library's state and its defaults.

#include "ui/internal/ui_state.h"

#include <cstring>

#include "platform/screen/screen.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/list.h"
#include "ui/portal.h"

namespace {

// Keeps the library's one state object and puts its defaults in place. Callers reach it through
// ui_state(), whose first call runs ui_state_reset(); later calls just return the same storage.
// The reset replaces the whole struct with a fresh one, then copies the default tables and
// callbacks into it. It takes the storage directly, because ui_state() would re-enter its own
// static initialiser during that first call.
UiState& state_storage() {
    static UiState s;
    return s;
}

KeyDefinition key(uint8_t a) {
    return KeyDefinition{0, 1, {a}};
}
// The length covers both bytes, so the leading 0x00 of key(0x00, 0x71) is data to match and not an
// end mark.
KeyDefinition key(uint8_t a, uint8_t b) {
    return KeyDefinition{0, 2, {a, b}};
}

}  // namespace

// The index is the logical key number. 36 entries are given, for keys 0 to 35; keys 36 to 59 stay
// zeroed, and length 0 means undefined.
const KeyDefinition ui_default_keys[UI_KEY_COUNT] = {
    key(0x1B),       key(0x00, 0x71), key(0x00, 0x41), key(0x08),       key(0x00, 0x52),
    key(0x00, 0x53), key(0x00, 0x3D), key(0x0D),       key(0x00, 0x3B), key(0x00, 0x3F),
    key(0x09),       key(0x00, 0x43), key(0x00, 0x48), key(0x00, 0x50), key(0x00, 0x4B),
    key(0x00, 0x4D), key(0x00, 0x84), key(0x00, 0x76), key(0x00, 0x47), key(0x00, 0x4F),
    key(0x00, 0x49), key(0x00, 0x51), key(0x00, 0x73), key(0x00, 0x74), key(0x00, 0x54),
    key(0x00, 0x3C), key(0x00, 0x56), key(0x00, 0x3E), key(0x00, 0x58), key(0x00, 0x40),
    key(0x00, 0x5A), key(0x00, 0x42), key(0x00, 0x5C), key(0x00, 0x44), key(0x00, 0x85),
    key(0x00, 0x86),
};

// Runs in step with ui_default_keys: entry k names key k. Keys 34 and 35 have a definition but no
// name.
const char* const ui_default_key_names[UI_NAMED_KEYS] = {
    "Esc",
    "Alt F10",
    "F7",
    "Backspace",
    "Ins",
    "Del",
    "F3",
    "Enter",
    "F1",
    "F5",
    "Tab",
    "F9",
    "Up arrow",
    "Down arrow",
    "Left arrow",
    "Right arrow",
    "Ctrl PgUp",
    "Ctrl PgDn",
    "Home",
    "End",
    "PgUp",
    "PgDn",
    "Ctrl Left arrow",
    "Ctrl Right arrow",
    "Shift F1",
    "F2",
    "Shift F3",
    "F4",
    "Shift F5",
    "F6",
    "Shift F7",
    "F8",
    "Shift F9",
    "F10",
};

const uint8_t ui_default_line_chars[UI_LINE_CHARS] = {
    0xC4, 0xCD, 0xB3, 0xBA, 0xDA, 0xBF, 0xC0, 0xD9, 0xC9, 0xBB, 0xC8, 0xBC, 0xC1, 0xC2, 0xB4,
    0xC3, 0xD0, 0xD2, 0xB5, 0xC6, 0xCF, 0xD1, 0xB6, 0xC7, 0xCA, 0xCB, 0xB9, 0xCC, 0xD6, 0xB7,
    0xD3, 0xBD, 0xD5, 0xB8, 0xD4, 0xBE, 0xC5, 0xD7, 0xD8, 0xCE, 0x1E, 0x1F, 0x11, 0x10, 0xB0,
    0xDB, 0x18, 0x19, 0x1A, 0x1B, 0x2F, 0x2D, 0x5C, 0x7C, 0x20, 0x20, 0x95, 0x95,
};

const uint8_t ui_default_colour_set[1 + 5 * UI_PALETTE_SIZE] = {
    5,    0x1F, 0x1E, 0x71, 0x9F, 0x9E, 0xF1, 0x13, 0x1B, 0x31, 0x93, 0x9B, 0x0B, 0x02, 0x0A, 0x20,
    0x82, 0x8A, 0xA0, 0x04, 0x0C, 0x4E, 0x84, 0x8C, 0xCE, 0x75, 0x7E, 0x5F, 0xF5, 0xFE, 0xDF,
};

const uint8_t ui_default_mono_set[1 + 1 * UI_PALETTE_SIZE] = {1,    0x07, 0x0F, 0x70,
                                                              0x87, 0x8F, 0xF0};

UiState& ui_state() {
    static bool started = [] {
        ui_state_reset();
        return true;
    }();
    (void)started;
    return state_storage();
}

void ui_state_reset() {
    UiState& s = state_storage();
    lst_reset();
    help_reset();
    // Clears every field, callbacks included, so the defaults below have to follow it.
    s = UiState{};
    for (int k = 0; k < UI_KEY_COUNT; ++k) {
        s.keyboard.keys[k] = ui_default_keys[k];
        s.keyboard.states[k] = KBD_ENABLED;
    }
    // At most 31 characters are copied; the 32nd byte keeps its zero from UiState{}, which ends
    // even a cut name.
    for (int k = 0; k < UI_NAMED_KEYS; ++k)
        std::strncpy(s.keyboard.names[k].data(), ui_default_key_names[k], UI_KEY_NAME_SIZE - 1);
    std::memcpy(s.screen.line_chars.data(), ui_default_line_chars, UI_LINE_CHARS);
    // Fills 31 bytes (the count 5, then 5 palettes of 6) of a 1531-byte buffer; the rest stays
    // zero.
    std::memcpy(s.overlay.colour_set.data(), ui_default_colour_set, sizeof ui_default_colour_set);
    std::memcpy(s.overlay.mono_set.data(), ui_default_mono_set, sizeof ui_default_mono_set);
    s.overlay.select_driver = &screen_select_driver;
    s.screen.on_init = &ptl_reset;
    s.boxes.alert_previous.fill(-1);
    screen_set_key_name_resolver(&kbd_resolve_name);
}
