// The screen driver's operations over the grid of PC cells, and the choice of the device.

#include "platform/screen/screen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/base/exit.h"
#include "platform/screen/screen_headless.h"

namespace {

// Keeps one grid of character cells in memory, lets the drawing operations change it, and hands it
// to a device that shows it and delivers key bytes. All state sits in the single g_screen, so the
// operations work on one shared screen without locking. Drawing clips to the grid, writes cells
// and calls changed(), which marks the grid dirty and presents it at once only if the last present
// is old enough; otherwise a key read, a flush or the end of the device shows it. A device must be
// chosen and begun, through screen_open or screen_take_over, before anything is presented.
struct ScreenState {
    ScreenGrid grid;
    // Not owned through this pointer: it may point to the terminal below, the headless device, or
    // a caller's device, which must then outlive its use here.
    ScreenDevice* device = nullptr;
    // True when choose_device picked the device, false when screen_use_device set it. screen_final
    // forgets only a device chosen here.
    bool device_chosen_here = false;
    bool begun = false;
    bool dirty = true;
    uint64_t last_present_ms = 0;
    ScreenDevice* (*terminal_factory)() = nullptr;
    // Owned here and kept when the device is given back or forgotten, so a later choice reuses it
    // instead of calling the factory again.
    std::unique_ptr<ScreenDevice> terminal;
    KeyNameResolver resolver = nullptr;
};

ScreenState g_screen;

// The monotonic clock is used because only differences matter; a change of the wall clock would
// upset the interval in changed().
uint64_t monotonic_ms() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

void blank_grid() {
    ScreenGrid& g = g_screen.grid;
    g.cells.assign(static_cast<size_t>(g.rows) * static_cast<size_t>(g.columns), ScreenCell{});
}

ScreenDevice* choose_device() {
    // A choice holds until screen_final, screen_reset or screen_use_device replaces it; the
    // environment is not read again before that.
    if (g_screen.device) return g_screen.device;
    ScreenSetting setting;
    std::string error;
    if (screen_setting_parse(std::getenv("KVDOS_SCREEN"), &setting, &error) != 0) {
        std::fflush(stdout);
        std::fprintf(stderr, "kvdos: %s\n", error.c_str());
        platform_exit(SCREEN_SETTING_EXIT_CODE);
    }
    bool headless = setting.device == ScreenSetting::Device::headless;
    bool terminal = setting.device == ScreenSetting::Device::terminal;
    // Both ends must be a terminal unless the setting asks for one outright, so redirected input
    // or output leads to the headless device. Without an installed factory the result is headless
    // in either case.
    if (!headless && g_screen.terminal_factory &&
        (terminal || (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)))) {
        if (!g_screen.terminal) g_screen.terminal.reset(g_screen.terminal_factory());
        g_screen.device = g_screen.terminal.get();
    } else {
        g_screen.device = screen_headless_device();
    }
    g_screen.device_chosen_here = true;
    return g_screen.device;
}

void present_now() {
    // Before begin the grid may already be drawn on; it stays dirty and is shown once the device
    // has begun.
    if (!g_screen.device || !g_screen.begun) return;
    g_screen.device->present(g_screen.grid);
    g_screen.dirty = false;
    g_screen.last_present_ms = monotonic_ms();
}

// Long runs of drawing without a key read still show, a few times a second.
void changed() {
    g_screen.dirty = true;
    // With 40 ms between presents, steady drawing shows at most about 25 times a second. Drawing
    // inside that interval stays dirty until a later change, read or flush.
    if (g_screen.begun && monotonic_ms() - g_screen.last_present_ms >= 40) present_now();
}

void begin_if_needed() {
    ScreenDevice* d = choose_device();
    if (!g_screen.begun) {
        d->begin();
        g_screen.begun = true;
        g_screen.dirty = true;
    }
}

void end_device() {
    // Ending twice does nothing the second time, so screen_close, screen_give_back and
    // screen_final can follow one another.
    if (!g_screen.device || !g_screen.begun) return;
    // The last drawing must be shown while the device still has the display, as present_now does
    // nothing once begun is false.
    present_now();
    g_screen.device->end();
    g_screen.begun = false;
}

