#include "transfer/gauge.h"

#include <cstring>

#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "transfer/transfer_state.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

int screen_columns() {
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    return columns;
}

int header_height() {
    int top = 0, bottom = 0;
    ptl_reserves(&top, &bottom);
    return top;
}

// The title row is blanked first: the file phase's title may be shorter than the rule phase's.
void put_title(int message) {
    ptl_fill(0, 0, 1, screen_columns() - 2, ' ', 0);
    const char* title = msg_text(message);
    ptl_put_raw(0, 1, title, static_cast<int>(std::strlen(title)));
}

}  // namespace

void gauge_open(int again) {
    TransferState& t = transfer_state();
    int columns = screen_columns();
    if (!again || t.gauge_window < 0) {
        if (t.gauge_window >= 0) ptl_remove(t.gauge_window);
        t.gauge_window =
            ptl_create(header_height() + 1, 0, GAUGE_HEIGHT, columns, GAUGE_HEIGHT - 2, columns - 2,
                       true, nullptr, 0, PTL_FRAME_DOUBLE, 0, false, true);
        if (t.gauge_window < 0) {
            t.gauge_window = -1;
            return;
        }
    }
    ptl_select(t.gauge_window);
    ptl_grow(' ', 0);
    put_title(again ? msg_installer(IMSG_COPYING_FILES)
                    : msg_installer(IMSG_UPDATING_CONFIGURATION));
    gauge_update(0);
    ptl_refresh();
}

void gauge_update(int percent) {
    TransferState& t = transfer_state();
    if (t.gauge_window < 0 || !ptl_exists(t.gauge_window)) return;
    if (percent > 100) percent = 100;
    if (percent < 0) percent = 0;
    int columns = screen_columns();
    int width = columns - 4;
    int filled = width * percent / 100;
    int previous = ptl_deactivate();
    ptl_select(t.gauge_window);
    ptl_fill(1, 1, 1, width, scr_line_char(GAUGE_TRACK_CHAR), 0);
    ptl_fill(1, 1, 1, filled, ' ', 2);
    char text[16];
    int n = format_text(text, sizeof text, "%d%%  ", percent);
    ptl_put_raw(2, (columns - 2) / 2 - 1, text, n);
    ptl_activate(previous);
}

void gauge_close() {
    TransferState& t = transfer_state();
    if (t.gauge_window >= 0) ptl_remove(t.gauge_window);
    t.gauge_window = -1;
}

void info_window_open() {
    TransferState& t = transfer_state();
    int columns = screen_columns();
    pal_push(0);
    // It keeps what was under it, so that closing it takes it off the screen: an alert or the
    // closing text shown after the run must not stand over a "Please wait" that is over.
    int window = ptl_create(header_height() + 9, 2, INFO_HEIGHT, columns - 4, INFO_HEIGHT - 2,
                            columns - 6, true, nullptr, 0, PTL_FRAME_DOUBLE, 0, false, true);
    if (window < 0) {
        pal_pop();
        return;
    }
    if (t.info_window >= 0) ptl_remove(t.info_window);
    t.info_window = window;
    ptl_select(window);
    ptl_grow(' ', 0);
    char text[512];
    format_text(text, sizeof text, msg_text(msg_installer(IMSG_PLEASE_WAIT)));
    int next = ptl_text(0, 1, text, 0);
    format_text(text, sizeof text, msg_text(msg_installer(IMSG_COPYING_TAKES_MINUTES)));
    if (next >= 0) ptl_text(next + 1, 1, text, 0);
    ptl_refresh();
    ptl_select(window);
    pal_pop();
}

void info_window_close() {
    TransferState& t = transfer_state();
    if (t.info_window >= 0) ptl_remove(t.info_window);
    t.info_window = -1;
}
