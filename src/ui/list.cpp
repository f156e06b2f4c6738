// Lists, the list-context stack and the selection loop.

#include "ui/list.h"

#include <cstring>
#include <new>

#include "locale/characters.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/error_screen.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

// Keeps the current list as a linked chain in one static state and lets the user pick from it by
// key. lst_add appends at the tail; lst_push sets the whole context aside and lst_pop brings it
// back, so temporary items are freed with lst_free before the pop. lst_select saves the enabled
// keys, then loops: it settles the bar, draws, reads a key and changes index, bar or shift, until
// an ending key or an abort sets the result. Items carry no numbers, so positions are found by
// walking from the head.
UiLists& lists() {
    static UiLists s;
    return s;
}

// The next pointer is read before the delete takes it away. Owned data is deleted as an int16_t,
// so LST_OWNS_DATA may be set only on data made by new as that type. The caller must reset its own
// pointers to the chain.
void free_items(ListItem* item) {
    while (item) {
        ListItem* next = item->next;
        if (item->flags & LST_OWNS_DATA) delete static_cast<int16_t*>(item->data);
        delete item;
        --lists().items_alive;
        item = next;
    }
}

// lst_select enables only these keys, so a key that gets a case or an ending there must be listed
// here too.
constexpr int k_select_keys[] = {
    KEY_ESC, KEY_BACKSPACE, KEY_F7,   KEY_INS,  KEY_DEL,   KEY_F3,        KEY_ENTER,     KEY_F5,
    KEY_TAB, KEY_UP,        KEY_DOWN, KEY_LEFT, KEY_RIGHT, KEY_CTRL_PGUP, KEY_CTRL_PGDN, KEY_HOME,
    KEY_END, KEY_PGUP,      KEY_PGDN, KEY_F2,   KEY_F4,    KEY_F6,        KEY_F8,        KEY_F10,
};

// The flag is both the bit looked for in lst_select's flags and the code it answers. With
// needs_item the key does nothing in an empty list.
struct Ending {
    int key;
    int flag;
    bool needs_item;
};
constexpr Ending k_endings[] = {
    {KEY_ESC, LST_END_ESC, false}, {KEY_INS, LST_END_INS, false},    {KEY_DEL, LST_END_DEL, true},
    {KEY_F3, LST_END_F3, true},    {KEY_ENTER, LST_END_ENTER, true}, {KEY_TAB, LST_END_TAB, false},
    {KEY_F2, LST_END_F2, false},   {KEY_F4, LST_END_F4, false},      {KEY_F6, LST_END_F6, false},
    {KEY_F8, LST_END_F8, false},   {KEY_F10, LST_END_F10, false},
};

// Null or an item outside the list gives the count, which lst_select treats as out of range.
int item_index(const ListItem* item) {
    int n = 0;
    for (const ListItem* i = lists().context.first; i && i != item; i = i->next) ++n;
    return n;
}

ListItem* item_at(int index) {
    ListItem* item = lists().context.first;
    while (item && index-- > 0) item = item->next;
    return item;
}

// The view of the portal a list is shown in: its lines and usable columns.
void list_view(int* lines, int* columns) {
    Portal* p = nullptr;
    *lines = 0;
    *columns = 0;
    // Without a current portal both sizes stay 0 and draw paints nothing.
    if (ptl_current(&p) < 0 || !p) return;
    if (p->direct) {
        *lines = p->interior_height;
        *columns = p->interior_width;
    } else {
        *lines = p->buffer_rows < p->interior_height ? p->buffer_rows : p->interior_height;
        *columns = p->buffer_columns;
    }
}

// Bytes of `text` from `offset` characters in, that fit `width` columns whole.
int visible_part(const char* text, int offset, int width, const char** start) {
    int at = 0;
    // Steps by whole characters, so a double-byte one is not split. An offset past the end stops
    // at the terminator and gives length 0.
    for (int skipped = 0; text[at] && skipped < offset; ++skipped) at = next_char(text, at);
    *start = text + at;
    int end = at;
    while (text[end]) {
        int next = next_char(text, end);
        // Three two-byte characters in a width of 5 give 4 bytes, as the third would end at 6.
        if (next - at > width) break;
        end = next;
    }
    return end - at;
}

// Paints every line of the view, blanking those past the last item, so nothing of a longer or
// scrolled list stays behind.
void draw(ListItem* top, ListItem* current, int offset, LstDisplay display) {
    int lines = 0, columns = 0;
    list_view(&lines, &columns);
    ListItem* item = top;
    char buffer[512];
    for (int line = 0; line < lines; ++line) {
        if (!item) {
            ptl_fill(line, 0, 1, columns, ' ', UI_ATTR_NORMAL);
            continue;
        }
        bool marked = item->flags & LST_MARKED;
        int attribute = item == current ? (marked ? UI_ATTR_EMPHASIS_5 : UI_ATTR_HIGHLIGHT)
                                        : (marked ? UI_ATTR_MARKED : UI_ATTR_NORMAL);
        ptl_fill(line, 0, 1, columns, ' ', attribute);
        const char* text = display ? display(item, buffer, sizeof buffer) : item->text.c_str();
        if (!text) text = item->text.c_str();
        const char* start = nullptr;
        // The text starts in column 1 and gets two columns less than the line, which leaves a
        // blank column at each side.
        int length = visible_part(text, offset, columns - 2, &start);
        ptl_put(line, 1, start, attribute, length);
        item = item->next;
    }
}

