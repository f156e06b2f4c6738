#pragma once
// Forms: fields placed in a portal (labels, text fields, number fields, choice fields),
// navigated along their links and edited with the keyboard; built between frm_begin and
// frm_run, freed with frm_end. Menus and pop-up lists run in pushed list contexts, so a form
// being built or run is not disturbed.

#include <cstdint>
#include <string>

#include "ui/list.h"

struct Field;
struct FormRun;
struct ChoiceList;

enum FieldFlag : uint16_t {
    FLD_NO_FOCUS = 0x0001,  // labels
    FLD_INACTIVE = 0x0002,  // no focus and no validation
    FLD_VALIDATE = 0x0004,  // checked when the form is accepted
    FLD_ALIGN_MASK = 0x00C0,
    FLD_ALIGN_RIGHT = 0x0040,
    FLD_ALIGN_LEFT = 0x0080,  // numbers; texts are left-aligned by default
    FLD_ALIGN_CENTRE = 0x00C0,
    FLD_CHANGED = 0x8000,
};

enum FieldAction : uint16_t {
    FLD_ACT_ENTER = 1,
    FLD_ACT_F3 = 2,
    FLD_ACT_INS = 4,
    FLD_ACT_DEL = 8,
    FLD_ACT_CHARACTER = 0,  // the editor was started by a typed character (pushed back)
};
constexpr uint16_t FLD_TEXT_ACTIONS = 11;
constexpr uint16_t FLD_CHOICE_ACTIONS = 3;
constexpr int FLD_CANCEL = 127;  // the editor was left without a change
constexpr int FLD_NO_HELP = -1;
constexpr int FLD_DEFAULT_HIGHLIGHT = -1;

enum CheckReason : int { CHECK_LEAVING = 0, CHECK_ACCEPTING = 1 };

// Writes the value as shown (not yet aligned) into `buffer`.
using FldDisplay = void (*)(Field* field, char* buffer, int size);
// Runs the field's editor started with an action code; answers the key that ended it.
using FldEdit = int (*)(Field* field, int action);
// Non-zero when the value (`data`: the value being stored) is acceptable.
using FldCheck = int (*)(Field* field, const void* data, FormRun* form, int reason);
using FldRelease = void (*)(Field* field);
// The form's key callback: gets the key and the current field, answers the key to act on
// (-1: nothing more to do).
using FrmKeyCallback = int (*)(int key, Field* current, void* argument);

struct Field {
    ListItem* item = nullptr;
    uint16_t flags = 0;
    uint8_t row = 0, column = 0, width = 0;
    uint8_t label = 0;
    uint16_t actions = 0;
    FldDisplay display = nullptr;
    FldEdit edit = nullptr;
    FldCheck check = nullptr;
    FldRelease release = nullptr;
    void* data = nullptr;
    void* extra = nullptr;
    int help = FLD_NO_HELP;
    int highlight = FLD_DEFAULT_HIGHLIGHT;
    int keyhelp_slot = -2, keyhelp_message = -2;
    Field *up = nullptr, *down = nullptr, *left = nullptr, *right = nullptr;
    Field *previous = nullptr, *next = nullptr;
    int max_length = 0;  // text fields: the longest text (bytes), the buffer holds one more
    std::string text;    // labels: the text
};

// The running form's state.
struct FormRun {
    int portal = -1;
    bool changed = false;
    Field* current = nullptr;
    int key_flags = 0;
    FrmKeyCallback callback = nullptr;
    void* argument = nullptr;
    int last_key = -1;  // the key that ended the form
    // An editor may move the form to another field, or end the form with an answer, once it
    // returns (an application's button or a field that refuses its text elsewhere).
    Field* go_to = nullptr;
    int finish = -2;  // -2: the form goes on
};

// A saved list context (frm_save / frm_restore).
using FormRecord = ListContext;

// The pop-up list of a choice field.
struct ChoiceList {
    int title = -1;
    int row_hint = 0, column_hint = 0;
    int height = 0, width = 0;  // 0: from the items
    int flags = 0;
    LstDisplay display = nullptr;
    FrmKeyCallback key = nullptr;
    void* argument = nullptr;
    int16_t* variable = nullptr;  // the value the field shows and sets
    int widest = 0;
    ListItem* first = nullptr;
    ListItem* last = nullptr;
};

