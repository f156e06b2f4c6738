// Alerts, the please-wait box and the notice box.

#include "ui/alert.h"

#include <algorithm>
#include <cstring>

#include "locale/characters.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "platform/base/console.h"
#include "platform/base/exit.h"
#include "ui/error_screen.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// Draws framed message boxes over the current portal and puts back what was there. An alert's text
// is formatted into a fixed buffer, broken into lines at the cheapest width, then placed and
// drawn; it either waits for a key and removes itself, or stays until ui_alert_close looks up the
// portal index stored for it. The please-wait box is a single shared one that an alert closes
// first. The notice box has a fixed place, and ends the program when its portal cannot be made.
constexpr int k_text_size = 2048;
constexpr int k_notice_row = 10, k_notice_column = 1;
constexpr int k_notice_height = 7, k_notice_width = 78;
constexpr int k_notice_lines = 3, k_notice_columns = 76;

UiBoxes& boxes() {
    return ui_state().boxes;
}

std::string copy_of(const char* text) {
    // Copies because a later msg_text fetch can overwrite the returned text; null becomes an empty
    // string.
    return text ? std::string(text) : std::string();
}

// Bytes of `text` that fit in `width` columns without splitting a double-byte character.
int fitting(const std::string& text, int width) {
    int at = 0;
    while (at < static_cast<int>(text.size())) {
        int next = next_char(text.c_str(), at);
        // Also stops when next_char does not advance, which would otherwise loop forever. With
        // width 3 and two double-byte characters the result is 2.
        if (next > width || next <= at) break;
        at = next;
    }
    return at;
}

void set_cost(AlertLayout* layout, bool forced) {
    int h = static_cast<int>(layout->lines.size());
    // Squaring the line count favours wide boxes: 60 columns in 1 line costs 60, 30 columns in 2
    // lines costs 120. At an equal line count the narrower box wins.
    layout->cost = layout->width * h * h + (forced ? ALERT_FORCED_COST : 0);
}

}  // namespace

AlertLayout ui_alert_layout_at(const char* text, int width) {
    AlertLayout layout;
    int length = static_cast<int>(std::strlen(text));
    bool forced = false;
    for (int start = 0; start < length;) {
        int next = 0;
        int n = ptl_break_line(text, length, start, width, &next, &forced);
        layout.lines.emplace_back(text + start, static_cast<size_t>(n));
        layout.width = std::max(layout.width, n);
        start = next;
    }
    set_cost(&layout, forced);
    return layout;
}

AlertLayout ui_alert_layout(const char* text, int max_width, int max_lines, int narrowest) {
    if (max_width < 1) max_width = 1;
    if (max_lines < 1) max_lines = 1;
    AlertLayout best = ui_alert_layout_at(text, max_width);
    if (static_cast<int>(best.lines.size()) > max_lines) {
        // Too long even at the widest: what fits, with a mark that the rest is missing.
        best.lines.resize(static_cast<size_t>(max_lines));
        // The last kept line gives up bytes for the mark: with max_width 20 it keeps at most 17,
        // fewer if a double-byte character would be split.
        std::string& last = best.lines.back();
        int mark = static_cast<int>(std::strlen(ALERT_CUT_MARK));
        last.resize(static_cast<size_t>(fitting(last, std::max(max_width - mark, 0))));
        last += ALERT_CUT_MARK;
        // Measured again, since the widest line may be among those dropped and the mark may have
        // lengthened the last one.
        best.width = 0;
        for (const std::string& line : best.lines)
            best.width = std::max(best.width, static_cast<int>(line.size()));
        best.cut = true;
        set_cost(&best, false);
        return best;
    }
    for (int w = best.width; w >= std::max(narrowest, 1); --w) {
        AlertLayout candidate = ui_alert_layout_at(text, w);
        if (static_cast<int>(candidate.lines.size()) > max_lines) break;
        if (candidate.cost < best.cost) best = std::move(candidate);
    }
    return best;
}

