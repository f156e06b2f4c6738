// The fields' editors: the text editor (which number fields use too, with a range check) and
// the choice field's pop-up list; and the allowed-character test of text fields.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "locale/characters.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/alert.h"
#include "ui/error_screen.h"
#include "ui/form.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/menu.h"
#include "ui/portal.h"
#include "ui/screen.h"

// Edits one form field at a time and answers the key that ended the edit, or FLD_CANCEL. Text and
// number fields share edit_core, which works on a copy, filters typed characters through
// fld_char_accepted and writes the buffer after an Accept function agrees; the number editor wraps
// it by converting its 16-bit variable to text and back. Choice fields open a pop-up list instead
// and store the picked item's value. The editors set FLD_CHANGED when a value really changes, and
// put back the enabled keys, list state and portal they took over.
int fld_number_range(const Field* f, int* minimum, int* maximum);
int fld_edit_text(Field* field, int action);
int fld_edit_number(Field* field, int action);
int fld_edit_choice(Field* field, int action);

namespace {

// The other keys are off during an edit. Each case of edit_core's switch has its key here, and a
// new case needs its key added.
constexpr int k_editor_keys[] = {
    KEY_ESC,   KEY_F7,   KEY_BACKSPACE, KEY_DEL,  KEY_LEFT,      KEY_RIGHT,
    KEY_UP,    KEY_DOWN, KEY_HOME,      KEY_END,  KEY_CTRL_LEFT, KEY_CTRL_RIGHT,
    KEY_ENTER, KEY_F9,   KEY_PGUP,      KEY_PGDN, KEY_F10,
};

// Shared by the text and number fields and not reset, so the setting carries over to the next
// field edited.
bool g_arrows_end = false;  // F9: Left and Right always end editing

// One element of a list of allowed characters at `p`: its bytes in `element`, its size.
int element_at(const char* p, const char** element) {
    *element = p;
    // A lead byte right before the NUL counts as one byte, so the scan cannot step past the end of
    // the list.
    return char_size(static_cast<unsigned char>(*p)) == 2 && p[1] ? 2 : 1;
}

bool same_bytes(const char* a, const char* b, int size) {
    return std::memcmp(a, b, static_cast<size_t>(size)) == 0;
}

// The 16-bit code of a character for ranges: single bytes by value, double-byte as lead x 256
// + trail.
unsigned code_of(const char* c, int size) {
    unsigned lead = static_cast<unsigned char>(c[0]);
    return size == 2 ? lead * 256 + static_cast<unsigned char>(c[1]) : lead;
}

// Walks the list element by element; an element followed by two dots opens a range. In A..F09 the
// letter C matches by 65 <= 67 <= 70, and 0 by equal bytes.
bool listed(const char* p, const char* character, int size) {
    unsigned code = code_of(character, size);
    while (*p) {
        const char* first = nullptr;
        int n = element_at(p, &first);
        p += n;
        if (p[0] == '.' && p[1] == '.') {
            p += 2;
            unsigned low = code_of(first, n);
            // A range without an end, such as 0.. at the end of the list, takes each character of
            // the same size from that code up.
            if (!*p) return size == n && code >= low;
            const char* last = nullptr;
            int m = element_at(p, &last);
            p += m;
            if (size == n && code >= low && code <= code_of(last, m)) return true;
            continue;
        }
        if (n == size && same_bytes(first, character, size)) return true;
    }
    return false;
}

bool is_separator(const std::string& s, int at) {
    if (s[static_cast<size_t>(at)] == ' ') return true;
    char a = static_cast<char>(scr_line_char(54)), b = static_cast<char>(scr_line_char(55));
    return char_size(static_cast<unsigned char>(a)) == 2 && at + 1 < static_cast<int>(s.size()) &&
           s[static_cast<size_t>(at)] == a && s[static_cast<size_t>(at) + 1] == b;
}

// Passes the rest of the word, then the separators after it: in "ab  cd" position 0 goes to 4.
int word_right(const std::string& s, int at) {
    int length = static_cast<int>(s.size());
    while (at < length && !is_separator(s, at)) at = next_char(s.c_str(), at);
    while (at < length && is_separator(s, at)) at = next_char(s.c_str(), at);
    return at;
}

// Runs in the opposite order, separators first: in the same text, 6 goes to 4 and 4 goes to 0.
int word_left(const std::string& s, int at) {
    while (at > 0 && is_separator(s, prev_char(s.c_str(), at))) at = prev_char(s.c_str(), at);
    while (at > 0 && !is_separator(s, prev_char(s.c_str(), at))) at = prev_char(s.c_str(), at);
    return at;
}

using Accept = bool (*)(Field* field, const char* work);

bool accept_text(Field* f, const char* work) {
    return !f->check || f->check(f, work, frm_current(), CHECK_LEAVING);
}

int field_screen_attribute(const Field* f) {
    return f->highlight >= 0 ? f->highlight : UI_ATTR_HIGHLIGHT;
}

// The editor over `buffer` (max_length bytes and a NUL).
int edit_core(Field* f, char* buffer, int max_length, const char* allowed, int action,
              Accept accept) {
    uint8_t saved[KBD_LIST_SIZE];
    // Restored after the loop on each way out, so the loop must be left by break or by setting
    // result, not by return.
    kbd_save_enabled(saved);
    kbd_enable_only(k_editor_keys, static_cast<int>(sizeof k_editor_keys / sizeof(int)));
    const std::string original = buffer;
    // Editing begun by typing or Del starts from an empty line, yet original still holds the old
    // text for Esc, F7 and the change test.
    std::string work = action == FLD_ACT_CHARACTER || action == FLD_ACT_DEL ? "" : original;
    int cursor = static_cast<int>(work.size());
    int window = 0;
    int width = f->width > 0 ? f->width : 1;
    int attribute = field_screen_attribute(f);
    int result = -1;
    ptl_cursor_on();
    while (result < 0) {
        // window is the first byte shown. It moves right by whole characters until the cursor has
        // a cell of its own: width 10 with the cursor at 10 gives window 1.
        if (cursor < window) window = cursor;
        while (cursor - window >= width) window = next_char(work.c_str(), window);
        ptl_fill(f->row, f->column, 1, width, ' ', attribute);
        int shown = 0;
        while (window + shown < static_cast<int>(work.size())) {
            int next = next_char(work.c_str(), window + shown);
            if (next - window > width) break;
            shown = next - window;
        }
        ptl_put(f->row, f->column, work.c_str() + window, attribute, shown);
        ptl_cursor(f->row, f->column + cursor - window);
        ptl_refresh();
        uint8_t byte = 0;
        int kind = kbd_read(&byte);
        if (kind < 0) {
            result = FLD_CANCEL;
            break;
        }
        if (kind == 0) {
            char typed[3] = {static_cast<char>(byte), 0, 0};
            int size = char_size(byte);
            if (size == 2) {
                uint8_t trail = 0;
                if (kbd_read(&trail) != 0) continue;
                typed[1] = static_cast<char>(trail);
            }
            // fld_char_accepted may change typed to its upper case or underscore form, so it must
            // run before the insert. In number fields a minus passes at position 0 if none is
            // there; a digit put in front of it is caught by accept_number.
            if (byte < 0x20 || static_cast<int>(work.size()) + size > max_length ||
                !fld_char_accepted(allowed, typed, size) ||
                (f->edit == &fld_edit_number && typed[0] == '-' &&
                 (cursor != 0 || (!work.empty() && work[0] == '-')))) {
                ui_beep();
                continue;
            }
            work.insert(static_cast<size_t>(cursor), typed, static_cast<size_t>(size));
            cursor += size;
            continue;
        }
        int key = byte;
        int length = static_cast<int>(work.size());
        bool ends = false;
        switch (key) {
            case KEY_BACKSPACE:
                if (cursor == 0) {
                    ui_beep();
                } else {
                    int from = prev_char(work.c_str(), cursor);
                    work.erase(static_cast<size_t>(from), static_cast<size_t>(cursor - from));
                    cursor = from;
                }
                break;
            case KEY_DEL:
                if (cursor >= length)
                    ui_beep();
                else
                    work.erase(static_cast<size_t>(cursor),
                               static_cast<size_t>(next_char(work.c_str(), cursor) - cursor));
                break;
            case KEY_LEFT:
                if (cursor == 0 || g_arrows_end)
                    ends = true;
                else
                    cursor = prev_char(work.c_str(), cursor);
                break;
            case KEY_RIGHT:
                if (cursor >= length || g_arrows_end)
                    ends = true;
                else
                    cursor = next_char(work.c_str(), cursor);
                break;
            case KEY_HOME:
                cursor = 0;
                break;
            case KEY_END:
                cursor = length;
                break;
            case KEY_CTRL_LEFT:
                cursor = word_left(work, cursor);
                break;
            case KEY_CTRL_RIGHT:
                cursor = word_right(work, cursor);
                break;
            case KEY_F9:
                g_arrows_end = !g_arrows_end;
                break;
            case KEY_ESC:
                // An untouched field closes at once, as result ends the outer loop. Changed text
                // falls through to the F7 question, and after either answer editing goes on.
                if (work == original) {
                    result = FLD_CANCEL;
                    break;
                }
                [[fallthrough]];
            case KEY_F7: {
                int yes = ui_yes_no(msg_library(LMSG_RESTORE_FIELD), 0, 0, 1);
                ptl_cursor_on();
                if (yes == 1) {
                    work = original;
                    cursor = static_cast<int>(work.size());
                }
                break;
            }
            case KEY_ENTER:
            case KEY_UP:
            case KEY_DOWN:
            case KEY_PGUP:
            case KEY_PGDN:
            case KEY_F10:
                ends = true;
                break;
            default:
                break;
        }
        if (!ends) continue;
        // A refusal keeps the editor open with the typed text. The buffer is written after this
        // point, so a cancelled edit leaves it untouched.
        if (!accept(f, work.c_str())) continue;
        if (work != original) {
            std::snprintf(buffer, static_cast<size_t>(max_length) + 1, "%s", work.c_str());
            f->flags |= FLD_CHANGED;
        }
        result = key;
    }
    ptl_cursor_off();
    kbd_restore_enabled(saved);
    return result;
}

// The number editor's check of its text: a sign only first, digits, within the range.
bool accept_number(Field* f, const char* work) {
    int minimum = 0, maximum = 0;
    fld_number_range(f, &minimum, &maximum);
    // Rejects an empty text and a lone minus as well as stray characters, so strtol sees plain
    // digits with at most a sign.
    bool good = work[0] != 0;
    int at = work[0] == '-' ? 1 : 0;
    if (!work[at]) good = false;
    for (int i = at; work[i]; ++i)
        if (work[i] < '0' || work[i] > '9') good = false;
    long value = good ? std::strtol(work, nullptr, 10) : 0;
    if (!good || value < minimum || value > maximum) {
        ui_alert_titled(msg_library(LMSG_MESSAGE), msg_library(LMSG_WHOLE_NUMBER_RANGE), minimum,
                        maximum);  // kvmsg library 577: d d
        return false;
    }
    int16_t number = static_cast<int16_t>(value);
    return !f->check || f->check(f, &number, frm_current(), CHECK_LEAVING);
}

}  // namespace

