#pragma once
// The text-mode library's process-wide state, one plain struct with one reset (ui/ui_reset.h).
// Each layer of the library keeps its part here: the screen front, the keyboard, the overlay's
// tables, portals, boxes and the screen frame. Only the library and its tests look inside; the
// public headers hold the types and sizes their functions use.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/frame.h"
#include "ui/keyboard.h"
#include "ui/portal.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

constexpr int UI_PUSH_BACK_SIZE = 80;
constexpr int UI_LINE_CHARS = 58;                               // the line-drawing table
constexpr int UI_FRAME_SIZE = 8;                                // a frame set
constexpr int UI_PALETTE_SET_SIZE = 1 + 255 * UI_PALETTE_SIZE;  // count byte, palettes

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

constexpr int UI_PALETTE_STACK_SIZE = 20;

// A framed window with its own buffer of cells (character, physical attribute), stacked over the
// screen. Sizes and positions are screen cells, 8-bit as on the PC.
struct Portal {
    uint8_t row = 0, column = 0;  // top-left cell of the whole portal, frame included
    uint8_t height = 0, width = 0;
    uint8_t buffer_rows = 0, buffer_columns = 0;  // the cell buffer; may exceed the interior
    uint8_t cursor_shown = 0;
    uint8_t frame_kind = 0;  // 0 none, 1 single, 2 double
    uint8_t frame_attribute = 0;
    uint8_t saves_screen = 0;
    uint8_t direct = 0;  // no cell buffer: writes go straight to the screen's interior
    uint8_t text_attribute = 0;
    bool titled = false;
    std::string title;           // the record's own copy
    std::vector<uint8_t> cells;  // buffer rows x buffer columns x 2
    std::vector<uint8_t> saved;  // the screen under the portal
    std::vector<uint8_t> shadow;
    uint8_t interior_row = 0, interior_column = 0;
    uint8_t interior_height = 0, interior_width = 0;
    uint8_t first_row = 0, first_column = 0;  // buffer cell shown at the interior's corner
    uint8_t cursor_row = 0, cursor_column = 0;
    uint8_t palette = 0;
    uint8_t frame_pending = 1;
    bool never_inactive = false;  // the error screen's portal keeps its colours
};

struct UiPortals {
    std::array<std::unique_ptr<Portal>, UI_PORTAL_COUNT> table;
    int current = -1;
    bool shadow_option = false;  // keep a shadow save buffer per portal
    int palette_stack[UI_PALETTE_STACK_SIZE] = {};
    int palette_depth = 0;
    long byte_limit = -1;  // tests: cell and save buffers past this many bytes fail (-1 none)
    long bytes_in_use = 0;
    int top_reserve = 0;  // the screen frame's lines that placement keeps free
    int bottom_reserve = 0;
};

// The boxes: the error screen, the please-wait box, alerts left on screen.
struct UiBoxes {
    int error_portal = -1;
    std::vector<uint8_t> error_save;  // the screen under the error screen while it is shown
    int reports_open = 0;             // error screens being shown right now
    int wait_box = -1;
    std::array<int, UI_PORTAL_COUNT> alert_previous{};  // the portal an open alert deactivated
    void (*exit_callback)(int code) = nullptr;          // the application's, before a fatal end
    void (*stop)() = nullptr;                           // the library's stop
};

struct UiFrame {
    bool started = false;
    int title_portal = -1, keyhelp_portal = -1, legend_portal = -1;
    int title_attribute = 2;
    int spare_columns = 1;  // right of the clock
    int clock_column = -1;  // where the clock text starts (screen column), -1 not drawn
    int clock_length = 0;
    int clock_minute = -1;  // hour x 60 + minute last drawn
    long clock_day = -1;    // year x 400 + month x 32 + day last formatted
    char date[64] = {};
    int keyhelp_depth = 0;
    int keyhelp[UI_STACK_SIZE][2] = {};  // (slot, message); (-1, -1) empty, (-2, -2) as it is
    int keyhelp_shown[2] = {-1, -1};
    int legend_depth = 0;
    std::array<std::array<LegendItem, UI_LEGEND_ITEMS>, UI_STACK_SIZE> legends{};
    int legend_counts[UI_STACK_SIZE] = {};
    int legend_first = 0;     // first item of the group shown
    bool legend_hot = false;  // key 34 shows the next group
};

struct UiState {
    UiScreen screen;
    UiKeyboard keyboard;
    UiOverlay overlay;
    UiPortals portals;
    UiBoxes boxes;
    UiFrame frame;
};

UiState& ui_state();

// The library's defaults, which a run-time file replaces.
extern const KeyDefinition ui_default_keys[UI_KEY_COUNT];
extern const char* const ui_default_key_names[UI_NAMED_KEYS];
extern const uint8_t ui_default_line_chars[UI_LINE_CHARS];
extern const uint8_t ui_default_colour_set[1 + 5 * UI_PALETTE_SIZE];
extern const uint8_t ui_default_mono_set[1 + 1 * UI_PALETTE_SIZE];
