#pragma once
// The text-mode library's process-wide state, one plain struct with one reset. Each layer of the
// library keeps its part here: the screen front, the keyboard and the overlay's tables now;
// portals, boxes and forms add theirs beside them.

#include <array>
#include <cstdint>
#include <vector>

constexpr int UI_KEY_COUNT = 60;      // logical keys 0 to 59
constexpr int UI_KEY_BYTES = 6;       // longest raw byte sequence of a key
constexpr int UI_NAMED_KEYS = 34;     // keys 0 to 33 have names
constexpr int UI_KEY_NAME_SIZE = 32;  // a name's buffer; longer names are cut
constexpr int UI_PUSH_BACK_SIZE = 80;
constexpr int UI_LINE_CHARS = 58;                               // the line-drawing table
constexpr int UI_FRAME_SIZE = 8;                                // a frame set
constexpr int UI_PALETTE_SIZE = 6;                              // logical attributes 0 to 5
constexpr int UI_PALETTE_SET_SIZE = 1 + 255 * UI_PALETTE_SIZE;  // count byte, palettes

enum KbdKeyState : uint8_t { KBD_DISABLED = 0, KBD_ENABLED = 1, KBD_HOT = 2 };

// A logical key's definition as the key table holds it: 8 bytes.
struct KeyDefinition {
    uint8_t flag = 0;    // a disabled key with a non-zero flag lets other keys match its bytes
    uint8_t length = 0;  // 0 = undefined, else 1 to 6
    uint8_t bytes[UI_KEY_BYTES] = {};
};

using KbdHotkeyHandler = void (*)(int key);
// Called while the keyboard is waited for; a negative answer ends the wait with it.
using KbdIdleCallback = int (*)();

struct UiKeyboard {
    std::array<KeyDefinition, UI_KEY_COUNT> keys{};
    std::array<uint8_t, UI_KEY_COUNT> states{};
    std::array<KbdHotkeyHandler, UI_KEY_COUNT> handlers{};
    std::array<std::array<char, UI_KEY_NAME_SIZE>, UI_NAMED_KEYS> names{};
    std::array<uint8_t, UI_PUSH_BACK_SIZE> push_back{};
    int push_back_count = 0;
    unsigned push_back_generation = 0;  // counts pushes, so that a wait sees a callback's push
    KbdIdleCallback idle = nullptr;
    bool idle_first = false;
};

struct UiOverlay {
    bool loaded = false;
    // The two palette sets (colour first, then monochrome), each a count byte and palettes.
    std::array<uint8_t, UI_PALETTE_SET_SIZE> colour_set{};
    std::array<uint8_t, UI_PALETTE_SET_SIZE> mono_set{};
    uint16_t directory[8] = {};
    // The driver's entry offsets and code are read as the file has them, never run: the
    // driver is built into the platform.
    uint16_t entries[30] = {};
    std::vector<uint8_t> code;
    // Where the run-time file is looked for last (a directory ending in a separator).
    const char* (*load_directory)() = nullptr;
    void (*select_driver)(uint16_t directory[8]) = nullptr;
};

struct UiScreen {
    std::array<uint8_t, UI_LINE_CHARS> line_chars{};
    std::array<uint8_t, UI_FRAME_SIZE> frame_single{};
    std::array<uint8_t, UI_FRAME_SIZE> frame_double{};
    const uint8_t* palette_set = nullptr;  // the set the driver chose; nullptr before it opens
    int palette = 0;
    int driver_animation_steps = 0;  // as the driver's open answered
    int animation_steps = 0;         // what opening animations use (0 = none)
    uint8_t background_char = ' ';
    void (*on_init)() = nullptr;  // the portal layer empties its table here
};

struct UiState {
    UiScreen screen;
    UiKeyboard keyboard;
    UiOverlay overlay;
};

UiState& ui_state();
// Back to the start: default key table, names, line-drawing table and palettes, every key
// enabled, no hot keys, nothing pushed back, no idle callback, no overlay loaded.
void ui_state_reset();

// The library's defaults, which a run-time file replaces.
extern const KeyDefinition ui_default_keys[UI_KEY_COUNT];
extern const char* const ui_default_key_names[UI_NAMED_KEYS];
extern const uint8_t ui_default_line_chars[UI_LINE_CHARS];
extern const uint8_t ui_default_colour_set[1 + 5 * UI_PALETTE_SIZE];
extern const uint8_t ui_default_mono_set[1 + 1 * UI_PALETTE_SIZE];
