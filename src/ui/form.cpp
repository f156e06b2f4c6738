// Forms: building, the field kinds, showing values, and the run loop.

#include "ui/form.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "locale/characters.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/error_screen.h"
#include "ui/frame.h"
#include "ui/help.h"
#include "ui/internal/ui_state.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/menu.h"
#include "ui/portal.h"
#include "ui/screen.h"

// Builds keyboard-driven forms from fields held in the current list context, paints them and runs
// them until a key, an editor or a failed read ends them. The order of calls is frm_begin, the
// fld_ functions, frm_run, then frm_end. Each field carries function pointers for showing,
// editing, checking and releasing its value, so the loop in frm_run needs no knowledge of the
// field kinds. The caller's variables are edited in place through Field::data and must outlive the
// form. Choice lists keep their items in chains of their own, which are swapped into a pushed list
// context while they are changed.
int fld_edit_text(Field* field, int action);
int fld_edit_number(Field* field, int action);
int fld_edit_choice(Field* field, int action);

namespace {

// Kept outside FormRun because that object is a local of frm_run and is gone when the caller asks
// for the key.
int g_last_key = -1;

// The whole set is enabled for every form; F2, F4, F6 and F8 are filtered later in frm_run by the
// form's key flags.
constexpr int k_form_keys[] = {
    KEY_ESC,
    KEY_BACKSPACE,
    KEY_LEFT,
    KEY_RIGHT,
    KEY_UP,
    KEY_DOWN,
    KEY_F2,
    KEY_F4,
    KEY_F6,
    KEY_F8,
    KEY_F10,
    KEY_F3,
    KEY_ENTER,
    KEY_DEL,
    KEY_PGUP,
    KEY_PGDN,
    KEY_INS,
    // The key legends of the installer's forms name Tab for the next field.
    KEY_TAB,
    // What the key callback may always have.
    KEY_SHIFT_F3,
    KEY_SHIFT_F5,
    KEY_SHIFT_F7,
    KEY_SHIFT_F9,
};

Field* field_of(ListItem* item) {
    return item ? static_cast<Field*>(item->data) : nullptr;
}

// Accepts null, so callers can pass the result of field_of or the end of a link chain unchecked.
bool focusable(const Field* f) {
    return f && !(f->flags & (FLD_NO_FOCUS | FLD_INACTIVE));
}

// Limits of a number field, kept in Field::extra. What extra points to depends on the field kind:
// the allowed characters for a text, this range for a number, a ChoiceList for a choice. A cast of
// it is valid only for the matching kind.
struct NumberRange {
    int minimum, maximum;
};

void release_range(Field* f) {
    delete static_cast<NumberRange*>(f->extra);
    f->extra = nullptr;
}

// Installed only when the form owns the list; otherwise the ChoiceList stays with the caller.
void release_choices(Field* f) {
    choice_free(static_cast<ChoiceList*>(f->extra));
    f->extra = nullptr;
}

void show_text(Field* f, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  f->data ? static_cast<const char*>(f->data) : "");
}

void show_label(Field* f, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s", f->text.c_str());
}

void show_number(Field* f, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%d",
                  f->data ? *static_cast<int16_t*>(f->data) : 0);
}

// Finds the item by comparing values, not positions: with items holding 10 and 20 and the variable
// at 20, the second text is shown. The first match wins, and a value that no item holds leaves the
// buffer empty.
void show_choice(Field* f, char* buffer, int size) {
    buffer[0] = 0;
    ChoiceList* c = static_cast<ChoiceList*>(f->extra);
    if (!c || !c->variable) return;
    for (ListItem* i = c->first; i; i = i->next)
        if (i->data && *static_cast<int16_t*>(i->data) == *c->variable) {
            std::snprintf(buffer, static_cast<size_t>(size), "%s", i->text.c_str());
            return;
        }
}

