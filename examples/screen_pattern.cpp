// kvpattern: the screen's test pattern. Every code page 437 glyph, the 16 x 8 colour pairs,
// blink, a double frame; the PC bytes of each key pressed. Keys: c changes one cell, r repaints
// the whole terminal (both measured), g gives the terminal back and takes it again, Esc ends.
// --stats FILE writes the measures there.

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/host_options.h"
#include "platform/screen/screen.h"
#include "platform/screen/terminal/terminal_screen.h"

namespace {

// For texts that end in a zero byte. Data that may hold byte 0 goes to screen_write with its
// length.
void text(int row, int column, const char* s, uint8_t attribute) {
    screen_write(row, column, s, attribute, static_cast<int>(std::strlen(s)));
}

// Writes the whole picture through the screen calls and leaves the flush to main, which measures
// it as the first paint.
void draw_pattern() {
    screen_fill(0, 0, SCREEN_ROWS, SCREEN_COLUMNS, ' ', 0x07);
    text(0, 0, " KV screen test pattern: code page 437 and the PC colours ", 0x1F);
    // The 256 glyphs in a double frame, 16 a row.
    const char frame_top[] =
        "\xC9\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBB";
    const char frame_bottom[] =
        "\xC8\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xBC";
    text(2, 3, frame_top, 0x0E);
    // Row r of the table is screen row 3 + r: label at column 0, frame at columns 3 and 20, glyphs
    // at 4 to 19.
    for (int r = 0; r < 16; ++r) {
        char label[4];
        std::snprintf(label, sizeof label, "%X_", r);
        text(3 + r, 0, label, 0x07);
        text(3 + r, 3, "\xBA", 0x0E);
        char row[16];
        // Code r * 16 + c: row 4, column 1 is 65, the letter A.
        for (int c = 0; c < 16; ++c) row[c] = static_cast<char>(r * 16 + c);
        // The length is given because row has no end mark and the first row begins with byte 0.
        screen_write(3 + r, 4, row, 0x07, 16);
        text(3 + r, 20, "\xBA", 0x0E);
    }
    text(19, 3, frame_bottom, 0x0E);
    // The colour pairs: a row per background, a cell per foreground.
    text(2, 26, "fg   0123456789ABCDEF", 0x07);
    // Only eight backgrounds, as the top bit of the attribute is blink. Background 2 with
    // foreground 14 is 0x2E, drawn at row 5, column 45.
    for (int bg = 0; bg < 8; ++bg) {
        char label[8];
        std::snprintf(label, sizeof label, "bg %d ", bg);
        text(3 + bg, 26, label, 0x07);
        for (int fg = 0; fg < 16; ++fg) {
            const char* hex = "0123456789ABCDEF";
            char c[1] = {hex[fg]};
            screen_write(3 + bg, 31 + fg, c, static_cast<uint8_t>(bg << 4 | fg), 1);
        }
    }
    text(12, 26, "blink:", 0x07);
    text(12, 33, " blinking ", 0x8F);
    // 0xCE is the blink bit, background 4 and foreground 14.
    text(12, 44, " blinking ", 0xCE);
    text(14, 26,
         "single \xDA\xC4\xC2\xC4\xBF  double \xC9\xCD\xCB\xCD\xBB  shades \xB0\xB1\xB2\xDB", 0x0B);
    // The lower halves of the boxes above; the spaces keep both lines in step.
    text(15, 26, "       \xC0\xC4\xC1\xC4\xD9         \xC8\xCD\xCA\xCD\xBC", 0x0B);
    text(17, 26, "Keys below. c: one cell, r: repaint, Esc: end", 0x07);
    text(21, 0, "Keys:", 0x07);
    // The cursor waits where main writes the key bytes.
    screen_set_cursor(21, 6);
    screen_show_cursor();
}

const char k_help[] =
    "Usage: kvpattern [--stats FILE]\n"
    "The screen's test pattern on the terminal: every code page 437 glyph, the 16 x 8 colour\n"
    "pairs, blink and frames, and the PC bytes of each key pressed. Keys: c changes one cell,\n"
    "r repaints the whole terminal, g gives the terminal back and takes it again, Esc ends.\n"
    "\n"
    "Host options:\n"
    "  --stats FILE  write the bytes sent (first paint, one changed cell, full repaint) to FILE\n"
    "  --help        show this text and end\n"
    "  --version     show the version and end\n"
    "\n"
    "Exit code: 0, 1 when the terminal cannot show the screen, 3 for a screen setting that is\n"
    "refused.\n";

}  // namespace

