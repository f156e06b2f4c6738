// The library's error screen, err_report and ui_message.

#include "ui/error_screen.h"

#include <cstring>
#include <vector>

#include "locale/characters.h"
#include "locale/country.h"
#include "messages/installer_messages.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "platform/base/console.h"
#include "platform/base/exit.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// Shows error reports and messages on one portal that is made in advance and drawn over the screen
// on demand. err_report_args and ui_message_args build the texts, then hand them to show, or to
// report_without_screen when the portal does not exist. show saves the area beneath, waits for a
// key and restores it, or ends the program for a fatal severity. The state is in ui_state().boxes,
// whose reports_open counter tells a nested report from the first. Creating the screen also
// connects the message files' hooks to it.
constexpr int k_buffer_rows = 14;
constexpr int k_buffer_columns = 68;
constexpr int k_press_row = 13;  // the press-a-key line's interior row
constexpr int k_palette = 3;
constexpr int k_margin = 1;  // a column between the frame and the texts

UiBoxes& boxes() {
    return ui_state().boxes;
}

// A copy of a message's text: a cached fetch is overwritten by the next one.
void copy_text(char* out, size_t size, const char* text) {
    std::strncpy(out, text ? text : "", size - 1);
    out[size - 1] = 0;
}

void print_line(const char* text) {
    con_write_text(text);
    con_write_text("\r\n");
}

[[noreturn]] void fatal_end() {
    ui_stop_for_exit();
    platform_exit(1);
}

// The message files report their failures on this screen.
void report_error_hook(int code, const char* argument) {
    err_report(code, 0, ERR_FAILED, argument);
}
int reports_open_hook() {
    return boxes().reports_open;
}
void shutdown_hook() {
    UiBoxes& b = boxes();
    if (b.stop)
        b.stop();
    else
        scr_give_back();
}
const char* library_text(int m) {
    return msg_text(msg_library(m));
}

// Shows the screen with its texts, waits for a key, and ends the program or puts back what
// was under it.
void show(const char* heading, const char* explanation, int severity) {
    UiBoxes& b = boxes();
    Portal* portal = ptl_record(b.error_portal);
    if (!portal) return;
    int previous = ptl_deactivate();
    int palette = pal_current();
    // A report shown over another report keeps its own copy of what is under it.
    std::vector<uint8_t> nested;
    // The callers count this report before calling, so 1 means it is the only one and error_save,
    // allocated in advance, is free.
    std::vector<uint8_t>& save = b.reports_open > 1 ? nested : b.error_save;
    if (save.size() < static_cast<size_t>(scr_save_size(portal->height, portal->width)))
        save.assign(static_cast<size_t>(scr_save_size(portal->height, portal->width)), 0);
    scr_save(portal->row, portal->column, portal->height, portal->width, save.data());
    ptl_frame_pending(b.error_portal);
    ptl_select(b.error_portal);
    ptl_clear();
    ptl_put(0, k_margin, heading, UI_ATTR_MARKED, static_cast<int>(std::strlen(heading)));
    // With a heading the explanation starts at row 2, leaving row 1 blank; ui_message_args passes
    // an empty one and starts at row 0.
    int row = ptl_text(*heading ? 2 : 0, k_margin, explanation, UI_ATTR_NORMAL);
    // Limits row to 11, so the closing line goes to row 12 at the latest and cannot overwrite the
    // key line on row 13.
    if (row < 0 || row > k_press_row - 2) row = k_press_row - 2;
    int closing = severity == ERR_FATAL ? 5 : severity == ERR_FAILED ? 8 : 7;
    char line[256];
    // What happens next (kvmsg library 5, kvmsg library 7, kvmsg library 8)
    copy_text(line, sizeof line, library_text(closing));
    ptl_text(row + 1, k_margin, line, UI_ATTR_EMPHASIS_4);
    copy_text(line, sizeof line, msg_text(msg_library(LMSG_PRESS_ANY_KEY)));
    int length = static_cast<int>(std::strlen(line));
    ptl_put(k_press_row, length < k_buffer_columns ? (k_buffer_columns - length) / 2 : 0, line,
            UI_ATTR_NORMAL, length);
    ptl_refresh();
    ui_beep();
    kbd_wait_any();
    if (severity == ERR_FATAL) fatal_end();
    // Only a report that is not fatal gets here, as fatal_end does not return. The portal itself
    // is kept for the next report.
    scr_restore(portal->row, portal->column, portal->height, portal->width, save.data());
    scr_flush();
    pal_select(palette);
    ptl_activate(previous);
}

// Without the screen a fatal report still ends the program, its texts on standard output.
void report_without_screen(const char* heading, const char* explanation, int severity) {
    if (severity != ERR_FATAL) return;
    // Gives the screen back before printing, since the texts go to plain console output.
    ui_stop_for_exit();
    if (*heading) print_line(heading);
    print_line(explanation);
    platform_exit(1);
}

}  // namespace