// Counts the minus sign too, so -10 needs 3 columns. The buffer has room for the longest 32-bit
// value, 11 characters and the terminator.
int decimal_width(int n) {
    char digits[16];
    return std::snprintf(digits, sizeof digits, "%d", n);
}

// Pushes the field's help and key legend. Each call must be matched by leave_field on the same
// field, or the help stacks drift out of step with the focus.
void enter_field(Field* f) {
    if (!f) return;
    help_push(f->help);
    keyhelp_push(f->keyhelp_slot, f->keyhelp_message);
}

// Pops in the reverse order of enter_field.
void leave_field(Field* f) {
    if (!f) return;
    keyhelp_pop();
    help_pop();
}

// A negative highlight means the default one; labels look the same whether current or not.
int field_attribute(const Field* f, bool current) {
    if (f->label) return UI_ATTR_NORMAL;
    if (!current) return UI_ATTR_MARKED;
    return f->highlight >= 0 ? f->highlight : UI_ATTR_HIGHLIGHT;
}

Field* first_focusable() {
    for (ListItem* i = lst_first(); i; i = i->next)
        if (focusable(field_of(i))) return field_of(i);
    return nullptr;
}

Field* last_focusable() {
    for (ListItem* i = lst_last(); i; i = i->previous)
        if (focusable(field_of(i))) return field_of(i);
    return nullptr;
}

// Follows one link from `from` until a field that takes the focus (or back where it started).
Field* follow(Field* from, Field* Field::*link) {
    // The link is passed as a pointer to member, so one loop serves all six directions.
    Field* f = from->*link;
    // Passes over labels and inactive fields. The guard ends the walk if the links form a ring
    // that does not contain the starting field.
    for (int guard = 0; f && f != from && !focusable(f) && guard < 10000; ++guard) f = f->*link;
    // When the chain ends in null or nothing else takes the focus, the start is returned and the
    // caller sees no move.
    return focusable(f) ? f : from;
}

// Joins the fields into a ring in list order, so moving on from the last field reaches the first.
// With fields A, B and C, A's up, left and previous are all C, and its down, right and next are
// all B. Links set before frm_run are overwritten here.
void set_links() {
    Field* first = field_of(lst_first());
    Field* last = field_of(lst_last());
    for (ListItem* i = lst_first(); i; i = i->next) {
        Field* f = field_of(i);
        Field* before = i->previous ? field_of(i->previous) : last;
        Field* after = i->next ? field_of(i->next) : first;
        f->up = f->left = f->previous = before;
        f->down = f->right = f->next = after;
    }
}

// Validates every field that asks for it: the first that refuses, or null.
Field* validate(FormRun* run) {
    for (ListItem* i = lst_first(); i; i = i->next) {
        Field* f = field_of(i);
        if (!(f->flags & FLD_VALIDATE) || (f->flags & (FLD_NO_FOCUS | FLD_INACTIVE))) continue;
        // The check gets the stored value, and its reason code tells it that the form is being
        // accepted rather than a field left. A field without a check passes.
        if (f->check && !f->check(f, f->data, run, CHECK_ACCEPTING)) return f;
    }
    return nullptr;
}

}  // namespace

// Drops the item pointers without freeing anything, so an earlier list must have been saved or
// freed first. The running form's pointer in the same context is left alone.
void frm_begin() {
    ListContext& c = lst_state().context;
    c.first = c.last = c.current = nullptr;
}

void frm_end() {
    for (ListItem* i = lst_first(); i; i = i->next) {
        Field* f = field_of(i);
        if (!f) continue;
        // Must come before the delete, because the release function reads extra from the field.
        if (f->release) f->release(f);
        delete f;
        // Clears the pointer so that lst_free does not meet a deleted field.
        i->data = nullptr;
    }
    lst_free();
}

// Copies the context's pointers, not the items. The items must stay alive until frm_restore puts
// the record back.
void frm_save(FormRecord* record) {
    *record = lst_state().context;
}

// Overwrites the current context without freeing its list.
void frm_restore(const FormRecord* record) {
    lst_state().context = *record;
}

