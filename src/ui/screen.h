#pragma once
// The library's front of the screen driver: logical attributes (0 to 5) translated through the
// current palette, the frame sets built from the line-drawing table, the animation step count,
// the driver's lifecycle. Portals, boxes and forms draw only through these.

#include <cstdint>

// Logical attribute roles.
enum UiAttribute : int {
    UI_ATTR_NORMAL = 0,
    UI_ATTR_MARKED = 1,
    UI_ATTR_HIGHLIGHT = 2,
    UI_ATTR_EMPHASIS_3 = 3,
    UI_ATTR_EMPHASIS_4 = 4,
    UI_ATTR_EMPHASIS_5 = 5,
};
constexpr int UI_PALETTE_SIZE = 6;  // a palette holds the logical attributes 0 to 5

// Frame set positions.
enum UiFramePart : int {
    UI_FRAME_HORIZONTAL = 0,
    UI_FRAME_VERTICAL = 1,
    UI_FRAME_TOP_LEFT = 2,
    UI_FRAME_TOP_RIGHT = 3,
    UI_FRAME_BOTTOM_LEFT = 4,
    UI_FRAME_BOTTOM_RIGHT = 5,
    UI_FRAME_RIGHT_TEE = 6,
    UI_FRAME_LEFT_TEE = 7,
};

// The driver's lifecycle: take over, open (with the overlay's two palette sets; keeps the chosen
// set and the animation step count), close, give back, final.
void scr_take_over();
void scr_open();
void scr_close();
void scr_give_back();
void scr_final();

// Empties the portal table, builds the frame sets, measures the animation speed when the driver
// left it to the library, clears the screen with the background character in attribute 0.
void scr_init();

void scr_size(int* rows, int* columns);
void scr_fill(int row, int column, int height, int width, uint8_t character, int attribute);
void scr_write(int row, int column, const char* text, int attribute, int length);
void scr_write_raw(int row, int column, const char* text, int length);
void scr_set_attr(int row, int column, int height, int width, int attribute);
void scr_scroll(int row, int column, int height, int width, int attribute, int lines,
                int direction);
void scr_save(int row, int column, int height, int width, uint8_t* buffer);
void scr_restore(int row, int column, int height, int width, const uint8_t* buffer);
int scr_save_size(int height, int width);
void scr_cursor_get(int* row, int* column);
void scr_cursor_set(int row, int column);
void scr_cursor_show();
void scr_cursor_hide();
// Copies part of a portal's cell buffer (physical attributes already) to the screen.
void scr_show_view(int row, int column, int height, int width, int first_row, int first_col,
                   int virtual_width, const uint8_t* cells);
// Shows what was drawn now (each step of an animation, for one).
void scr_flush();

// Makes palette n current (palette 0 when the set has no palette n).
void pal_select(int palette);
int pal_current();
// The physical attribute of a logical one in the current palette.
uint8_t scr_attr(int attribute);

// A frame set (UiFramePart order): single = false gives the double set.
const uint8_t* scr_frame_set(bool single);
// A character of the line-drawing table (0 to 57).
uint8_t scr_line_char(int index);
int scr_animation_steps();
// The window-opening delay: the animation steps every opening of a portal plays from now on.
void scr_set_animation_steps(int steps);

// The measured animation step count from the number of clock reads that one hundredth of a
// second took: one count is a thousand reads, and steps = count / 10 - 10, at most 16, never
// below 0.
int scr_animation_steps_from_reads(uint64_t reads);

// Writes the BEL character to standard output.
void ui_beep();
// Seconds since midnight of the current local time.
long clk_seconds();