int main(int argc, char** argv) {
    HostOption stats{"--stats", true};
    int rc = host_options_take(&argc, argv, "kvpattern", k_help, &stats, 1, 1);
    if (rc != HOST_OPTIONS_GO_ON) return rc;
    // The host options have been taken out by now, so whatever is left was not expected.
    if (argc > 1) {
        std::fprintf(
            stderr,
            "kvpattern: takes no arguments\nTry 'kvpattern --help' for more information.\n");
        return 1;
    }
    const char* stats_path = stats.value;
    terminal_screen_install();
    static const uint8_t colour_set[] = {1, 0x07, 0x0F, 0x70, 0x87, 0x8F, 0xF0};
    screen_take_over();
    int steps = 0;
    screen_open(colour_set, colour_set, &steps);
    draw_pattern();
    screen_flush();
    // Read right after the flush, since the next one replaces the figure.
    long first_paint = terminal_screen_stats().last_present_bytes;
    // -1 stays in the output when the key for that measure was never pressed.
    long one_cell = -1, repaint = -1;
    std::string keys;
    int flip = 0;
    for (;;) {
        uint8_t b = 0;
        if (!screen_read_byte(&b, true)) continue;
        if (b == 0x1B) {
            uint8_t next = 0;
            // Looks for a second byte without waiting. If there is one, 1B is recorded and that
            // byte passes through the tests below like a key of its own.
            if (!screen_read_byte(&next, false)) break;  // Esc alone ends
            b = next;
            keys += "1B ";
        }
        if (b == 'c') {
            // The sign alternates, + first, so each press really changes the cell and the flush
            // has something to send.
            uint8_t ch = flip++ % 2 ? '*' : '+';
            screen_write(23, 40, reinterpret_cast<const char*>(&ch), 0x0A, 1);
            screen_flush();
            one_cell = terminal_screen_stats().last_present_bytes;
            // The command keys are not added to the line of key bytes.
            continue;
        }
        if (b == 'g') {  // give the terminal back and take it again, as around a child program
            screen_give_back();
            screen_take_over();
            continue;
        }
        if (b == 'r') {
            terminal_screen_repaint_all();
            // The title starts with a space, so this write leaves the picture as it is.
            screen_write_raw(0, 0, " ", 1);
            screen_flush();
            repaint = terminal_screen_stats().last_present_bytes;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", b);
        keys += hex;
        // Each entry takes three characters, so 72 holds the last 24 bytes and the oldest entries
        // drop out whole. The cursor then reaches column 78 at most, still on the screen.
        if (keys.size() > 72) keys.erase(0, keys.size() - 72);
        screen_fill(21, 6, 1, 74, ' ', 0x07);
        text(21, 6, keys.c_str(), 0x0F);
        screen_set_cursor(21, 6 + static_cast<int>(keys.size()));
    }
    // The terminal is given back before the measures are printed, so they do not land in the
    // picture.
    screen_give_back();
    screen_close();
    screen_final();
    FILE* out = stats_path ? std::fopen(stats_path, "w") : stdout;
    // A file that cannot be opened gives null, and nothing is written.
    if (out) {
        std::fprintf(out, "first_paint_bytes %ld\none_cell_bytes %ld\nfull_repaint_bytes %ld\n",
                     first_paint, one_cell, repaint);
        if (out != stdout) std::fclose(out);
    }
    return 0;
}