Field* fld_add(const Field& values) {
    Field* f = new (std::nothrow) Field(values);
    if (!f) {
        ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
        return nullptr;
    }
    ListItem* item = lst_add("", f);
    if (!item) {
        delete f;
        return nullptr;
    }
    f->item = item;
    return f;
}

Field* fld_label(int row, int column, const char* text, int keyhelp_slot, int keyhelp_message) {
    Field v;
    v.flags = FLD_NO_FOCUS;
    v.row = static_cast<uint8_t>(row);
    v.column = static_cast<uint8_t>(column);
    v.text = text ? text : "";
    // The width is held in one byte. A text of 300 single-byte characters gets width 255 and is
    // shown as 252 characters and three dots.
    v.width = static_cast<uint8_t>(v.text.size() > 255 ? 255 : v.text.size());
    v.label = 1;
    v.display = &show_label;
    v.keyhelp_slot = keyhelp_slot;
    v.keyhelp_message = keyhelp_message;
    return fld_add(v);
}

// Separates the visible width from the longest text, so a field may hold more than it shows. The
// buffer and the allowed characters are kept as pointers, not copied, and with no release function
// the form frees neither.
Field* fld_text_limited(int row, int column, int width, int flags, char* buffer, int max_length,
                        const char* allowed, int help, int highlight, int keyhelp_slot,
                        int keyhelp_message) {
    Field v;
    v.flags = static_cast<uint16_t>(flags);
    v.row = static_cast<uint8_t>(row);
    v.column = static_cast<uint8_t>(column);
    v.width = static_cast<uint8_t>(width);
    // The mask is Enter, F3 and Del (1 + 2 + 8); Ins is absent, so the loop ignores it on a text
    // field.
    v.actions = FLD_TEXT_ACTIONS;
    v.display = &show_text;
    v.edit = &fld_edit_text;
    v.data = buffer;
    v.extra = const_cast<char*>(allowed);
    v.help = help;
    v.highlight = highlight;
    v.keyhelp_slot = keyhelp_slot;
    v.keyhelp_message = keyhelp_message;
    v.max_length = max_length;
    return fld_add(v);
}

Field* fld_text(int row, int column, int width, int flags, char* buffer, const char* allowed,
                int help, int highlight, int keyhelp_slot, int keyhelp_message) {
    // The visible width doubles as the longest text, so the buffer needs width + 1 bytes.
    return fld_text_limited(row, column, width, flags, buffer, width, allowed, help, highlight,
                            keyhelp_slot, keyhelp_message);
}

Field* fld_number(int row, int column, int flags, int16_t* variable, int minimum, int maximum,
                  int help, int highlight, int keyhelp_slot, int keyhelp_message) {
    NumberRange* range = new (std::nothrow) NumberRange{minimum, maximum};
    if (!range) {
        ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
        return nullptr;
    }
    int a = decimal_width(minimum), b = decimal_width(maximum);
    Field v;
    v.flags = static_cast<uint16_t>(flags);
    v.row = static_cast<uint8_t>(row);
    v.column = static_cast<uint8_t>(column);
    v.width = static_cast<uint8_t>(a > b ? a : b);
    v.actions = FLD_TEXT_ACTIONS;
    v.display = &show_number;
    v.edit = &fld_edit_number;
    v.release = &release_range;
    v.data = variable;
    v.extra = range;
    v.help = help;
    v.highlight = highlight;
    v.keyhelp_slot = keyhelp_slot;
    v.keyhelp_message = keyhelp_message;
    v.max_length = v.width;
    Field* f = fld_add(v);
    if (!f) delete range;
    return f;
}

// Valid only for fields made by fld_number, since extra is cast without looking at the kind.
// Answers 0 and leaves both outputs untouched when there is no range.
int fld_number_range(const Field* f, int* minimum, int* maximum) {
    const NumberRange* r = static_cast<const NumberRange*>(f->extra);
    if (!r) return 0;
    *minimum = r->minimum;
    *maximum = r->maximum;
    return 1;
}