int err_screen_create() {
    UiBoxes& b = boxes();
    if (b.error_portal >= 0) return 0;
    // The hooks are connected before the portal exists; until it does, their reports go through
    // report_without_screen.
    MsgHooks hooks;
    hooks.exit_callback = b.exit_callback;
    hooks.shutdown = &shutdown_hook;
    hooks.report_error = &report_error_hook;
    hooks.report_message = &ui_internal_error;
    hooks.reports_open = &reports_open_hook;
    msg_set_hooks(hooks);
    locale_set_text_source(&library_text);
    int rows = 0, columns = 0, top = 0, bottom = 0;
    scr_size(&rows, &columns);
    ptl_reserves(&top, &bottom);
    int row = 0, column = 0;
    int placed = ptl_place((rows - top - bottom) / 2, columns / 2, ERR_SCREEN_HEIGHT,
                           ERR_SCREEN_WIDTH, &row, &column);
    if (placed < 0) return placed;
    char title[256];
    copy_text(title, sizeof title, library_text(4));
    int previous = ptl_current();
    // The palette is pushed just for ptl_create and popped before the result is tested, so a
    // failure leaves the palette and the selected portal as they were.
    pal_push(k_palette);
    int portal = ptl_create(row, column, ERR_SCREEN_HEIGHT, ERR_SCREEN_WIDTH, k_buffer_rows,
                            k_buffer_columns, false, title, UI_ATTR_HIGHLIGHT, PTL_FRAME_DOUBLE,
                            UI_ATTR_HIGHLIGHT, false, false);
    pal_pop();
    ptl_select(previous);
    if (portal < 0) return portal;
    ptl_record(portal)->never_inactive = true;
    b.error_portal = portal;
    b.error_save.assign(static_cast<size_t>(scr_save_size(ERR_SCREEN_HEIGHT, ERR_SCREEN_WIDTH)), 0);
    return 0;
}

void err_screen_destroy() {
    UiBoxes& b = boxes();
    if (b.error_portal < 0) return;
    ptl_remove(b.error_portal);
    // Marks the screen as gone: later reports take the path without it, and err_screen_create can
    // make it again. The hooks stay connected.
    b.error_portal = -1;
    b.error_save.clear();
}

bool err_screen_exists() {
    return ptl_record(boxes().error_portal) != nullptr;
}

// Looks the code up to a title and a message number, builds heading and explanation in local
// buffers, then shows or prints them. The counter covers the whole call, so a failure reported
// while the texts are fetched counts as nested.
void err_report_args(int code, int detail, int severity, FormatArgs args) {
    UiBoxes& b = boxes();
    ++b.reports_open;
    int message = 0;
    char title[64];
    // Copied at once, because the msg_text calls below can overwrite the returned title.
    copy_text(title, sizeof title, err_lookup(code, detail, &message));
    char titled[128];
    format_text(titled, sizeof titled, msg_text(msg_library(LMSG_WITH_DETAIL)), title,
                detail & 0xFF);
    char explanation[1024];
    format_text_args(explanation, sizeof explanation, msg_text(message), args);
    // The heading names who speaks: the library for its own messages, else the application
    // by the prefix its message 1 begins with.
    char prefix[16] = "PANELLIB";
    int heading_message = 527;
    int number = message;
    // Message 0x8262 has the library bit and is shown as PANELLIB number 610; message 12 has none,
    // so it keeps its number and takes the program prefix.
    if ((message & ERR_LIBRARY_BIT) == 0) {
        copy_chars_bounded(prefix, 9, msg_text(msg_installer(IMSG_PROGRAM_PREFIX)), 8);
        upper_text(prefix);
        heading_message = 523;
    } else {
        number = message & 0x7FFF;
    }
    char heading[256];
    // kvmsg library 523: s d s
    // kvmsg library 527: s d s
    format_text(heading, sizeof heading, msg_text(msg_library(heading_message)), prefix, number,
                titled);
    if (err_screen_exists())
        show(heading, explanation, severity);
    else
        report_without_screen(heading, explanation, severity);
    --b.reports_open;
}

void ui_message_args(int message, int severity, FormatArgs args) {
    UiBoxes& b = boxes();
    ++b.reports_open;
    char text[1024];
    format_text_args(text, sizeof text, msg_text(message), args);
    if (err_screen_exists())
        show("", text, severity);
    else
        report_without_screen("", text, severity);
    --b.reports_open;
}

void ui_internal_error(int library_message, int value) {
    ui_message(msg_library(library_message & 0x7FFF), ERR_FAILED, value);
}

int err_reports_open() {
    return boxes().reports_open;
}

void ui_set_exit_callback(void (*callback)(int code)) {
    boxes().exit_callback = callback;
    // Before the screen exists the callback is just stored and err_screen_create passes it on.
    // Afterwards the hooks are handed over as a full set again, so the other four must be filled
    // in too.
    MsgHooks hooks;
    if (boxes().error_portal >= 0) {
        hooks.exit_callback = callback;
        hooks.shutdown = &shutdown_hook;
        hooks.report_error = &report_error_hook;
        hooks.report_message = &ui_internal_error;
        hooks.reports_open = &reports_open_hook;
        msg_set_hooks(hooks);
    }
}

void ui_set_stop(void (*stop)()) {
    boxes().stop = stop;
}

void ui_stop_for_exit() {
    UiBoxes& b = boxes();
    // The exit callback runs while the screen is still held; the stop gives it back afterwards.
    if (b.exit_callback) b.exit_callback(1);
    shutdown_hook();
}

void ui_stop_library() {
    shutdown_hook();
}
