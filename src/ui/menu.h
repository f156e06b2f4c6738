#pragma once
// Menus: message texts in a double-framed box, one of which the user picks with the list's bar;
// the Yes/No box is one.

#include "locale/format.h"
#include "ui/list.h"

constexpr int MENU_ESC = -1;
constexpr int MENU_FAILED = -2;

// The item (its data a copy of `value`), or null when memory runs out.
ListItem* menu_add(int message, int value, int word1 = LST_NOT_GIVEN, int word2 = LST_NOT_GIVEN);
// The value of an item that menu_add made.
int menu_value(const ListItem* item);

// With an action callback the chosen value goes to it first, and the menu stays open while it
// answers -1.
using MenuAction = int (*)(int value, void* argument);

// Runs the current list as a menu: the chosen item's value, MENU_ESC, or MENU_FAILED (library
// error 1 when it cannot be placed, 0 when it cannot be made). Title -1: none; `title_text`,
// when given, is shown instead of the title message. Default null: the first item.
int menu_run(int title, int row_hint, int column_hint, ListItem* default_item,
             MenuAction action = nullptr, void* argument = nullptr,
             const char* title_text = nullptr);

// 1 Yes, 0 No, MENU_ESC, MENU_FAILED. The title is formatted with the arguments.
int ui_yes_no_args(int title, int row_hint, int column_hint, int default_yes, FormatArgs args);
template <typename... T>
int ui_yes_no(int title, int row_hint, int column_hint, int default_yes, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return ui_yes_no_args(title, row_hint, column_hint, default_yes,
                          FormatArgs(list, sizeof...(T)));
}