// Clips a rectangle to the grid: false when nothing of it is on the screen.
bool clip(int* row, int* column, int* height, int* width, int* skip_rows, int* skip_cols) {
    const ScreenGrid& g = g_screen.grid;
    *skip_rows = *row < 0 ? -*row : 0;
    *skip_cols = *column < 0 ? -*column : 0;
    // A rectangle at row -2 with height 5 skips 2 rows: r0 is 0, r1 is 3, and the clipped height
    // becomes 3. The skip counts tell callers with a buffer where the visible part starts in it.
    int r0 = *row + *skip_rows, c0 = *column + *skip_cols;
    int r1 = *row + *height, c1 = *column + *width;
    if (r1 > g.rows) r1 = g.rows;
    if (c1 > g.columns) c1 = g.columns;
    // Zero and negative sizes also end here. The caller's rectangle is still unchanged at this
    // point; only the skip counts have been set.
    if (r0 >= r1 || c0 >= c1) return false;
    *row = r0;
    *column = c0;
    *height = r1 - r0;
    *width = c1 - c0;
    return true;
}

// Does no range check, so callers must clip or test the position first.
ScreenCell& cell(int row, int column) {
    ScreenGrid& g = g_screen.grid;
    return g.cells[static_cast<size_t>(row) * static_cast<size_t>(g.columns) +
                   static_cast<size_t>(column)];
}

// A null attribute means that the cells keep theirs. The row is checked once, the columns one by
// one, as text may hang over either edge.
void put_text(int row, int column, const char* text, int length, const uint8_t* attribute) {
    const ScreenGrid& g = g_screen.grid;
    if (row < 0 || row >= g.rows || length <= 0 || !text) return;
    for (int i = 0; i < length; ++i) {
        int c = column + i;
        // Characters left of the screen are dropped, not shifted: "ABCDE" at column -3 shows D and
        // E in columns 0 and 1.
        if (c < 0) continue;
        if (c >= g.columns) break;
        ScreenCell& x = cell(row, c);
        x.character = static_cast<uint8_t>(text[i]);
        if (attribute) x.attribute = *attribute;
    }
    changed();
}

// Byte offset of a cell in a saved block `width` cells wide: character, then attribute.
size_t saved_cell(int row, int column, int width) {
    return (static_cast<size_t>(row) * static_cast<size_t>(width) + static_cast<size_t>(column)) *
           2;
}

}  // namespace

int screen_setting_parse(const char* text, ScreenSetting* setting, std::string* error) {
    *setting = ScreenSetting{};
    std::string all = text ? text : "";
    if (all.empty()) return 0;
    auto refuse = [&](const std::string& why) {
        *error = "KVDOS_SCREEN=" + all + ": " + why;
        return -1;
    };
    size_t comma = all.find(',');
    // Without a comma, find gives npos, and substr then takes the whole text as the device name.
    std::string device = all.substr(0, comma);
    if (device == "terminal") {
        setting->device = ScreenSetting::Device::terminal;
        if (comma != std::string::npos) return refuse("the terminal takes no options");
        return 0;
    }
    if (device != "headless")
        return refuse(
            "no such screen (terminal, or headless with the options mono and animation=N)");
    setting->device = ScreenSetting::Device::headless;
    // Each pass takes the text between two commas, and npos ends the loop after the last. A
    // trailing comma yields an empty option, which is refused like an unknown one.
    while (comma != std::string::npos) {
        size_t next = all.find(',', comma + 1);
        std::string option =
            all.substr(comma + 1, next == std::string::npos ? next : next - comma - 1);
        comma = next;
        if (option == "mono") {
            setting->colour = false;
        } else if (option.rfind("animation=", 0) == 0) {
            std::string n = option.substr(10);
            // Limiting the length to three digits keeps atoi in range; an empty, signed or longer
            // number becomes 0 and fails the range test below.
            bool digits = !n.empty() && n.size() <= 3 &&
                          n.find_first_not_of("0123456789") == std::string::npos;
            int steps = digits ? std::atoi(n.c_str()) : 0;
            if (steps < 1 || steps > 100)
                return refuse("animation takes a number of steps from 1 to 100, not " + n);
            setting->animation_steps = steps;
        } else {
            return refuse("the headless screen has no option " + option + " (mono, animation=N)");
        }
    }
    return 0;
}

