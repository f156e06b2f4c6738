#pragma once
// The screen and keyboard of the DOS machine: the screen driver's operations over a grid of PC
// cells (a code page 437 byte and an attribute byte: foreground in bits 0-3, background in bits
// 4-6, blink in bit 7), and a source of PC keyboard bytes.
//
// The grid is the same whatever shows it. A device shows it and supplies the keys: the terminal
// (its own library, platform/terminal, installed by programs with screens) or the headless
// device (the grid in memory, keys from a script; platform/screen_headless.h). The device is
// chosen at the first take over or open: KVDOS_SCREEN=headless or =terminal, else the terminal
// when one is installed and standard input and output are terminals, else headless.
//
// Each operation carries the slot number of the driver entry table it stands for. Coordinates
// are cells (row 0 at the top, column 0 at the left); everything outside the grid is clipped,
// nothing is ever written past it. Attributes here are physical: the UI translates its logical
// attributes before it calls.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SCREEN_ROWS = 25;  // the DOS text screen the programs are written for
constexpr int SCREEN_COLUMNS = 80;

constexpr int SCREEN_SCROLL_UP = 6;  // directions of screen_scroll
constexpr int SCREEN_SCROLL_DOWN = 7;

// Animation steps that a device's open answers: none, or let the library measure the machine.
constexpr int SCREEN_ANIMATION_NONE = -1;
constexpr int SCREEN_ANIMATION_MEASURE = 0;

// [0] Opens the driver with the colour and the monochrome palette set (a count byte, then count
// palettes of 6 attribute bytes) and answers the one that fits the display; *animation_steps
// gets the steps for opening animations (SCREEN_ANIMATION_NONE, _MEASURE, or a count). The
// screen is cleared to blanks in attribute 07.
const uint8_t* screen_open(const uint8_t* colour_set, const uint8_t* mono_set,
                           int* animation_steps);
void screen_close();                            // [1]
void screen_get_size(int* rows, int* columns);  // [2]
void screen_show_cursor();                      // [3]
void screen_hide_cursor();                      // [4]
void screen_get_cursor(int* row, int* column);  // [5]
void screen_set_cursor(int row, int column);    // [6]
// [7] Characters only; the cells keep their attributes.
void screen_write_raw(int row, int column, const char* text, int length);
// [8] Characters in one attribute.
void screen_write(int row, int column, const char* text, uint8_t attribute, int length);
// [9] Scrolls a rectangle by `lines` (0, or as many as its height or more: blanks it all) up or
// down (SCREEN_SCROLL_UP / _DOWN), filling the freed lines with blanks in `attribute`.
void screen_scroll(int row, int column, int height, int width, uint8_t attribute, int lines,
                   int direction);
// [10]
void screen_fill(int row, int column, int height, int width, uint8_t character, uint8_t attribute);
// [11]
void screen_set_attribute(int row, int column, int height, int width, uint8_t attribute);
// [12] / [13] A rectangle's cells, 2 bytes each (character, attribute), row by row; the buffer
// holds screen_save_size(height, width) bytes. Cells outside the grid keep their buffer bytes.
void screen_save(int row, int column, int height, int width, uint8_t* buffer);
void screen_restore(int row, int column, int height, int width, const uint8_t* buffer);
void screen_take_over();  // [14]
void screen_give_back();  // [15]
// [21] Shows part of a portal's virtual screen: `cells` holds rows of `virtual_width` cells of 2
// bytes; the rectangle at (row, column) of height × width shows it from (first_row, first_col).
void screen_show_view(int row, int column, int height, int width, int first_row, int first_col,
                      int virtual_width, const uint8_t* cells);
// [22] 1 with a keyboard byte when one is waiting, 0 when none; never blocks. `waiting` says the
// caller has nothing else to do but wait for it: the terminal may then sleep a few milliseconds,
// and a key script goes on to its next entry (a poll alone never takes a new entry).
int screen_read_byte(uint8_t* byte, bool waiting = false);
// False when no key can ever come: the headless screen without a key script, as in a batch of
// machines, CI or a provisioning script. The programs then never wait for a key that cannot
// come; with a key script (or a terminal) the keys are waited for as ever.
bool screen_keys_can_come();
// [27] Chooses another driver of the same overlay file: the driver is built in, so nothing
// changes.
void screen_select_driver(uint16_t directory[8]);
void screen_final();                          // [28]
int screen_save_size(int height, int width);  // [29]

// The screen setting, KVDOS_SCREEN: unset or empty (choose), "terminal", or "headless" with
// options after commas ("headless,mono,animation=6").
struct ScreenSetting {
    enum class Device { choose, terminal, headless };
    Device device = Device::choose;
    bool colour = true;                           // headless: false for "mono"
    int animation_steps = SCREEN_ANIMATION_NONE;  // headless: "animation=N", N from 1 to 100
};
// 0 with the setting; -1 with the reason in `error` for an unknown device or option. A program
// whose setting is refused ends, at its first screen, with this code.
int screen_setting_parse(const char* text, ScreenSetting* setting, std::string* error);
constexpr int SCREEN_SETTING_EXIT_CODE = 3;

// Shows what was drawn now (drawing is shown at the latest when a key is read).
void screen_flush();

// One cell of the grid (blank for positions outside it).
struct ScreenCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;
};
ScreenCell screen_cell(int row, int column);
bool screen_cursor_visible();

// The grid as a device shows it.
struct ScreenGrid {
    int rows = SCREEN_ROWS;
    int columns = SCREEN_COLUMNS;
    std::vector<ScreenCell> cells =  // rows × columns, row by row
        std::vector<ScreenCell>(static_cast<size_t>(SCREEN_ROWS * SCREEN_COLUMNS));
    int cursor_row = 0;
    int cursor_column = 0;
    bool cursor_visible = true;
};

// What shows the grid and supplies the keys.
class ScreenDevice {
  public:
    virtual ~ScreenDevice() = default;
    // Takes the display; called again after a give back.
    virtual void begin() = 0;
    // Gives the display back as it was found; safe to call when not begun.
    virtual void end() = 0;
    // Whether the display shows colours (which palette set fits), and the animation steps.
    virtual bool colour() = 0;
    virtual int animation_steps() = 0;
    // Shows the grid's changes.
    virtual void present(const ScreenGrid& grid) = 0;
    // As screen_read_byte.
    virtual int read_byte(uint8_t* byte, bool waiting) = 0;
    // As screen_keys_can_come.
    virtual bool keys_can_come() { return true; }
};

const ScreenGrid& screen_grid();

// Installs the terminal: a function that makes the terminal device (platform/terminal).
void screen_set_terminal_factory(ScreenDevice* (*factory)());
// Uses this device from now on (tests; nullptr goes back to choosing at the next take over).
// The screen does not own it.
void screen_use_device(ScreenDevice* device);
// Back to the start: no device, a blank 25 × 80 grid, cursor at 0,0 and shown.
void screen_reset();

// Resolves key names of key scripts as the loaded overlay names keys (the UI installs it):
// writes up to `size` raw bytes, returns their count, or 0 for an unknown name.
using KeyNameResolver = int (*)(const char* name, uint8_t* bytes, int size);
void screen_set_key_name_resolver(KeyNameResolver resolver);
KeyNameResolver screen_key_name_resolver();
