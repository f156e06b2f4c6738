#pragma once
// The boxes that programs call directly: the alert (a message in a framed box, laid out at the
// width that looks best, waiting for a key or left on screen), the please-wait box and the
// notice box.

#include <string>
#include <vector>

#include "locale/format.h"

// The alert's layout of a text: the lines and how wide the box's text is.
struct AlertLayout {
    std::vector<std::string> lines;
    int width = 0;     // the longest line
    int cost = 0;      // width x lines x lines, + 200 when a word had to be cut
    bool cut = false;  // the text needed more lines than allowed and was cut short
};

constexpr int ALERT_FORCED_COST = 200;
constexpr const char* ALERT_CUT_MARK = "...";

// Lays `text` out (it ends in a line feed): tries the widest width first, then every width
// from that layout's width down to `narrowest`, keeping the cheapest (the widest on a tie) and
// stopping at the first that needs more than `max_lines`. A text too long even at the widest
// width is cut to `max_lines` with ALERT_CUT_MARK at the end.
AlertLayout ui_alert_layout(const char* text, int max_width, int max_lines, int narrowest);
// One layout at width `width`: its lines, its width and cost.
AlertLayout ui_alert_layout_at(const char* text, int width);

// With `wait`: shows the box until a key is pressed and answers -1. Without: answers the box's
// portal index (it stays on screen and current until ui_alert_close), or -1 when it could not
// be shown. Title message -1 is no title; message -1 an empty text.
int ui_alert_args(int title_message, bool wait, int row_hint, int column_hint, int palette,
                  int message, FormatArgs args);
template <typename... T>
int ui_alert(int title_message, bool wait, int row_hint, int column_hint, int palette, int message,
             const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return ui_alert_args(title_message, wait, row_hint, column_hint, palette, message,
                         FormatArgs(list, sizeof...(T)));
}
// Removes an alert left on screen (-1 is ignored) and reactivates what it deactivated.
void ui_alert_close(int portal);
// A waiting alert with a title, placed in the middle, in palette 2.
template <typename... T>
int ui_alert_titled(int title_message, int message, const T&... args) {
    return ui_alert(title_message, true, 0, 0, 2, message, args...);
}

// The please-wait box (only one at a time): 0, or -1 when it cannot be shown.
int ui_wait_box(int row_hint, int column_hint);
void ui_wait_box_close();
bool ui_wait_box_shown();

// The notice box: the formatted text in up to 3 lines of 76 characters until a key is pressed.
// When it cannot be shown the program ends (exit code 1) with the text on standard output.
int ui_notice_args(const char* format, FormatArgs args);
template <typename... T>
int ui_notice(const char* format, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return ui_notice_args(format, FormatArgs(list, sizeof...(T)));
}
// The lines the notice box shows for a text.
std::vector<std::string> ui_notice_lines(const char* text);