bool fld_char_allowed(const char* allowed, const char* character, int size) {
    if (!allowed || !*allowed) return true;
    // The prefixes are read in this order: ^^ lets double-byte characters through, ~~ turns the
    // list into a list of refused ones. With ~~0..9 the letter x passes and 5 does not.
    const char* p = allowed;
    bool all_double = false, invert = false;
    if (p[0] == '^' && p[1] == '^') all_double = true, p += 2;
    if (p[0] == '~' && p[1] == '~') invert = true, p += 2;
    // Comes before the inverted test, so ^^ holds even when the list refuses the character.
    if (size == 2 && all_double) return true;
    return listed(p, character, size) != invert;
}

// Tries the character as typed, then its upper case, then an underscore for a blank, and rewrites
// it in place: a with A..Z becomes A. Double-byte characters are not converted.
bool fld_char_accepted(const char* allowed, char* character, int size) {
    if (fld_char_allowed(allowed, character, size)) return true;
    if (size != 1) return false;
    char upper = static_cast<char>(upper_char(static_cast<unsigned char>(character[0])));
    if (upper != character[0] && fld_char_allowed(allowed, &upper, 1)) {
        character[0] = upper;
        return true;
    }
    char underscore = '_';
    if (character[0] == ' ' && fld_char_allowed(allowed, &underscore, 1)) {
        character[0] = '_';
        return true;
    }
    return false;
}

