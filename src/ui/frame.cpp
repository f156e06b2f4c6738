// The title bar with its clock, the key-help area and the legend line.

#include "ui/frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "locale/characters.h"
#include "locale/date_time.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_clock.h"
#include "ui/error_screen.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/palette_stack.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// Keeps the bars at the top and bottom edges of the screen, each a portal of its own, with their
// state in the UiFrame part of the shared ui state. frame_start creates the portals, and the push
// and pop functions then change the key-help and legend stacks and redraw the bar concerned
// through draw_in. The clock has no loop of its own: the keyboard calls it as the idle callback
// while a key is awaited. The legend makes a key hot while it has more than one group, so
// frame_stop gives back both the callback and the key before it clears the state.
UiFrame& frame() {
    return ui_state().frame;
}

// Bytes of `text` within `width` columns, never inside a double-byte character.
int fitting(const char* text, int width) {
    int at = 0, length = static_cast<int>(std::strlen(text));
    while (at < length) {
        int next = next_char(text, at);
        // Stops before a character that would end past the width, and also when next_char makes no
        // progress, which would otherwise loop forever.
        if (next > width || next <= at) break;
        at = next;
    }
    return at;
}

// A key-help or legend text: message (slot, n), or one of the application's variable messages.
const char* frame_text(int slot, int n) {
    // The variable numbers run downwards, so the first is the largest: with -2 to -42, n = -5
    // passes both tests and the slot is not used.
    if (n <= MSG_FIRST_VARIABLE && n >= MSG_LAST_VARIABLE) return msg_text(n);
    return msg_fetch(slot, n);
}

// Draws into one of the frame's portals and gives the current portal back.
template <typename F>
void draw_in(int portal, F draw) {
    // A bar that was not created is passed over here, so callers need not test for it. Whatever
    // the callback does besides drawing is skipped as well.
    if (!ptl_record(portal)) return;
    int previous = ptl_current();
    int palette = pal_current();
    ptl_select(portal);
    draw(*ptl_record(portal));
    ptl_refresh();
    pal_select(palette);
    ptl_select(previous);
}

int create_bar(int row, int lines, bool framed, int palette) {
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    pal_push(palette);
    // A frame takes one row above and below and one column on each side: 3 framed lines on 80
    // columns leave 1 row of 78. The buffer keeps at least one row even when the frame uses up all
    // the lines.
    int inner = lines - (framed ? 2 : 0);
    int portal = ptl_create(
        row, 0, lines, columns, std::max(inner, 1), columns - (framed ? 2 : 0), false, nullptr,
        UI_ATTR_NORMAL, framed ? PTL_FRAME_SINGLE : PTL_FRAME_NONE, UI_ATTR_NORMAL, false, false);
    pal_pop();
    return portal;
}

void draw_title() {
    UiFrame& f = frame();
    draw_in(f.title_portal, [&](Portal& p) {
        ptl_fill(0, 0, p.buffer_rows, p.buffer_columns, ' ', f.title_attribute);
    });
}

void draw_titles(const UiFrameOptions& options) {
    UiFrame& f = frame();
    std::string first = msg_text(options.title_message);
    std::string second = msg_text(options.subtitle_message);
    // After the cut the byte count also serves as the column count in the sums below.
    first.resize(static_cast<size_t>(fitting(first.c_str(), FRAME_TITLE_CUT)));
    second.resize(static_cast<size_t>(fitting(second.c_str(), FRAME_TITLE_CUT)));
    bool shortened = false;
    // The 2 stands for the blanks between the texts, and the first text gives way to the second.
    // With 20 and 18 columns the sum is 40, so the first is cut to 36 - 2 - 18 = 16; it then fills
    // columns 1 to 16 and the second starts at 19.
    if (first.size() + second.size() + 2 > static_cast<size_t>(FRAME_TITLE_CUT)) {
        int room = std::max(FRAME_TITLE_CUT - 2 - static_cast<int>(second.size()), 0);
        first.resize(static_cast<size_t>(fitting(first.c_str(), room)));
        shortened = true;
    }
    draw_in(f.title_portal, [&](Portal&) {
        ptl_put(0, 1, first.c_str(), f.title_attribute, static_cast<int>(first.size()));
        ptl_put(0, static_cast<int>(first.size()) + 3, second.c_str(), f.title_attribute,
                static_cast<int>(second.size()));
    });
    // Shown after draw_in has returned, when the caller's portal and palette are current again.
    if (shortened) ui_message(msg_library(LMSG_TITLE_SHORTENED), ERR_NOTE);
}