// Measures everything first, then changes the screen: from ptl_deactivate on, each way out pops
// the palette, and each one but the box left on screen also reactivates the previous portal.
int ui_alert_args(int title_message, bool wait, int row_hint, int column_hint, int palette,
                  int message, FormatArgs args) {
    std::string press;
    if (wait) press = copy_of(msg_text(msg_library(LMSG_PRESS_ANY_KEY)));
    int rows = 0, columns = 0, top = 0, bottom = 0;
    scr_size(&rows, &columns);
    ptl_reserves(&top, &bottom);
    // The text may be at most columns - 5 bytes wide since the box adds 4: on 80 columns, 75 of
    // text make a box of 79.
    press.resize(static_cast<size_t>(fitting(press, columns - 5)));
    int p = static_cast<int>(press.size());

    char text[k_text_size];
    int n = format_text_args(text, sizeof text - 1, msg_text(message), args);
    // Keeps n within 0 to 2046 whatever the formatter returns, so the line feed the layout needs
    // and the NUL still fit in the 2048 bytes.
    n = std::clamp(n, 0, static_cast<int>(sizeof text) - 2);
    text[n] = '\n';
    text[n + 1] = 0;

    bool titled = title_message != -1;
    // A title takes two rows of the box: without them in the limit, a long titled text would
    // make a box that cannot be placed instead of one cut with the mark.
    int max_lines = rows + (wait ? 0 : 1) - top - bottom - 3 - (titled ? 2 : 0);
    // On 25 rows without reserves, a titled waiting alert gets 25 - 3 - 2 = 20 lines, and its
    // height below comes to 20 + 1 + 2 + 2 = 25. The key line's length p is the narrowest width
    // tried.
    AlertLayout layout = ui_alert_layout(text, columns - 5, max_lines, wait ? p : 1);
    int width = layout.width;
    std::string joined;
    // The key line can still be wider than the text. With p 24 and width 10 each line gets 7
    // blanks in front, so the text block sits centred above it.
    if (wait && width < p) {
        std::string pad(static_cast<size_t>((p - width) / 2), ' ');
        for (std::string& line : layout.lines) line.insert(0, pad);
        width = p;
    }
    for (const std::string& line : layout.lines) joined += line + "\n";
    int text_lines = static_cast<int>(layout.lines.size());
    int lines = text_lines + (wait ? 1 : 0);
    int height = lines + 2 + (titled ? 2 : 0);
    int box_width = width + 4;

    // The please-wait box goes before placing starts, and stays closed even if the alert then
    // cannot be shown.
    ui_wait_box_close();
    int previous = ptl_deactivate();
    pal_push(palette);
    int row = 0, column = 0;
    if (ptl_place(row_hint, column_hint, height, box_width, &row, &column) < 0) {
        err_report(err_library(1), 0, ERR_FAILED, height, box_width);  // kvmsg library 601: d d
        pal_pop();
        ptl_activate(previous);
        return -1;
    }
    std::string title = titled ? copy_of(msg_text(title_message)) : std::string();
    int box = ptl_create(row, column, height, box_width, lines, width + 2, true,
                         titled ? title.c_str() : nullptr, UI_ATTR_HIGHLIGHT, PTL_FRAME_SINGLE,
                         UI_ATTR_HIGHLIGHT, false, false);
    if (box < 0) {
        err_report(err_library(0), box, ERR_FAILED, box);  // kvmsg library 610: d
        pal_pop();
        ptl_activate(previous);
        return -1;
    }
    ptl_select(box);
    ptl_attr(0, 0, lines, width + 2, UI_ATTR_HIGHLIGHT);
    ptl_text(0, 1, joined.c_str(), UI_ATTR_HIGHLIGHT);
    if (wait) ptl_put(text_lines, (width + 2 - p) / 2, press.c_str(), UI_ATTR_HIGHLIGHT, p);
    ptl_grow(' ', UI_ATTR_HIGHLIGHT);
    ptl_refresh();
    if (!wait) {
        pal_pop();
        // ui_alert_close reads this slot to find which portal to reactivate. The palette is
        // already popped, so closing has no palette to undo.
        boxes().alert_previous[box] = previous;
        return box;
    }
    ui_beep();
    kbd_wait_any();
    ptl_remove(box);
    pal_pop();
    ptl_activate(previous);
    return -1;
}

void ui_alert_close(int portal) {
    if (portal < 0 || portal >= UI_PORTAL_COUNT || !ptl_record(portal)) return;
    int previous = boxes().alert_previous[portal];
    // Cleared so that a later portal with the same index cannot reactivate a stale one.
    boxes().alert_previous[portal] = -1;
    ptl_remove(portal);
    scr_flush();
    if (previous >= 0) ptl_activate(previous);
}

