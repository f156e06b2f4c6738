#pragma once
// What the main screen keeps between its build, its runs and its clean-up: one plain record,
// put back to its start by free_main_screen.

#include <cstdint>
#include <string>

#include "ui/form.h"
#include "ui/list.h"

struct MainScreenState {
    bool built = false;
    ListContext items;            // the screen's items, a list of their own
    int rows = 0;                 // rows the items take
    std::string allowed;          // what the directory fields accept (installer message 84)
    int16_t serial_choice = 0;    // index of the chosen serial port
    int16_t manager_choice = -1;  // index of the chosen memory manager, -1 none
    Field* target = nullptr;
    Field* windows = nullptr;
    Field* client = nullptr;
    FldEdit standard_text_edit = nullptr;  // the form's editors the handlers run first
    FldEdit standard_choice_edit = nullptr;
    FldDisplay standard_choice_display = nullptr;
};

MainScreenState& main_screen_state();