// The items must be added beforehand, because the width is taken from their texts here. On a null
// result the list still belongs to the caller.
Field* fld_choice(int row, int column, int flags, ChoiceList* choices, int help, int highlight,
                  int keyhelp_slot, int keyhelp_message, bool release_data, int width) {
    if (!choices) return nullptr;
    int widest = 0, n = 0;
    // Measures the first two items; the width argument acts as a lower bound. "Yes" and "No" with
    // width 0 give a field of 3.
    for (ListItem* i = choices->first; i && n < 2; i = i->next, ++n)
        if (static_cast<int>(i->text.size()) > widest) widest = static_cast<int>(i->text.size());
    Field v;
    v.flags = static_cast<uint16_t>(flags);
    v.row = static_cast<uint8_t>(row);
    v.column = static_cast<uint8_t>(column);
    v.width = static_cast<uint8_t>(width > widest ? width : widest);
    v.actions = FLD_CHOICE_ACTIONS;
    v.display = &show_choice;
    v.edit = &fld_edit_choice;
    v.release = release_data ? &release_choices : nullptr;
    // Field and list share one variable, so a value stored through either is what show_choice
    // looks up.
    v.data = choices->variable;
    v.extra = choices;
    v.help = help;
    v.highlight = highlight;
    v.keyhelp_slot = keyhelp_slot;
    v.keyhelp_message = keyhelp_message;
    return fld_add(v);
}

// A choice field over a private two-item list that stores 1 for yes and 0 for no. The items own
// their values, and the list is freed with the form.
Field* fld_yes_no(int row, int column, int flags, int16_t* variable, int yes_message,
                  int no_message, int help, int highlight, int keyhelp_slot, int keyhelp_message) {
    ChoiceList* c = choice_new(-1, 0, 0, 0, 0, 0, variable);
    if (!c) return nullptr;
    if (!choice_add(c, yes_message, nullptr, -2, -2, 1) ||
        !choice_add(c, no_message, nullptr, -2, -2, 0)) {
        choice_free(c);
        return nullptr;
    }
    Field* f =
        fld_choice(row, column, flags, c, help, highlight, keyhelp_slot, keyhelp_message, true, 0);
    // No double free: fld_choice returns null only when no field has taken the list over.
    if (!f) choice_free(c);
    return f;
}

ChoiceList* choice_new(int title, int row_hint, int column_hint, int height, int width, int flags,
                       int16_t* variable, LstDisplay display, FrmKeyCallback key, void* argument) {
    ChoiceList* c = new (std::nothrow) ChoiceList;
    if (!c) {
        ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
        return nullptr;
    }
    c->title = title;
    c->row_hint = row_hint;
    c->column_hint = column_hint;
    c->height = height;
    c->width = width;
    c->flags = flags;
    c->variable = variable;
    c->display = display;
    c->key = key;
    c->argument = argument;
    return c;
}

int choice_add(ChoiceList* c, int message, int16_t* value, int keyhelp_slot, int keyhelp_message,
               int own_value) {
    return choice_add_text(c, msg_text(message), value, keyhelp_slot, keyhelp_message, own_value);
}

int choice_add_text(ChoiceList* c, const char* text, int16_t* value, int keyhelp_slot,
                    int keyhelp_message, int own_value) {
    if (!c || !lst_push()) return 0;
    ListContext& context = lst_state().context;
    context.first = c->first;
    context.last = c->last;
    int16_t* data = value;
    if (!data) data = new (std::nothrow) int16_t(static_cast<int16_t>(own_value));
    ListItem* item =
        data ? lst_add(text ? text : "", data, keyhelp_slot, keyhelp_message) : nullptr;
    if (!data) ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
    if (item && !value) item->flags |= LST_OWNS_DATA;
    if (!item && !value) delete data;
    c->first = context.first;
    c->last = context.last;
    context = ListContext{};
    lst_pop();
    if (!item) return 0;
    if (static_cast<int>(item->text.size()) > c->widest)
        c->widest = static_cast<int>(item->text.size());
    return 1;
}