void draw_keyhelp(int slot, int message) {
    UiFrame& f = frame();
    // Recorded before drawing, as keyhelp_push and keyhelp_pop compare against this pair to skip a
    // needless redraw.
    f.keyhelp_shown[0] = slot, f.keyhelp_shown[1] = message;
    draw_in(f.keyhelp_portal, [&](Portal& p) {
        ptl_fill(0, 0, p.buffer_rows, p.buffer_columns, ' ', UI_ATTR_NORMAL);
        // The fill above has already emptied the area, and this pair names no message to fetch.
        if (slot == -1 && message == -1) return;
        char text[FRAME_KEYHELP_TEXT + 1];
        std::strncpy(text, frame_text(slot, message), sizeof text - 1);
        // strncpy writes no terminator when the text fills all 256 bytes.
        text[sizeof text - 1] = 0;
        // Two lines of 80 columns give a limit of 160 bytes, below the 256 of the text buffer.
        int limit = std::min(p.buffer_rows * p.buffer_columns, FRAME_KEYHELP_TEXT);
        int length = std::min(static_cast<int>(std::strlen(text)), limit);
        // The text runs on from line to line; a line feed starts the next line.
        int row = 0, column = 0;
        for (int i = 0; i < length && row < p.buffer_rows; ++i) {
            if (text[i] == '\n') {
                ++row, column = 0;
                continue;
            }
            ptl_put(row, column, text + i, UI_ATTR_NORMAL, 1);
            if (++column == p.buffer_columns) ++row, column = 0;
        }
    });
}

void draw_legend() {
    UiFrame& f = frame();
    draw_in(f.legend_portal, [&](Portal& p) {
        ptl_fill(0, 0, p.buffer_rows, p.buffer_columns, ' ', UI_ATTR_NORMAL);
        bool hot = false;
        if (f.legend_depth > 0) {
            int count = f.legend_counts[f.legend_depth - 1];
            const auto& items = f.legends[f.legend_depth - 1];
            // Keeps the start inside the current definition; with no items it falls back to 0.
            if (f.legend_first >= count) f.legend_first = 0;
            int column = 0, shown = 0;
            for (int i = f.legend_first; i < count; ++i) {
                std::string label = frame_text(items[i].slot, items[i].label);
                std::string description = frame_text(items[i].slot, items[i].description);
                int gap = shown ? FRAME_LEGEND_GAP : 0;
                // An item needs its label, one blank and its description, plus the gap when it is
                // not the first shown. A 2-column label with a 4-column description takes 7
                // columns at the start of the line and 10 after another item.
                int need = gap + static_cast<int>(label.size() + 1 + description.size());
                // An item is shown whole or left for the next group. next_group_start repeats this
                // sum, so the two must change together, or items would be skipped or shown twice.
                if (column + need > p.buffer_columns) break;
                column += gap;
                ptl_put(0, column, label.c_str(), UI_ATTR_MARKED, static_cast<int>(label.size()));
                column += static_cast<int>(label.size()) + 1;
                ptl_put(0, column, description.c_str(), UI_ATTR_NORMAL,
                        static_cast<int>(description.size()));
                column += static_cast<int>(description.size());
                ++shown;
            }
            // The key is needed when items lie before or after this group, so it stays hot on the
            // last group and can lead back to the first.
            hot = f.legend_first > 0 || f.legend_first + shown < count;
            // When the first item alone is wider than the line there is no further group to step
            // to.
            if (shown == 0) hot = false;
        }
        // The binding is touched just when the need changes, and legend_hot remembers for
        // frame_stop that the key was taken.
        if (hot != f.legend_hot) {
            if (hot)
                kbd_set_hotkey(FRAME_NEXT_GROUP_KEY, &legend_next_group);
            else
                kbd_enable(FRAME_NEXT_GROUP_KEY);
            f.legend_hot = hot;
        }
    });
}