int fld_edit_text(Field* f, int action) {
    // The field's data must have room for this many bytes and a NUL.
    int max_length = f->max_length > 0 ? f->max_length : f->width;
    return edit_core(f, static_cast<char*>(f->data), max_length, static_cast<const char*>(f->extra),
                     action, &accept_text);
}

int fld_edit_number(Field* f, int action) {
    int minimum = 0, maximum = 0;
    fld_number_range(f, &minimum, &maximum);
    int16_t* variable = static_cast<int16_t*>(f->data);
    char text[16];
    std::snprintf(text, sizeof text, "%d", variable ? *variable : 0);
    // Set aside so that after edit_core the flag speaks for this edit alone; an earlier change is
    // put back at the end.
    uint16_t was_changed = f->flags & FLD_CHANGED;
    f->flags &= ~FLD_CHANGED;
    // Without a usable max_length 6 characters are allowed, enough for -32768; the limit of 14
    // keeps the text inside its 16 bytes.
    int length = f->max_length > 0 && f->max_length < 15 ? f->max_length : 6;
    int key = edit_core(f, text, length, minimum < 0 ? "-0..9" : "0..9", action, &accept_number);
    if ((f->flags & FLD_CHANGED) && variable) {
        int16_t value = static_cast<int16_t>(std::strtol(text, nullptr, 10));
        // Typing 07 over 7 changes the text but not the value, so it does not count as a change.
        if (value == *variable) f->flags &= ~FLD_CHANGED;
        *variable = value;
    }
    f->flags |= was_changed;
    return key;
}

