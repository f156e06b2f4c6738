#pragma once
// The terminal as the DOS machine's screen and keyboard, with ncursesw: the grid's cells as
// their code page 437 glyphs (plain ASCII stand-ins where the locale is not UTF-8), the 16 PC
// colours, bright and blink as terminal colours and attributes, the cursor; only the cells that
// changed are sent. Keys become PC raw bytes (platform/key_decode.h).
//
// The terminal is given back as it was found on every way out: the give back and close
// operations, platform_exit, exit(), and the signals that end a program. A terminal smaller
// than the DOS screen shows a message instead of the picture until it is made large enough.
//
// Only programs with screens link this library; they call terminal_screen_install() at start.

// Makes the terminal the screen whenever standard input and output are terminals (or
// KVDOS_SCREEN=terminal), unless KVDOS_SCREEN=headless.
void terminal_screen_install();

// What the terminal was sent, for measures.
struct TerminalStats {
    long last_present_bytes = 0;  // bytes written by the last update of the terminal
    long total_bytes = 0;         // since the terminal was taken
    long presents = 0;
};
TerminalStats terminal_screen_stats();

// The next update repaints every cell (a measure of a full redraw).
void terminal_screen_repaint_all();