const uint8_t* screen_open(const uint8_t* colour_set, const uint8_t* mono_set,
                           int* animation_steps) {
    // The device must exist before it is asked for its colours and animation steps below.
    begin_if_needed();
    blank_grid();
    g_screen.dirty = true;
    if (animation_steps) *animation_steps = g_screen.device->animation_steps();
    return g_screen.device->colour() ? colour_set : mono_set;
}

void screen_close() {
    end_device();
}

void screen_get_size(int* rows, int* columns) {
    if (rows) *rows = g_screen.grid.rows;
    if (columns) *columns = g_screen.grid.columns;
}

void screen_show_cursor() {
    g_screen.grid.cursor_visible = true;
    changed();
}

void screen_hide_cursor() {
    g_screen.grid.cursor_visible = false;
    changed();
}

void screen_get_cursor(int* row, int* column) {
    if (row) *row = g_screen.grid.cursor_row;
    if (column) *column = g_screen.grid.cursor_column;
}

void screen_set_cursor(int row, int column) {
    const ScreenGrid& g = g_screen.grid;
    // The cursor is clamped to the edge instead of being rejected: row 30 on a 25-row grid becomes
    // 24.
    g_screen.grid.cursor_row = row < 0 ? 0 : row >= g.rows ? g.rows - 1 : row;
    g_screen.grid.cursor_column = column < 0 ? 0 : column >= g.columns ? g.columns - 1 : column;
    changed();
}

void screen_write_raw(int row, int column, const char* text, int length) {
    put_text(row, column, text, length, nullptr);
}

void screen_write(int row, int column, const char* text, uint8_t attribute, int length) {
    put_text(row, column, text, length, &attribute);
}

void screen_scroll(int row, int column, int height, int width, uint8_t attribute, int lines,
                   int direction) {
    int sr, sc;
    if (!clip(&row, &column, &height, &width, &sr, &sc)) return;
    if (lines <= 0 || lines >= height) lines = height;
    const ScreenCell blank{' ', attribute};
    // The order of rows matters because the move is done in place: each source row is read before
    // it is overwritten. Scrolling 5 rows up by 2, rows 0 to 2 take rows 2 to 4, then rows 3 and 4
    // become blank.
    for (int i = 0; i < height; ++i) {
        // Up: row i takes row i + lines; down: from the bottom, row takes row - lines.
        int r = direction == SCREEN_SCROLL_DOWN ? row + height - 1 - i : row + i;
        int from = direction == SCREEN_SCROLL_DOWN ? r - lines : r + lines;
        bool inside = direction == SCREEN_SCROLL_DOWN ? from >= row : from < row + height;
        for (int c = column; c < column + width; ++c) cell(r, c) = inside ? cell(from, c) : blank;
    }
    changed();
}

void screen_fill(int row, int column, int height, int width, uint8_t character, uint8_t attribute) {
    int sr, sc;
    if (!clip(&row, &column, &height, &width, &sr, &sc)) return;
    for (int r = row; r < row + height; ++r)
        for (int c = column; c < column + width; ++c) cell(r, c) = ScreenCell{character, attribute};
    changed();
}

void screen_set_attribute(int row, int column, int height, int width, uint8_t attribute) {
    int sr, sc;
    if (!clip(&row, &column, &height, &width, &sr, &sc)) return;
    for (int r = row; r < row + height; ++r)
        for (int c = column; c < column + width; ++c) cell(r, c).attribute = attribute;
    changed();
}