// Counted in groups shown so far: the first item of the next group.
int next_group_start() {
    UiFrame& f = frame();
    Portal* p = ptl_record(f.legend_portal);
    if (!p || f.legend_depth == 0) return 0;
    int count = f.legend_counts[f.legend_depth - 1];
    const auto& items = f.legends[f.legend_depth - 1];
    int column = 0, i = f.legend_first;
    for (; i < count; ++i) {
        int gap = i > f.legend_first ? FRAME_LEGEND_GAP : 0;
        int need =
            gap + static_cast<int>(std::strlen(frame_text(items[i].slot, items[i].label)) + 1 +
                                   std::strlen(frame_text(items[i].slot, items[i].description)));
        if (column + need > p->buffer_columns) break;
        column += need;
    }
    // Answers 0 to wrap round when the rest fits, or when not even one item does. With 10 items
    // and 4 to a group the starts run 0, 4, 8 and then 0 again.
    return i >= count || i == f.legend_first ? 0 : i;
}

}  // namespace

int frame_start(const UiFrameOptions& options) {
    UiFrame& f = frame();
    // A second start changes nothing, and its options are ignored.
    if (f.started) return 0;
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    int bottom = options.keyhelp_lines + options.legend_lines;
    ptl_set_reserves(options.title_lines, bottom);
    f.title_attribute = options.title_attribute;
    f.spare_columns = options.title_framed ? 3 : 1;
    // The -1 values match no real time or column, so the first tick formats the date, draws the
    // text and has no old text to erase.
    f.clock_column = -1, f.clock_length = 0, f.clock_minute = -1, f.clock_day = -1;
    if (options.title_lines > 0) {
        f.title_portal = create_bar(0, options.title_lines, options.title_framed, pal_current());
        if (f.title_portal < 0) {
            err_report(err_library(7), 0, ERR_FAILED, f.title_portal);  // kvmsg library 606: d
            // Error returns leave started false and keep the bars made so far, with their portal
            // numbers in the state.
            return 7;
        }
        draw_title();
        draw_titles(options);
    }
    // The legend line is made before the key-help area above it.
    if (options.legend_lines > 0) {
        // On 25 rows with 1 legend line and 2 key-help lines, the legend goes to row 24 and the
        // key help to row 22.
        f.legend_portal = create_bar(rows - options.legend_lines, options.legend_lines, false,
                                     options.legend_palette);
        if (f.legend_portal < 0) {
            ui_message(msg_library(LMSG_NO_LEGEND_LINE), ERR_FAILED);
            return 574;
        }
        draw_legend();
    }
    if (options.keyhelp_lines > 0) {
        f.keyhelp_portal =
            create_bar(rows - bottom, options.keyhelp_lines, false, options.keyhelp_palette);
        if (f.keyhelp_portal < 0) {
            ui_message(msg_library(LMSG_NO_KEY_HELP_AREA), ERR_FAILED);
            return 575;
        }
        draw_keyhelp(-1, -1);
    }
    f.started = true;
    if (f.title_portal >= 0) {
        // Draws the clock at once instead of at the first wait for a key. The true below has it
        // called before the keyboard looks for a byte, so it also keeps up while keys are waiting.
        frame_clock_tick();
        kbd_set_idle(&frame_clock_tick, true);
    }
    return 0;
}

void frame_stop() {
    UiFrame& f = frame();
    // Goes by the portals and legend_hot, not by started, so it also undoes a start that failed
    // halfway.
    if (f.title_portal >= 0) kbd_clear_idle();
    if (f.legend_hot) kbd_enable(FRAME_NEXT_GROUP_KEY);
    for (int* portal : {&f.legend_portal, &f.keyhelp_portal, &f.title_portal}) {
        ptl_remove(*portal);
        *portal = -1;
    }
    // Empties both stacks too, so definitions have to be pushed again after the next start.
    f = UiFrame{};
    ptl_set_reserves(0, 0);
}

bool frame_started() {
    return frame().started;
}