// Accepts null. The chain is freed in a pushed context so that lst_free does not touch the list of
// a form being built.
void choice_free(ChoiceList* c) {
    if (!c) return;
    if (lst_push()) {
        ListContext& context = lst_state().context;
        context.first = c->first;
        context.last = c->last;
        lst_free();
        lst_pop();
    }
    delete c;
}

// Formats the value through the field's display function, then aligns or cuts it. Lengths and
// widths are bytes. The result may be shorter than the field, because fld_show blanks the rest.
std::string fld_shown_text(Field* f) {
    char value[512] = {};
    if (f->display) f->display(f, value, sizeof value);
    int width = f->width;
    int length = static_cast<int>(std::strlen(value));
    int align = f->flags & FLD_ALIGN_MASK;
    // Numbers are recognised by their display function, so a number field given another one is
    // treated as text.
    bool number = f->display == &show_number;
    char out[600];
    if (number) {
        // Six columns hold any 16-bit value, the longest being -32768.
        if (width > 6) width = 6;
        int n = f->data ? *static_cast<int16_t*>(f->data) : 0;
        if (align == FLD_ALIGN_LEFT) {
            std::snprintf(out, sizeof out, "%-*d", width, n);
        } else if (align == FLD_ALIGN_CENTRE) {
            // Pads on the left only. For 42 in a width of 6, (2 + 6) / 2 gives 4, so two blanks
            // come before the digits.
            int pad = (length + width) / 2;
            std::snprintf(out, sizeof out, "%*d", pad, n);
        } else {
            // Numbers are right-aligned unless told otherwise, unlike texts.
            std::snprintf(out, sizeof out, "%*d", width, n);
        }
        return out;
    }
    if (length > width && width >= 3) {
        int keep = 0;
        // Steps by whole characters so that a two-byte one is not split. With width 10 up to 7
        // bytes are kept before the dots; a two-byte character starting at byte 6 would end at 8,
        // so only 6 are kept.
        while (value[keep]) {
            int next = next_char(value, keep);
            if (next > width - 3) break;
            keep = next;
        }
        return std::string(value, static_cast<size_t>(keep)) + "...";
    }
    // Fewer than three columns leave no room for the dots.
    if (length > width) return std::string(value, static_cast<size_t>(width));
    if (align == FLD_ALIGN_RIGHT) {
        std::snprintf(out, sizeof out, "%*s", width, value);
    } else if (align == FLD_ALIGN_CENTRE) {
        std::snprintf(out, sizeof out, "%*s", (length + width) / 2, value);
    } else {
        std::snprintf(out, sizeof out, "%.*s", width, value);
    }
    return out;
}

void fld_show(Field* f, int attribute) {
    std::string shown = fld_shown_text(f);
    int width = f->width > 0 ? f->width : static_cast<int>(shown.size());
    // Blanks the whole field first, or the tail of a longer old value would stay visible.
    if (width > 0) ptl_fill(f->row, f->column, 1, width, ' ', attribute);
    ptl_put(f->row, f->column, shown.c_str(), attribute, static_cast<int>(shown.size()));
}

// The result points to a local of frm_run, so it must not be kept after that form ends.
FormRun* frm_current() {
    return lst_state().context.form;
}

int frm_last_key() {
    return g_last_key;
}