int ui_wait_box(int row_hint, int column_hint) {
    UiBoxes& b = boxes();
    if (b.wait_box >= 0) return 0;
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    std::string text = copy_of(msg_text(msg_library(LMSG_PLEASE_WAIT)));
    text.resize(static_cast<size_t>(fitting(text, columns - 4)));
    int length = static_cast<int>(text.size());
    int row = 0, column = 0;
    if (ptl_place(row_hint, column_hint, 5, length + 4, &row, &column) < 0) {
        err_report(err_library(1), 0, ERR_NOTE, 5, length + 4);  // kvmsg library 601: d d
        return -1;
    }
    // Unlike the alert, this box leaves the current portal active and selects it again below, so
    // the program goes on writing to it.
    int previous = ptl_current();
    int box = ptl_create(row, column, 5, length + 4, 3, length + 2, true, nullptr, UI_ATTR_MARKED,
                         PTL_FRAME_SINGLE, UI_ATTR_MARKED, false, false);
    if (box < 0) {
        err_report(err_library(0), box, ERR_NOTE, box);  // kvmsg library 610: d
        return -1;
    }
    ptl_select(box);
    ptl_put(1, 1, text.c_str(), UI_ATTR_EMPHASIS_4, length);
    ptl_grow(' ', UI_ATTR_MARKED);
    ptl_refresh();
    ptl_select(previous);
    b.wait_box = box;
    return 0;
}

void ui_wait_box_close() {
    UiBoxes& b = boxes();
    if (b.wait_box < 0) return;
    ptl_remove(b.wait_box);
    scr_flush();
    b.wait_box = -1;
}

bool ui_wait_box_shown() {
    return boxes().wait_box >= 0;
}

// Takes one line per round and drops whatever is left after the third. A line ends at the last
// space that fits, else at column 76, and earlier if a line feed comes first.
std::vector<std::string> ui_notice_lines(const char* text) {
    std::vector<std::string> lines;
    int length = static_cast<int>(std::strlen(text));
    int start = 0;
    while (start < length && static_cast<int>(lines.size()) < k_notice_lines) {
        int end = length;
        if (length - start > k_notice_columns) {
            end = start;
            while (end < start + k_notice_columns) {
                int size = char_size(static_cast<unsigned char>(text[end]));
                // A double-byte character crossing column 76 moves whole to the next line, leaving
                // this one at 75 bytes.
                if (end + size > start + k_notice_columns) break;
                end += size;
            }
            // Starts one past the last column, so a word ending exactly at 76 stays whole. With
            // spaces at 70 and 80 in 100 characters, the line is 0 to 69 and the next starts at
            // 71.
            for (int i = start + k_notice_columns; i > start; --i)
                if (text[i] == ' ') {
                    end = i;
                    break;
                }
        }
        const void* feed = std::memchr(text + start, '\n', static_cast<size_t>(end - start));
        if (feed) end = static_cast<int>(static_cast<const char*>(feed) - text);
        lines.emplace_back(text + start, static_cast<size_t>(end - start));
        start = end;
        // Skips a single separator, so two line feeds in a row give an empty line.
        if (start < length && (text[start] == ' ' || text[start] == '\n')) ++start;
    }
    return lines;
}

int ui_notice_args(const char* format, FormatArgs args) {
    char text[512];
    format_text_args(text, sizeof text, format ? format : "", args);
    std::vector<std::string> lines = ui_notice_lines(text);
    std::string title = copy_of(msg_text(msg_library(LMSG_MESSAGE)));
    int previous = ptl_deactivate();
    int box = ptl_create(k_notice_row, k_notice_column, k_notice_height, k_notice_width,
                         k_notice_lines, k_notice_columns, true, title.c_str(), UI_ATTR_MARKED,
                         PTL_FRAME_DOUBLE, UI_ATTR_MARKED, false, false);
    if (box < 0) {
        // No box: the text goes to standard output with the screen given back, and the
        // program ends.
        std::string failure = copy_of(msg_text(msg_library(LMSG_MESSAGE_BOX_FAILURE)));
        int rows = 0, columns = 0;
        scr_size(&rows, &columns);
        scr_fill(0, 0, rows, columns, ' ', UI_ATTR_NORMAL);
        ui_stop_library();
        msg_close_all();
        con_write_text(failure.c_str());
        con_write_text("\r\n");
        for (const std::string& line : lines) {
            con_write_text(line.c_str());
            con_write_text("\r\n");
        }
        platform_exit(1);
    }
    ptl_select(box);
    for (size_t i = 0; i < lines.size(); ++i)
        ptl_put(static_cast<int>(i), 0, lines[i].c_str(), UI_ATTR_MARKED,
                static_cast<int>(lines[i].size()));
    ptl_refresh();
    UiKeyboard& keyboard = ui_state().keyboard;
    // The idle callback is held back while the notice waits; both settings are read before
    // kbd_clear_idle and put back after the key.
    KbdIdleCallback idle = keyboard.idle;
    bool idle_first = keyboard.idle_first;
    kbd_clear_idle();
    kbd_wait_any();
    if (idle) kbd_set_idle(idle, idle_first);
    ptl_remove(box);
    scr_flush();
    ptl_activate(previous);
    return 0;
}
