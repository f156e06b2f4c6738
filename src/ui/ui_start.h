#pragma once
// The library's start and stop, the exit key that every screen has, and the exit question.

// Set before the start; ignored after it.
struct UiOptions {
    int title_style = 1;  // 0 no title bar, 1 in a single frame, 2 without frame
    int reserved = 0;
    int legend_line = 0;    // 1: a legend line at the last row
    int keyhelp_lines = 0;  // 0, or 2 and more (1 counts as 2)
    int shadow = 0;         // non-zero: every portal keeps a second save buffer
    int clock_source = 0;   // 1: the time formatting uses the time given even at midnight
};

void ui_set_options(const UiOptions& options);
const UiOptions& ui_options();
// Title bar lines for a title style and type.
int ui_title_lines(int style, int type);

// Starts the library: 0, or the program ends with exit code 1 after printing the reason.
// `help_file` (may be null) is the application's help file.
int ui_start(int title, int subtitle, int application_name, int title_type, const char* help_file);
// Stops it (nothing unless running): the screen cleared and given back, the message files
// closed, the interrupt key's checking as it was.
void ui_stop();
bool ui_running();
// The application prefix (first 8 characters of the application name, upper case).
const char* ui_application_prefix();

// 1 when the user confirms leaving the program (also when the question cannot be shown).
int ui_confirm_exit();
// The exit key's handler (keys 1, 43, 44): on confirmation the exit callback with 0, the stop,
// exit code 0.
void ui_exit_key(int key);
// Closes the library's help file and keeps it from being opened at the start.
void ui_help_off();
void ui_help_on();

// The variable message that holds the exit question's title.
constexpr int UI_EXIT_QUESTION = -12;

// Back to not started (tests).
void ui_start_reset();
