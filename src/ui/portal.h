#pragma once
// Portals: framed rectangular windows, each with its own buffer of cells, stacked over the
// screen and over each other, named by their index in a table of 50. One portal is current and
// every drawing operation acts on it; rows and columns are relative to its buffer (to its
// interior for a direct portal), attributes are logical. Drawing changes the buffer only and is
// clipped to it; ptl_refresh shows it.

#include <cstdint>

constexpr int UI_PORTAL_COUNT = 50;

// A portal's record: the library's own (ui/internal/ui_state.h); outside it only a pointer.
struct Portal;

enum PtlFrameKind : int { PTL_FRAME_NONE = 0, PTL_FRAME_SINGLE = 1, PTL_FRAME_DOUBLE = 2 };

enum PtlResult : int {
    PTL_NO_ENTRY = -1,  // all 50 entries are used
    PTL_NO_MEMORY = -2,
};

constexpr int PTL_HINT_ABSOLUTE = 0x80;  // a placement hint with bit 7 set is the row or column
constexpr int PTL_SCROLL_UP = 6;         // ptl_scroll's direction; any other scrolls down
constexpr int PTL_TEXT_OUT_OF_ROWS = -1;
constexpr int PTL_TEXT_NO_PORTAL = -2;

// The portal's index, PTL_NO_ENTRY or PTL_NO_MEMORY. `title` may be null. A portal that saves
// the screen saves the rectangle under it now; the buffer starts as spaces in attribute 0.
int ptl_create(int row, int column, int height, int width, int buffer_rows, int buffer_columns,
               bool saves_screen, const char* title, int text_attribute, int frame_kind,
               int frame_attribute, bool cursor_shown, bool direct);
// Where a box of this size goes for the hints: 0, or -1 when it does not fit between the
// title bar and the bottom reserve.
int ptl_place(int row_hint, int column_hint, int height, int width, int* row, int* column);
// Makes the portal current (-1: none), selects its palette, shows the cursor when it has one and
// has been drawn.
void ptl_select(int portal);
// The current portal's index or -1; its record in *record when asked.
int ptl_current(Portal** record = nullptr);
// The record of a portal, or null.
Portal* ptl_record(int portal);
// Whether the portal is open.
bool ptl_exists(int portal);
// Draws the current portal: frame and title when pending, the visible part of its buffer,
// the screen cursor.
void ptl_refresh();
// The current portal's opening animation with this fill.
void ptl_grow(uint8_t fill, int attribute);
// Restores the screen under it when saved and frees it: 0, or -1 for no such portal.
int ptl_remove(int portal);
void ptl_clear();
// `length` characters of `text` (it stops early at a NUL).
void ptl_put(int row, int column, const char* text, int attribute, int length);
void ptl_put_raw(int row, int column, const char* text, int length);
void ptl_fill(int row, int column, int height, int width, uint8_t character, int attribute);
// Row -1 is the cursor row.
void ptl_attr(int row, int column, int height, int width, int attribute);
// Scrolls a rectangle of the buffer by `lines` (0, or the height or more: blanks it),
// PTL_SCROLL_UP or down, the freed lines blank in `attribute`.
void ptl_scroll(int row, int column, int height, int width, int attribute, int lines,
                int direction);
// Word-wrapped text from `first_row`: the row after the last one written, PTL_TEXT_OUT_OF_ROWS
// when the rows ran out first (the rest is not written), PTL_TEXT_NO_PORTAL (library error 26
// is reported) with no current portal.
int ptl_text(int first_row, int column, const char* text, int attribute);
void ptl_cursor(int row, int column);
void ptl_cursor_on();
void ptl_cursor_off();
// Redraws the current portal's frame as inactive; the index to give back to ptl_activate.
int ptl_deactivate();
// Selects the portal and redraws its frame as active (-1: none becomes current).
void ptl_activate(int portal);
// Marks the frame to be drawn again at the next refresh.
void ptl_frame_pending(int portal);

// The line breaking of wrapped text and of alerts: from `start`, a line of at most `width`
// bytes. Breaks before the last space or line feed within the width, hard at the width when
// there is none (*forced is set then; never between the bytes of a double-byte character); a
// line feed ends a line. *next gets where the next line starts: the break's space and one more
// are skipped, then one line feed. Returns the line's length.
int ptl_break_line(const char* text, int length, int start, int width, int* next, bool* forced);

// Empties the table (scr_init calls it); no portal is current.
void ptl_reset();
// Reserves of the screen frame that ptl_place keeps free: the title bar's lines at the top, the
// key-help area and legend line at the bottom.
void ptl_set_reserves(int top, int bottom);
void ptl_reserves(int* top, int* bottom);
