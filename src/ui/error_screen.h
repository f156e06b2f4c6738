#pragma once
// The library's error screen: one portal of 18 x 70 made at the library's start and shown over
// whatever is on screen when an error is reported, with the error's heading, its explanation,
// what happens next and the press-a-key line. Severity 1 ends the program.

#include "locale/format.h"

// Library error n as err_report takes it (looked up in PANELLIB.IDX).
constexpr int ERR_LIBRARY_BIT = 0x8000;
constexpr int err_library(int n) {
    return ERR_LIBRARY_BIT | n;
}

enum ErrSeverity : int {
    ERR_FATAL = 1,   // the program ends
    ERR_FAILED = 2,  // the program goes on; the last action did not complete
    ERR_NOTE = 3,
};

constexpr int ERR_SCREEN_HEIGHT = 18;
constexpr int ERR_SCREEN_WIDTH = 70;

// Makes the error screen's portal (not shown): 0, or the failing ptl_place / ptl_create result.
// Also connects the message files' failure reports and the clock's month and day names here.
int err_screen_create();
// Removes it (the library's stop).
void err_screen_destroy();
bool err_screen_exists();

// Shows library error `code` (err_library(n)) or a built-in code: title and explanation from
// err_lookup (the detail is the context and shows in the heading), the explanation formatted
// with the arguments. Waits for a key. Nothing happens without the error screen, except that
// severity 1 still ends the program (the texts go to standard output).
void err_report_args(int code, int detail, int severity, FormatArgs args);
// Shows a message (installer message n, or msg_library(m)) formatted with the arguments on
// the error screen, without a heading.
void ui_message_args(int message, int severity, FormatArgs args);

template <typename... T>
void err_report(int code, int detail, int severity, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    err_report_args(code, detail, severity, FormatArgs(list, sizeof...(T)));
}
template <typename... T>
void ui_message(int message, int severity, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    ui_message_args(message, severity, FormatArgs(list, sizeof...(T)));
}

// The library's internal-error box: library message `library_message` with a number.
void ui_internal_error(int library_message, int value);

// Error screens being shown right now.
int err_reports_open();

// The application's exit callback (called with 1 before a fatal end) and the library's stop
// (which gives the screen back); both may be null. Without a stop the screen is given back
// directly.
void ui_set_exit_callback(void (*callback)(int code));
void ui_set_stop(void (*stop)());
// What a fatal end does first: the exit callback, then the library's stop.
void ui_stop_for_exit();
// The library's stop alone.
void ui_stop_library();
