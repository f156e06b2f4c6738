// The screen front: attribute translation, frame sets, the driver's lifecycle.

#include "ui/screen.h"

#include "platform/base/code_page.h"
#include "platform/base/console.h"
#include "platform/dos/dos_clock.h"
#include "platform/screen/screen.h"
#include "ui/internal/ui_state.h"

namespace {

UiScreen& front() {
    return ui_state().screen;
}

// The set that scr_open got from the driver wins; until then the overlay's colour set serves, so
// palettes can be looked up before the screen is open. Byte 0 of a set is its palette count, then
// come UI_PALETTE_SIZE bytes for each palette.
const uint8_t* current_set() {
    UiState& s = ui_state();
    return s.screen.palette_set ? s.screen.palette_set : s.overlay.colour_set.data();
}

// Single and double frame sets from the line-drawing table, in UiFramePart order.
constexpr int k_single_frame[UI_FRAME_SIZE] = {0, 2, 4, 5, 6, 7, 14, 15};
// Each value is an index into line_chars, placed at its UiFramePart position: the bottom left
// corner (position 4) is character 6 in the single set and 10 in the double one.
constexpr int k_double_frame[UI_FRAME_SIZE] = {1, 3, 8, 9, 10, 11, 26, 27};

// Hundredths of a second are the finest the clock gives; a stopped clock (tests) must not hang.
int measure_animation_steps() {
    constexpr uint64_t k_read_limit = 5'000'000;
    uint64_t reads = 0;
    uint64_t start = dos_clock_hundredths();
    // Waits for the clock to change first, so that the second loop counts a whole hundredth and
    // not the rest of one already running. Each loop has its own limit; reaching it gives 0 steps.
    while (dos_clock_hundredths() == start)
        if (++reads > k_read_limit) return 0;
    uint64_t tick = dos_clock_hundredths();
    reads = 0;
    while (dos_clock_hundredths() == tick)
        if (++reads > k_read_limit) return 0;
    return scr_animation_steps_from_reads(reads);
}

}  // namespace

void scr_take_over() {
    screen_take_over();
}

void scr_open() {
    UiState& s = ui_state();
    int steps = 0;
    s.screen.palette_set =
        screen_open(s.overlay.colour_set.data(), s.overlay.mono_set.data(), &steps);
    s.screen.driver_animation_steps = steps;
    // Chosen again because the new set may hold fewer palettes; a number it lacks becomes 0.
    pal_select(s.screen.palette);
}

void scr_close() {
    screen_close();
}
void scr_give_back() {
    screen_give_back();
}
void scr_final() {
    screen_final();
}

void scr_init() {
    UiScreen& f = front();
    // Runs before line_chars and background_char are read, so what the hook changes there reaches
    // the frame sets and the first fill.
    if (f.on_init) f.on_init();
    for (int i = 0; i < UI_FRAME_SIZE; ++i) {
        f.frame_single[i] = f.line_chars[k_single_frame[i]];
        f.frame_double[i] = f.line_chars[k_double_frame[i]];
    }
    code_page_set_line_drawing(f.line_chars.data(), f.line_chars.size());
    // Tested before the clamp below, which turns any other value under 1 into 0. scr_open stores
    // the driver's value, so it has to come before scr_init.
    if (f.driver_animation_steps == SCREEN_ANIMATION_MEASURE) {
        f.animation_steps = measure_animation_steps();
    } else {
        f.animation_steps = f.driver_animation_steps > 0 ? f.driver_animation_steps : 0;
    }
    int rows = 0, columns = 0;
    screen_get_size(&rows, &columns);
    // The fill uses the palette current now; a caller that wants another one selects it before
    // scr_init.
    scr_fill(0, 0, rows, columns, f.background_char, UI_ATTR_NORMAL);
}

int scr_animation_steps_from_reads(uint64_t reads) {
    // 205,000 reads give count 205, then 20 - 10 = 10 steps. Under 110,000 reads the result is 0,
    // and from 260,000 on it is 16.
    uint64_t count = reads / 1000;
    long steps = static_cast<long>(count / 10) - 10;
    if (steps < 0) return 0;
    return steps > 16 ? 16 : static_cast<int>(steps);
}

void scr_size(int* rows, int* columns) {
    screen_get_size(rows, columns);
}

// The attribute is translated at the call, so a later pal_select changes only what is drawn after
// it.
void scr_fill(int row, int column, int height, int width, uint8_t character, int attribute) {
    screen_fill(row, column, height, width, character, scr_attr(attribute));
}

void scr_write(int row, int column, const char* text, int attribute, int length) {
    screen_write(row, column, text, scr_attr(attribute), length);
}

void scr_write_raw(int row, int column, const char* text, int length) {
    screen_write_raw(row, column, text, length);
}

void scr_set_attr(int row, int column, int height, int width, int attribute) {
    screen_set_attribute(row, column, height, width, scr_attr(attribute));
}

void scr_scroll(int row, int column, int height, int width, int attribute, int lines,
                int direction) {
    screen_scroll(row, column, height, width, scr_attr(attribute), lines, direction);
}

void scr_save(int row, int column, int height, int width, uint8_t* buffer) {
    screen_save(row, column, height, width, buffer);
}

void scr_restore(int row, int column, int height, int width, const uint8_t* buffer) {
    screen_restore(row, column, height, width, buffer);
}

int scr_save_size(int height, int width) {
    return screen_save_size(height, width);
}
void scr_cursor_get(int* row, int* column) {
    screen_get_cursor(row, column);
}
void scr_cursor_set(int row, int column) {
    screen_set_cursor(row, column);
}
void scr_cursor_show() {
    screen_show_cursor();
}
void scr_cursor_hide() {
    screen_hide_cursor();
}

void scr_show_view(int row, int column, int height, int width, int first_row, int first_col,
                   int virtual_width, const uint8_t* cells) {
    screen_show_view(row, column, height, width, first_row, first_col, virtual_width, cells);
}

void scr_flush() {
    screen_flush();
}

// With a set of 3 palettes, 3 and -1 both select palette 0.
void pal_select(int palette) {
    int count = current_set()[0];
    front().palette = palette >= 0 && palette < count ? palette : 0;
}

int pal_current() {
    return front().palette;
}

uint8_t scr_attr(int attribute) {
    const uint8_t* set = current_set();
    if (set[0] == 0) return 0x07;  // a set without palettes: plain grey on black
    // Checked again here because the set can be replaced after the palette was chosen.
    int palette = front().palette < set[0] ? front().palette : 0;
    if (attribute < 0 || attribute >= UI_PALETTE_SIZE) attribute = UI_ATTR_NORMAL;
    // Palette 2, attribute 1 is byte 1 + 2 * 6 + 1 = 14 of the set.
    return set[1 + palette * UI_PALETTE_SIZE + attribute];
}

const uint8_t* scr_frame_set(bool single) {
    return single ? front().frame_single.data() : front().frame_double.data();
}

uint8_t scr_line_char(int index) {
    return index >= 0 && index < UI_LINE_CHARS ? front().line_chars[index] : ' ';
}

int scr_animation_steps() {
    return front().animation_steps;
}

// scr_init stores its own step count, so a call made before it is lost.
void scr_set_animation_steps(int steps) {
    front().animation_steps = steps > 0 ? steps : 0;
}

void ui_beep() {
    con_write("\a", 1);
    con_flush();
}

// 13:05:09 gives 46800 + 300 + 9 = 47109. The count falls back to 0 at midnight, so a difference
// taken across it is negative.
long clk_seconds() {
    DosDateTime t = dos_get_date_time();
    return t.hour * 3600L + t.minute * 60L + t.second;
}