// Both strings advance by the size of the prefix's character, so they stay in step. An empty
// prefix matches any text.
bool same_start(const char* text, const char* prefix) {
    for (int i = 0; prefix[i];) {
        int size = char_size(static_cast<unsigned char>(prefix[i]));
        if (size == 2) {
            if (text[i] != prefix[i] || text[i + 1] != prefix[i + 1]) return false;
        } else if (!text[i] || upper_char(static_cast<unsigned char>(text[i])) !=
                                   upper_char(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
        i += size;
    }
    return true;
}

}  // namespace

UiLists& lst_state() {
    return lists();
}

// Items are freed first, because the assignment drops the pointers to them. It also sets
// item_limit back to -1.
void lst_reset() {
    UiLists& l = lists();
    free_items(l.context.first);
    for (int i = 0; i < l.depth; ++i) free_items(l.stack[i].first);
    l = UiLists{};
}

// On failure the list is unchanged and `data` stays the caller's to free. The two words are cut to
// 16 bits.
ListItem* lst_add(const char* text, void* data, int word1, int word2) {
    UiLists& l = lists();
    ListItem* item = nullptr;
    // A negative limit means none. With a limit of 3 the fourth live item fails, and items in
    // saved contexts count too.
    if (l.item_limit < 0 || l.items_alive < l.item_limit) item = new (std::nothrow) ListItem;
    if (!item) {
        ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
        return nullptr;
    }
    ++l.items_alive;
    item->data = data;
    item->words[0] = static_cast<int16_t>(word1);
    item->words[1] = static_cast<int16_t>(word2);
    item->text = text ? text : "";
    item->previous = l.context.last;
    if (l.context.last)
        l.context.last->next = item;
    else
        l.context.first = item;
    l.context.last = item;
    return item;
}

ListItem* lst_first() {
    return lists().context.first;
}

ListItem* lst_last() {
    return lists().context.last;
}

int lst_count() {
    int n = 0;
    for (ListItem* i = lists().context.first; i; i = i->next) ++n;
    return n;
}

void lst_clear_marks() {
    for (ListItem* i = lists().context.first; i; i = i->next) i->flags &= ~LST_MARKED;
}

void lst_free() {
    ListContext& c = lists().context;
    free_items(c.first);
    c.first = c.last = c.current = nullptr;
}

// Only pointers are copied, the items stay where they are. Emptying the current context afterwards
// keeps two contexts from holding the same chain.
int lst_push() {
    UiLists& l = lists();
    if (l.depth >= LST_STACK_SIZE) {
        err_report(err_library(4), 0, ERR_FAILED);
        return 0;
    }
    l.stack[l.depth++] = l.context;
    l.context = ListContext{};
    return 1;
}

// Overwrites the current context without freeing its items.
int lst_pop() {
    UiLists& l = lists();
    if (l.depth <= 0) {
        err_report(err_library(5), 0, ERR_FAILED);
        return 0;
    }
    l.context = l.stack[--l.depth];
    return 1;
}

ListItem* lst_find_prefix(ListItem* from, const char* prefix) {
    for (ListItem* i = from; i; i = i->next)
        if (same_start(i->text.c_str(), prefix)) return i;
    return nullptr;
}

// The empty list disables the enabled keys but not the hot ones. A listed key that is hot is
// skipped, so that it keeps its state.
void kbd_enable_only(const int* keys, int count) {
    uint8_t none[1] = {KBD_LIST_END};
    kbd_restore_enabled(none);
    for (int i = 0; i < count; ++i)
        if (kbd_state(keys[i]) != KBD_HOT) kbd_enable(keys[i]);
}

// `index` is the chosen item's place in the list, `bar` its line in the portal, and index - bar
// the item on the top line. Key cases may leave the bar out of range, since the next pass corrects
// it before drawing.
int lst_select(int flags, int* offset, ListItem** current, LstDisplay display, int* bar_line) {
    uint8_t saved[KBD_LIST_SIZE];
    kbd_save_enabled(saved);
    kbd_enable_only(k_select_keys, static_cast<int>(sizeof k_select_keys / sizeof(int)));
    int lines = 0, columns = 0;
    list_view(&lines, &columns);
    // One line at least lets the page keys move and keeps the bar's upper limit at 0.
    if (lines < 1) lines = 1;
    int count = lst_count();
    int index = *current ? item_index(*current) : 0;
    if (index >= count) index = 0;
    int bar = bar_line ? *bar_line : 0;
    int shift = offset ? *offset : 0;
    char prefix[64] = {};
    int prefix_length = 0;
    int result = 0;
    while (result == 0) {
        // The bar may not pass index, or the top item would be negative. The last correction fills
        // the view: with 20 items, 10 lines, index 18 and bar 2 only 4 lines would show text, so
        // the bar becomes 10 - (20 - 18) = 8 and item 10 is on top.
        if (bar > index) bar = index;
        if (bar >= lines) bar = lines - 1;
        if (bar < 0) bar = 0;
        // Near the end the bar moves down rather than leave empty lines below the list.
        if (count - (index - bar) < lines && count >= lines) bar = lines - (count - index);
        ListItem* item = item_at(index);
        draw(item_at(index - bar), item, shift, display);
        ptl_cursor(bar, 0);
        ptl_refresh();
        uint8_t key = 0;
        int kind = kbd_read(&key);
        if (kind < 0) {
            result = LST_END_ABORT;
            break;
        }
        if (kind == 0) {
            if (key < 0x20) {
                ui_beep();
                continue;
            }
            int size = char_size(key);
            char typed[2] = {static_cast<char>(key), 0};
            if (size == 2) {
                uint8_t trail = 0;
                // A double-byte character takes two reads. If the second gives no character byte,
                // the first is dropped and the prefix stays as it was.
                if (kbd_read(&trail) != 0) continue;
                typed[1] = static_cast<char>(trail);
            }
            if (prefix_length + size >= static_cast<int>(sizeof prefix)) {
                ui_beep();
                continue;
            }
            std::memcpy(prefix + prefix_length, typed, static_cast<size_t>(size));
            prefix[prefix_length + size] = 0;
            // The search starts at the first item with the longer prefix. A miss cuts the prefix
            // back, so the typed character is forgotten and the bar stays.
            ListItem* found = lst_find_prefix(lists().context.first, prefix);
            if (!found) {
                prefix[prefix_length] = 0;
                ui_beep();
                continue;
            }
            prefix_length += size;
            int to = item_index(found);
            bar += to - index;
            index = to;
            continue;
        }
        bool ended = false;
        for (const Ending& e : k_endings) {
            if (e.key != key) continue;
            ended = true;
            // A key whose flag was not asked for is used up here without effect, and the
            // type-ahead prefix survives it.
            if ((flags & e.flag) && (!e.needs_item || item)) result = e.flag;
        }
        if (ended) continue;
        if (key == KEY_BACKSPACE) {
            if (prefix_length > 0) prefix[prefix_length = prev_char(prefix, prefix_length)] = 0;
            continue;
        }
        // Any key that gets this far ends the type-ahead, so the next character starts a new
        // prefix.
        prefix_length = 0;
        prefix[0] = 0;
        switch (key) {
            case KEY_F5:
                if ((flags & LST_MARKING_FLAGS) && item) item->flags ^= LST_MARKED;
                break;
            case KEY_F7:
                lst_clear_marks();
                break;
            case KEY_UP:
                if (index > 0) --index, --bar;
                break;
            case KEY_DOWN:
                if (index + 1 < count) ++index, ++bar;
                break;
            case KEY_PGUP:
                // The bar keeps its line where it can, so the view moves by a page: with 10 lines,
                // index 15 goes to 5 and index 8 to 0.
                index = index > lines ? index - lines : 0;
                break;
            case KEY_PGDN:
                // Stops at the last item: with 25 items and 10 lines, index 18 goes to 24.
                index = index + lines < count ? index + lines : (count > 0 ? count - 1 : 0);
                break;
            case KEY_CTRL_PGUP:
                index = 0, bar = 0;
                break;
            case KEY_CTRL_PGDN:
                index = count > 0 ? count - 1 : 0, bar = lines - 1;
                break;
            case KEY_LEFT:
                if (shift > 0) --shift;
                break;
            case KEY_RIGHT:
                ++shift;
                break;
            case KEY_HOME:
                shift = 0;
                break;
            case KEY_END: {
                int longest = 0;
                for (ListItem* i = lists().context.first; i; i = i->next)
                    if (static_cast<int>(i->text.size()) > longest)
                        longest = static_cast<int>(i->text.size());
                // With single-byte texts, a longest of 60 in 42 columns gives 60 - 40 = 20.
                shift = longest > columns - 2 ? longest - (columns - 2) : 0;
                break;
            }
            default:
                break;
        }
        // Cuts the step just taken back to the limit that End uses.
        if (key == KEY_RIGHT) {
            int longest = 0;
            for (ListItem* i = lists().context.first; i; i = i->next)
                if (static_cast<int>(i->text.size()) > longest)
                    longest = static_cast<int>(i->text.size());
            int most = longest > columns - 2 ? longest - (columns - 2) : 0;
            if (shift > most) shift = most;
        }
    }
    // An abort comes through here as well, so the caller's keys and positions are put back either
    // way. An empty list leaves *current null.
    kbd_restore_enabled(saved);
    *current = item_at(index);
    if (bar_line) *bar_line = bar;
    if (offset) *offset = shift;
    return result;
}