void frm_begin();
void frm_end();
void frm_save(FormRecord* record);
void frm_restore(const FormRecord* record);

Field* fld_add(const Field& values);
Field* fld_label(int row, int column, const char* text, int keyhelp_slot = -2,
                 int keyhelp_message = -2);
Field* fld_text(int row, int column, int width, int flags, char* buffer, const char* allowed,
                int help = FLD_NO_HELP, int highlight = FLD_DEFAULT_HIGHLIGHT,
                int keyhelp_slot = -2, int keyhelp_message = -2);
Field* fld_text_limited(int row, int column, int width, int flags, char* buffer, int max_length,
                        const char* allowed, int help = FLD_NO_HELP,
                        int highlight = FLD_DEFAULT_HIGHLIGHT, int keyhelp_slot = -2,
                        int keyhelp_message = -2);
Field* fld_number(int row, int column, int flags, int16_t* variable, int minimum, int maximum,
                  int help = FLD_NO_HELP, int highlight = FLD_DEFAULT_HIGHLIGHT,
                  int keyhelp_slot = -2, int keyhelp_message = -2);
// `release_data`: the object is freed with the form.
Field* fld_choice(int row, int column, int flags, ChoiceList* choices, int help = FLD_NO_HELP,
                  int highlight = FLD_DEFAULT_HIGHLIGHT, int keyhelp_slot = -2,
                  int keyhelp_message = -2, bool release_data = true, int width = 0);
Field* fld_yes_no(int row, int column, int flags, int16_t* variable, int yes_message,
                  int no_message, int help = FLD_NO_HELP, int highlight = FLD_DEFAULT_HIGHLIGHT,
                  int keyhelp_slot = -2, int keyhelp_message = -2);

ChoiceList* choice_new(int title, int row_hint, int column_hint, int height, int width, int flags,
                       int16_t* variable, LstDisplay display = nullptr,
                       FrmKeyCallback key = nullptr, void* argument = nullptr);
// 1, or 0 when memory runs out. `value` stays the caller's unless it is null (then the object
// keeps a copy of `own_value`).
int choice_add(ChoiceList* choices, int message, int16_t* value, int keyhelp_slot = -2,
               int keyhelp_message = -2, int own_value = 0);
// The same with the item's text given (a text from outside the message files).
int choice_add_text(ChoiceList* choices, const char* text, int16_t* value, int keyhelp_slot = -2,
                    int keyhelp_message = -2, int own_value = 0);
void choice_free(ChoiceList* choices);

// 1 accepted, 0 left without accepting, -1 when the portal cannot be made. The key flags
// LST_END_F2, LST_END_F4, LST_END_F6 and LST_END_F8 (the list's flags of the same keys) give
// the form F2, F4, F6 and F8: such a key goes to the key callback (when there is one) and,
// unless the callback takes it, ends the form with the changed flag as F10 does. Without its
// flag the key is ignored, so that no form ends, and takes its changes, by a key it did not ask
// for.
int frm_run(int title, int row, int column, int height, int width, int buffer_rows,
            int buffer_columns, bool confirm_changed, bool always_confirm, int confirm_help,
            int key_flags, FrmKeyCallback callback = nullptr, void* argument = nullptr);
int frm_run_boxed(int title, int row_hint, int column_hint, int content_height, int content_width,
                  int flags, int help, bool confirm_changed, bool always_confirm, int key_flags,
                  FrmKeyCallback callback = nullptr, void* argument = nullptr);
// The running form (null when none) and the key that ended the last form.
FormRun* frm_current();
int frm_last_key();

// Shows a field's value in the form's buffer: aligned, cut with "..." when too long.
void fld_show(Field* field, int attribute);
// The value as shown, aligned to the field's width (texts cut with "...").
std::string fld_shown_text(Field* field);

// Whether a typed character (one or two bytes) passes a list of allowed characters.
bool fld_char_allowed(const char* allowed, const char* character, int size);
// The character the editor inserts for a typed one: itself, its upper-case form, or "_" for
// a space, whichever is allowed first; false when none is.
bool fld_char_accepted(const char* allowed, char* character, int size);