int frame_clock_tick() {
    UiFrame& f = frame();
    Portal* p = ptl_record(f.title_portal);
    // The answer is 0 on each path because a negative one from an idle callback would abort the
    // read in progress.
    if (!p) return 0;
    DosDateTime now = dos_get_date_time();
    int minute = now.hour * 60 + now.minute;
    // Made for comparing, not for counting days. The months cannot run into the next year: 31
    // December 2024 gives 810015 and 1 January 2025 gives 810033.
    long day = now.year * 400L + now.month * 32L + now.day;
    if (minute == f.clock_minute && day == f.clock_day) return 0;
    int rows = 0, columns = 0;
    scr_size(&rows, &columns);
    if (day != f.clock_day) {
        date_text(f.date, sizeof f.date, now.year, now.month, now.day, DATE_LONG | DATE_WEEKDAY);
        // Leaves 38 columns for the rest of the line: on 80 columns a date longer than 42
        // characters is formatted again without the long form and weekday.
        if (static_cast<int>(std::strlen(f.date)) > columns - 38)
            date_text(f.date, sizeof f.date, now.year, now.month, now.day, 0);
    }
    char time[32];
    clock_time_text(time, sizeof time, now.hour, now.minute, now.second, 0);
    char text[128];
    format_text(text, sizeof text, "%s  %s", f.date, time);
    int length = static_cast<int>(std::strlen(text));
    // The text is set against the right edge: 25 characters on 80 columns with 1 spare start at
    // column 54 and end at 78.
    int column = columns - f.spare_columns - length;  // screen column where the text starts
    int inner = column - p->interior_column;
    int old_column = f.clock_column - p->interior_column;
    int old_length = f.clock_length;
    draw_in(f.title_portal, [&](Portal&) {
        // Old and new text end at the same column, so a shorter one uncovers cells on its left.
        // Going from 26 to 25 characters moves the start from 53 to 54, and that one cell is
        // blanked.
        if (f.clock_column >= 0 && old_column < inner)
            ptl_fill(0, old_column, 1, std::min(inner - old_column, old_length), ' ',
                     f.title_attribute);
        ptl_put(0, inner, text, f.title_attribute, length);
    });
    f.clock_column = column, f.clock_length = length;
    f.clock_minute = minute, f.clock_day = day;
    return 0;
}

int keyhelp_push(int slot, int message) {
    UiFrame& f = frame();
    if (f.keyhelp_depth >= UI_STACK_SIZE) return -1;
    f.keyhelp[f.keyhelp_depth][0] = slot, f.keyhelp[f.keyhelp_depth][1] = message;
    ++f.keyhelp_depth;
    bool same = slot == f.keyhelp_shown[0] && message == f.keyhelp_shown[1];
    // A (-2, -2) entry takes a place on the stack, so that its pop has something to remove, but
    // leaves keyhelp_shown naming the message still on screen.
    if (!same && !(slot == -2 && message == -2)) draw_keyhelp(slot, message);
    return 0;
}

int keyhelp_pop() {
    UiFrame& f = frame();
    if (f.keyhelp_depth <= 0) return -1;
    --f.keyhelp_depth;
    // The entry below shows again; an entry that left the area as it was is passed over.
    int i = f.keyhelp_depth - 1;
    while (i >= 0 && f.keyhelp[i][0] == -2 && f.keyhelp[i][1] == -2) --i;
    // With (0, 5), (-2, -2) and (0, 9) pushed, popping the last passes over the middle entry and
    // shows (0, 5). When nothing is left, (-1, -1) empties the area.
    int slot = i >= 0 ? f.keyhelp[i][0] : -1, message = i >= 0 ? f.keyhelp[i][1] : -1;
    if (slot != f.keyhelp_shown[0] || message != f.keyhelp_shown[1]) draw_keyhelp(slot, message);
    return 0;
}

int legend_push(int count, const LegendItem* items) {
    UiFrame& f = frame();
    // A count of 0 is valid, even with null items, and gives an empty legend line.
    if (f.legend_depth >= UI_STACK_SIZE || count < 0 || count > UI_LEGEND_ITEMS ||
        (count > 0 && !items))
        return -1;
    // The items are copied, so the caller's array need not outlive the call.
    for (int i = 0; i < count; ++i) f.legends[f.legend_depth][i] = items[i];
    f.legend_counts[f.legend_depth++] = count;
    f.legend_first = 0;
    draw_legend();
    return 0;
}

int legend_pop() {
    UiFrame& f = frame();
    if (f.legend_depth <= 0) return -1;
    --f.legend_depth;
    // The definition below starts again at its first group, not at the one it had reached.
    f.legend_first = 0;
    draw_legend();
    return 0;
}

void legend_next_group(int) {
    frame().legend_first = next_group_start();
    draw_legend();
}