int frm_run(int title, int row, int column, int height, int width, int buffer_rows,
            int buffer_columns, bool confirm_changed, bool always_confirm, int confirm_help,
            int key_flags, FrmKeyCallback callback, void* argument) {
    help_push(confirm_help);
    keyhelp_push(-2, -2);
    FormRun run;
    run.key_flags = key_flags;
    run.callback = callback;
    run.argument = argument;
    FormRun* saved_form = lst_state().context.form;
    lst_state().context.form = &run;
    uint8_t saved_keys[KBD_LIST_SIZE];
    kbd_save_enabled(saved_keys);
    kbd_enable_only(k_form_keys, static_cast<int>(sizeof k_form_keys / sizeof(int)));

    Field* current = first_focusable();
    int previous_portal = ptl_deactivate();
    std::string heading = title != -1 ? msg_text(title) : "";
    int portal =
        ptl_create(row, column, height, width, buffer_rows, buffer_columns, true,
                   title != -1 ? heading.c_str() : nullptr, UI_ATTR_MARKED,
                   current ? PTL_FRAME_DOUBLE : PTL_FRAME_SINGLE, UI_ATTR_MARKED, false, false);
    auto finish = [&](int answer) {
        kbd_restore_enabled(saved_keys);
        if (portal >= 0) ptl_remove(portal);
        scr_flush();
        ptl_activate(previous_portal);
        lst_state().context.form = saved_form;
        keyhelp_pop();
        help_pop();
        return answer;
    };
    if (portal < 0) return finish(-1);
    run.portal = portal;
    ptl_select(portal);
    ptl_grow(' ', UI_ATTR_NORMAL);
    for (ListItem* i = lst_first(); i; i = i->next)
        fld_show(field_of(i), field_attribute(field_of(i), false));
    set_links();
    if (!current) {
        // Display only: any key ends it.
        ptl_refresh();
        uint8_t key = 0;
        int r = kbd_read(&key);
        g_last_key = r == 1 ? key : -1;
        return finish(0);
    }
    enter_field(current);
    int answer = -2;
    int pending = -1;  // a key an editor or the callback handed back
    while (answer == -2) {
        run.current = current;
        fld_show(current, field_attribute(current, true));
        // A form taller than its portal scrolls to keep the current field in view, and shows
        // its top (the headings above the first field) whenever the first field is current.
        ptl_cursor(current == first_focusable() ? 0 : current->row, current->column);
        ptl_cursor_off();
        ptl_refresh();
        int key = pending;
        pending = -1;
        bool from_editor = false;
        if (key < 0) {
            uint8_t byte = 0;
            int kind = kbd_read(&byte);
            if (kind < 0) {
                answer = 0;
                break;
            }
            if (kind == 0) {
                // Control characters (the interrupt key among them) edit nothing.
                if (!current->edit || byte < 0x20) {
                    ui_beep();
                    continue;
                }
                kbd_push_back(KBD_PUSH_BYTE, byte);
                key = current->edit(current, FLD_ACT_CHARACTER);
                from_editor = true;
            } else {
                key = byte;
            }
        }
        if (!from_editor) {
            bool to_callback = false;
            if (key == KEY_F2) to_callback = key_flags & LST_END_F2;
            if (key == KEY_F4) to_callback = key_flags & LST_END_F4;
            if (key == KEY_F6) to_callback = key_flags & LST_END_F6;
            if (key == KEY_F8) to_callback = key_flags & LST_END_F8;
            if ((key == KEY_F2 || key == KEY_F4 || key == KEY_F6 || key == KEY_F8) && !to_callback)
                continue;
            if (key == KEY_SHIFT_F3 || key == KEY_SHIFT_F5 || key == KEY_SHIFT_F7 ||
                key == KEY_SHIFT_F9)
                to_callback = true;
            if (to_callback && callback) {
                key = callback(key, current, argument);
                fld_show(current, field_attribute(current, true));
                if (key < 0) continue;
            }
            int action = key == KEY_ENTER ? FLD_ACT_ENTER
                         : key == KEY_F3  ? FLD_ACT_F3
                         : key == KEY_INS ? FLD_ACT_INS
                         : key == KEY_DEL ? FLD_ACT_DEL
                                          : -1;
            if (action > 0 && current->edit && (current->actions & action)) {
                key = current->edit(current, action);
                from_editor = true;
            } else if (action > 0 && key != KEY_ENTER) {
                continue;
            }
        }
        if (current->flags & FLD_CHANGED) run.changed = true;
        Field* to = nullptr;
        if (from_editor && run.finish != -2) {
            g_last_key = key;
            answer = run.finish;
            run.finish = -2;
            break;
        }
        if (from_editor && run.go_to) {
            key = FLD_CANCEL;
            to = run.go_to;
            run.go_to = nullptr;
        }
        if (from_editor && key == KEY_F10) key = KEY_ENTER;
        switch (key) {
            case FLD_CANCEL:
                break;
            case KEY_ENTER:
            case KEY_TAB:
                to = follow(current, &Field::next);
                break;
            case KEY_BACKSPACE:
                to = follow(current, &Field::previous);
                break;
            case KEY_UP:
                to = follow(current, &Field::up);
                break;
            case KEY_DOWN:
                to = follow(current, &Field::down);
                break;
            case KEY_LEFT:
                to = follow(current, &Field::left);
                break;
            case KEY_RIGHT:
                to = follow(current, &Field::right);
                break;
            case KEY_PGUP:
                to = first_focusable();
                break;
            case KEY_PGDN:
                to = last_focusable();
                break;
            case KEY_F2:
            case KEY_F4:
            case KEY_F6:
            case KEY_F8:
            case KEY_F10:
                g_last_key = key;
                answer = run.changed ? 1 : 0;
                break;
            case KEY_ESC: {
                bool ask = always_confirm || (confirm_changed && run.changed);
                int yes = 1;
                if (ask) {
                    Portal* p = ptl_record(portal);
                    int centre_row = p ? (p->row + p->height / 2) : 0;
                    int centre_column = p ? (p->column + p->width / 2) : 0;
                    yes = ui_yes_no(msg_library(LMSG_KEEP_CHANGES), centre_row, centre_column, 1);
                    ptl_select(portal);
                    if (yes < 0) break;
                    if (yes == 0) {
                        g_last_key = KEY_ESC;
                        answer = 0;
                        break;
                    }
                } else if (!run.changed) {
                    g_last_key = KEY_ESC;
                    answer = 0;
                    break;
                }
                Field* refused = validate(&run);
                if (refused) {
                    to = refused;
                    kbd_push_back(KBD_PUSH_KEY, KEY_F3);
                    break;
                }
                g_last_key = KEY_ESC;
                answer = 1;
                break;
            }
            default:
                if (key >= 0 && key < UI_KEY_COUNT) break;
                err_report(err_library(121), key, ERR_NOTE, key);  // kvmsg library 609: d
                break;
        }
        if (to && to != current) {
            fld_show(current, field_attribute(current, false));
            leave_field(current);
            current = to;
            enter_field(current);
        }
    }
    fld_show(current, field_attribute(current, false));
    leave_field(current);
    return finish(answer);
}

int frm_run_boxed(int title, int row_hint, int column_hint, int content_height, int content_width,
                  int flags, int help, bool confirm_changed, bool always_confirm, int key_flags,
                  FrmKeyCallback callback, void* argument) {
    (void)flags;
    // The frame takes two rows and two columns, and a title two more rows. Content of 10 by 40
    // with a title needs 14 by 42.
    int height = content_height + (title != -1 ? 4 : 2);
    int width = content_width + 2;
    int row = 0, column = 0;
    // Turns the hints into a position for the outer size; a negative result means no place was
    // found, and no form is run.
    if (ptl_place(row_hint, column_hint, height, width, &row, &column) < 0) {
        err_report(err_library(1), 0, ERR_FAILED, height, width);  // kvmsg library 601: d d
        return -1;
    }
    // The portal's buffer gets the content size, so field positions count from the content's
    // corner and not from the frame.
    return frm_run(title, row, column, height, width, content_height, content_width,
                   confirm_changed, always_confirm, help, key_flags, callback, argument);
}
