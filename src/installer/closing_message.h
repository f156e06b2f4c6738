#pragma once
// The closing text after a successful installation: texts joined into one, a framed window that
// shows it, and the wait for a key that ends at the hour.

#include <cstdint>

// Concatenates up to ten texts, skipping null ones, into one block from std::malloc (the caller
// frees it with std::free); null when the first text is null or memory is short.
char* join_texts(const char* first, const char* t2 = nullptr, const char* t3 = nullptr,
                 const char* t4 = nullptr, const char* t5 = nullptr, const char* t6 = nullptr,
                 const char* t7 = nullptr, const char* t8 = nullptr, const char* t9 = nullptr,
                 const char* t10 = nullptr);

// A framed window of height x width at (row, column) in `palette` with `text` written from its
// row 0, column 1; left open. Its portal, or a negative result when it could not be made.
int show_text_window(const char* text, int palette, int row, int column, int height, int width,
                     int attribute);

// Waits until a key is pressed (any key, as the closing text asks) or `seconds` have passed by
// the clock of the day (a clock that goes back past midnight moves the deadline back a day).
void wait_for_key(int32_t seconds);

// The closing window (naming the system files the run changed, or saying that it changed
// none; under a plan only that nothing was changed), the wait, and the closing alert (none
// under a plan). Sets run_configurator.
void show_closing_message();
