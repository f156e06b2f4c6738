// Menus and the Yes/No box.

#include "ui/menu.h"

#include <cstring>
#include <new>
#include <string>

#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/error_screen.h"
#include "ui/portal.h"
#include "ui/screen.h"

// Builds menus on the current list and runs them in a framed box. menu_add gives each item its own
// copy of the value, which is freed with the item; menu_run sizes and places the box, lets
// lst_select move the bar and answers the chosen value. It frees no items, that is left to its
// caller. ui_yes_no_args pushes a list context for its two items, so the list in use before it is
// untouched, and pops it at the end.
ListItem* menu_add(int message, int value, int word1, int word2) {
    int16_t* copy = new (std::nothrow) int16_t(static_cast<int16_t>(value));
    if (!copy) {
        ui_message(msg_library(LMSG_NO_MEMORY_FOR_SCREEN), ERR_FAILED);
        return nullptr;
    }
    ListItem* item = lst_add(msg_text(message), copy, word1, word2);
    if (!item) {
        // A failed lst_add does not take the data over, so the copy is freed here.
        delete copy;
        return nullptr;
    }
    item->flags |= LST_OWNS_DATA;
    return item;
}

int menu_value(const ListItem* item) {
    return item && item->data ? *static_cast<const int16_t*>(item->data) : MENU_ESC;
}

// An action that answers -1 keeps the menu open; any other answer, or no action, ends it with the
// chosen value. An aborted keyboard wait gives MENU_ESC, just as Esc does.
int menu_run(int title, int row_hint, int column_hint, ListItem* default_item, MenuAction action,
             void* argument, const char* title_text) {
    std::string heading = title_text ? title_text : (title != -1 ? msg_text(title) : "");
    bool titled = title_text || title != -1;
    int rows = 0, columns = 0, top = 0, bottom = 0;
    scr_size(&rows, &columns);
    ptl_reserves(&top, &bottom);
    int items = lst_count();
    // Two lines for the frame and two more for a title: 5 titled items need 9, and `lines` below
    // comes back to 5. When the area cuts the height, the list scrolls.
    int height = items + 2 + (titled ? 2 : 0);
    int area = rows - top - bottom;
    if (height > area) height = area;
    int widest = static_cast<int>(heading.size());
    for (ListItem* i = lst_first(); i; i = i->next)
        if (static_cast<int>(i->text.size()) > widest) widest = static_cast<int>(i->text.size());
    int width = widest + 4;
    if (width > columns) width = columns;
    int row = 0, column = 0;
    if (ptl_place(row_hint, column_hint, height, width, &row, &column) < 0) {
        err_report(err_library(1), 0, ERR_FAILED, height, width);  // kvmsg library 601: d d
        return MENU_FAILED;
    }
    int previous = ptl_current();
    int box = ptl_create(row, column, height, width, items > 0 ? items : 1, width - 2, true,
                         titled ? heading.c_str() : nullptr, UI_ATTR_MARKED, PTL_FRAME_DOUBLE,
                         UI_ATTR_MARKED, false, false);
    if (box < 0) {
        err_report(err_library(0), box, ERR_FAILED, box);  // kvmsg library 610: d
        return MENU_FAILED;
    }
    ptl_select(box);
    ptl_grow(' ', UI_ATTR_NORMAL);
    ptl_refresh();
    ListItem* current = default_item ? default_item : lst_first();
    int bar = 0, offset = 0;
    int lines = height - 2 - (titled ? 2 : 0);
    // The default item shows as low as it must to be seen.
    for (ListItem* i = lst_first(); i && i != current; i = i->next) ++bar;
    if (bar >= lines) bar = lines - 1;
    int answer = MENU_ESC;
    for (;;) {
        int end = lst_select(LST_END_ESC | LST_END_ENTER, &offset, &current, nullptr, &bar);
        if (end != LST_END_ENTER) break;
        answer = menu_value(current);
        if (!action || action(answer, argument) != -1) break;
        // Without this, Esc after a refused choice would answer the refused value. The bar and the
        // current item are kept for the next round.
        answer = MENU_ESC;
    }
    ptl_remove(box);
    scr_flush();
    ptl_select(previous);
    return answer;
}

int ui_yes_no_args(int title, int row_hint, int column_hint, int default_yes, FormatArgs args) {
    if (!lst_push()) return MENU_FAILED;
    ListItem* yes = menu_add(msg_library(LMSG_YES), 1);
    ListItem* no = yes ? menu_add(msg_library(LMSG_NO), 0) : nullptr;
    // Yes may already be in the list, so the list is freed before the pop.
    if (!no) {
        lst_free();
        lst_pop();
        err_report(err_library(8), 0, ERR_FAILED);
        return MENU_FAILED;
    }
    std::string heading;
    if (title != -1) heading = format_string_args(msg_text(title), args);
    int previous = ptl_deactivate();
    // Any default_yes other than 1 starts on No.
    int answer = menu_run(title, row_hint, column_hint, default_yes == 1 ? yes : no, nullptr,
                          nullptr, title != -1 ? heading.c_str() : nullptr);
    ptl_activate(previous);
    lst_free();
    lst_pop();
    return answer;
}