int fld_edit_choice(Field* f, int action) {
    (void)action;
    ChoiceList* c = static_cast<ChoiceList*>(f->extra);
    if (!c || !c->first) {
        ui_beep();
        return FLD_CANCEL;
    }
    Portal* form = nullptr;
    int form_portal = ptl_current(&form);
    int rows = 0, columns = 0, top = 0, bottom = 0;
    scr_size(&rows, &columns);
    ptl_reserves(&top, &bottom);
    int items = 0;
    for (ListItem* i = c->first; i; i = i->next) ++items;
    bool titled = c->title != -1;
    int lines = c->height > 0 ? c->height : items;
    int area = rows - top - bottom - 2 - (titled ? 2 : 0);
    if (lines > area) lines = area;
    if (lines < 1) lines = 1;
    int height = lines + 2 + (titled ? 2 : 0);
    int inner = c->width > 0 ? c->width : (c->widest > f->width ? c->widest : f->width) + 2;
    std::string heading = titled ? msg_text(c->title) : "";
    if (static_cast<int>(heading.size()) + 2 > inner) inner = static_cast<int>(heading.size()) + 2;
    int width = inner + 2;
    if (width > columns) width = columns, inner = columns - 2;
    // Just below the field, or above it when there is no room below.
    int field_row = form ? form->interior_row + f->row - form->first_row : rows / 2;
    int field_column = form ? form->interior_column + f->column - form->first_column : 1;
    int row = field_row + 1;
    // With 25 rows and no reserve, field row 20 and height 8 give 21 + 8 = 29, so the box moves to
    // rows 12 to 19. The limit to top may then cover the field.
    if (row + height > rows - bottom) row = field_row - height;
    if (row < top) row = top;
    int column = field_column - 1;
    if (column + width > columns) column = columns - width;
    if (column < 0) column = 0;
    int popup = ptl_create(row, column, height, width, lines, inner, true,
                           titled ? heading.c_str() : nullptr, UI_ATTR_MARKED, PTL_FRAME_SINGLE,
                           UI_ATTR_MARKED, false, false);
    if (popup < 0) {
        err_report(err_library(0), popup, ERR_FAILED, popup);  // kvmsg library 610: d
        return FLD_CANCEL;
    }
    if (!lst_push()) {
        ptl_remove(popup);
        return FLD_CANCEL;
    }
    ListContext& context = lst_state().context;
    context.first = c->first;
    context.last = c->last;
    ListItem* current = c->first;
    int bar = 0;
    for (ListItem* i = c->first; i; i = i->next, ++bar)
        if (c->variable && i->data && *static_cast<int16_t*>(i->data) == *c->variable) {
            current = i;
            break;
        }
    // When no item matches, the loop leaves bar at the number of items, so it goes back to 0 with
    // the first item.
    if (!current || current == c->first) bar = 0;
    int offset = 0;
    ptl_select(popup);
    ptl_grow(' ', UI_ATTR_NORMAL);
    ptl_refresh();
    int result = FLD_CANCEL;
    for (;;) {
        // offset, current and bar carry over between rounds, so a choice refused by the check
        // leaves the list on the same item.
        int end = lst_select(LST_END_ESC | LST_END_ENTER, &offset, &current, c->display, &bar);
        if (end != LST_END_ENTER || !current) break;
        int16_t value = *static_cast<int16_t*>(current->data);
        if (f->check && !f->check(f, &value, frm_current(), CHECK_LEAVING)) continue;
        if (c->variable && *c->variable != value) {
            *c->variable = value;
            f->flags |= FLD_CHANGED;
        }
        result = KEY_ENTER;
        break;
    }
    // The items belong to the field's ChoiceList, so the context lets go of them before lst_pop
    // brings back the earlier list.
    context = ListContext{};
    lst_pop();
    ptl_remove(popup);
    scr_flush();
    ptl_select(form_portal);
    return result;
}
