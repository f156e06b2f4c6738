#pragma once
// Lists: items appended to the current list, a stack of 11 saved list contexts (so a menu or a
// pop-up list can be built and run while a form is being built or run), and the selection loop
// that moves a bar over the items in the current portal, with marking, paging, sideways
// scrolling and type-ahead.

#include <cstdint>
#include <string>

constexpr uint8_t LST_MARKED = 0x01;
constexpr uint8_t LST_OWNS_DATA = 0x80;  // the item's data is a copy freed with the item
constexpr int LST_NOT_GIVEN = -2;        // a key-help word that was not given
constexpr int LST_STACK_SIZE = 11;

struct ListItem {
    uint8_t flags = 0;
    ListItem* previous = nullptr;
    ListItem* next = nullptr;
    void* data = nullptr;
    int16_t words[2] = {LST_NOT_GIVEN, LST_NOT_GIVEN};  // menu items: the key-help pair
    std::string text;
};

struct FormRun;
// What a context holds: the current list, the current form's run state, the current item.
struct ListContext {
    ListItem* first = nullptr;
    ListItem* last = nullptr;
    FormRun* form = nullptr;
    ListItem* current = nullptr;
};

struct UiLists {
    ListContext context;
    ListContext stack[LST_STACK_SIZE];
    int depth = 0;
    long item_limit = -1;  // tests: adds past this many live items fail as out of memory
    long items_alive = 0;
};
UiLists& lst_state();
// Frees every item of every context and empties the stack.
void lst_reset();

// The new item at the end of the current list, or null (library message 18 shown) when memory
// runs out.
ListItem* lst_add(const char* text, void* data, int word1 = LST_NOT_GIVEN,
                  int word2 = LST_NOT_GIVEN);
ListItem* lst_first();
ListItem* lst_last();
int lst_count();
void lst_clear_marks();
// Frees the items of the current list (and data the items own).
void lst_free();
// 1, or 0 with library error 4 (full) / 5 (empty). A push starts an empty context.
int lst_push();
int lst_pop();

// Ending codes of lst_select; each needs the flag of the same value, except Esc (flag 0x0001).
enum LstEnd : int {
    LST_END_ESC = 1,
    LST_END_INS = 2,
    LST_END_DEL = 4,
    LST_END_F3 = 8,
    LST_END_ENTER = 16,
    LST_END_TAB = 64,
    LST_END_F2 = 512,
    LST_END_F4 = 1024,
    LST_END_F6 = 2048,
    LST_END_F8 = 4096,
    LST_END_F10 = 8192,
    LST_END_ABORT = -1,  // the keyboard wait was aborted
};
constexpr int LST_MARKING_FLAGS = 0x1A0;  // any of these lets F5 mark items

// What an item shows: its text unless the callback writes another into `buffer`.
using LstDisplay = const char* (*)(const ListItem* item, char* buffer, int size);

// Runs the bar over the current list in the current portal. *current (null: the first item)
// and *bar_line (the line of the portal the bar is on) and *offset (sideways scroll) are kept
// across calls. Answers the ending code.
int lst_select(int flags, int* offset, ListItem** current, LstDisplay display, int* bar_line);

// Type-ahead: the first item from `from` whose text starts with `prefix`, compared without
// regard to case (double-byte characters exactly), or null.
ListItem* lst_find_prefix(ListItem* from, const char* prefix);