void screen_save(int row, int column, int height, int width, uint8_t* buffer) {
    // The buffer is laid out for the unclipped rectangle, so its width must be kept before clip
    // shrinks it.
    int full_width = width, sr, sc;
    if (!buffer || !clip(&row, &column, &height, &width, &sr, &sc)) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // For a block 10 cells wide at column -2, the first visible cell lies 2 cells into its
            // row, at byte offset 4.
            size_t at = saved_cell(r + sr, c + sc, full_width);
            const ScreenCell& x = cell(row + r, column + c);
            buffer[at] = x.character;
            buffer[at + 1] = x.attribute;
        }
    }
}

void screen_restore(int row, int column, int height, int width, const uint8_t* buffer) {
    int full_width = width, sr, sc;
    if (!buffer || !clip(&row, &column, &height, &width, &sr, &sc)) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // Uses the same offsets as screen_save, so a block goes back correctly only with the
            // rectangle it was saved with.
            size_t at = saved_cell(r + sr, c + sc, full_width);
            cell(row + r, column + c) = ScreenCell{buffer[at], buffer[at + 1]};
        }
    }
    changed();
}

void screen_take_over() {
    begin_if_needed();
}

void screen_give_back() {
    end_device();
}

void screen_show_view(int row, int column, int height, int width, int first_row, int first_col,
                      int virtual_width, const uint8_t* cells) {
    int sr, sc;
    // Nothing tells how many rows the cells hold, so the caller must make sure that they cover the
    // visible part of the view.
    if (!cells || first_row < 0 || first_col < 0 || virtual_width <= 0) return;
    if (!clip(&row, &column, &height, &width, &sr, &sc)) return;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            size_t at =
                (static_cast<size_t>(first_row + sr + r) * static_cast<size_t>(virtual_width) +
                 static_cast<size_t>(first_col + sc + c)) *
                2;
            cell(row + r, column + c) = ScreenCell{cells[at], cells[at + 1]};
        }
    }
    changed();
}

int screen_read_byte(uint8_t* byte, bool waiting) {
    ScreenDevice* d = choose_device();
    // Presented before reading so that the user sees the current screen while the program waits
    // for a key.
    if (g_screen.dirty) present_now();
    return d->read_byte(byte, waiting);
}

void screen_select_driver(uint16_t directory[8]) {
    (void)directory;
}

void screen_final() {
    end_device();
    // After this a device chosen here is chosen afresh at the next use, while one set by
    // screen_use_device stays and can begin again.
    if (g_screen.device_chosen_here) {
        g_screen.device = nullptr;
        g_screen.device_chosen_here = false;
    }
}

int screen_save_size(int height, int width) {
    if (height <= 0 || width <= 0) return 0;
    return height * width * 2;
}

void screen_flush() {
    if (g_screen.dirty) present_now();
}

ScreenCell screen_cell(int row, int column) {
    const ScreenGrid& g = g_screen.grid;
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) return ScreenCell{};
    return cell(row, column);
}

bool screen_cursor_visible() {
    return g_screen.grid.cursor_visible;
}

const ScreenGrid& screen_grid() {
    if (g_screen.grid.cells.empty()) blank_grid();
    return g_screen.grid;
}

bool screen_keys_can_come() {
    // Asking can itself make the choice of device, and so ends the program if the setting is
    // refused.
    return choose_device()->keys_can_come();
}

void screen_set_terminal_factory(ScreenDevice* (*factory)()) {
    g_screen.terminal_factory = factory;
}

void screen_use_device(ScreenDevice* device) {
    // The old device must end before the pointer changes, or it would never give the display back.
    end_device();
    g_screen.device = device;
    g_screen.device_chosen_here = false;
}

void screen_reset() {
    // The old device still gets the last drawing, since it ends before the grid is replaced. The
    // terminal factory and the key name resolver survive a reset.
    end_device();
    g_screen.device = nullptr;
    g_screen.device_chosen_here = false;
    g_screen.grid = ScreenGrid{};
    blank_grid();
    g_screen.dirty = true;
}

void screen_set_key_name_resolver(KeyNameResolver resolver) {
    g_screen.resolver = resolver;
}

KeyNameResolver screen_key_name_resolver() {
    return g_screen.resolver;
}
