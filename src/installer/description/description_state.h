#pragma once
// What the installation description keeps for a run: the two open streams (the packing list and
// the response file stay open from their first use to clean-up), where a packing-list walk
// stands, and the module list that the main screen shows as check boxes.

#include <array>

#include "installer/description/description_stream.h"
#include "installer/description/response_index.h"
#include "ui/list.h"

struct DescriptionState {
    DescriptionStream packing_list;
    DescriptionStream response_file;
    ResponseIndex response_index;  // what the open response file holds, once it has been read
    // A walk begun with restart that has not met its end: later calls without restart go on.
    bool walk_open = false;
    // The module names of the packing list, an item list of the UI library.
    ListContext module_list;
    // The first module beyond the table's rows ("" when every module has a row).
    std::array<char, 256> first_unfitting_module{};
};

DescriptionState& description_state();
// Closes both streams, frees the module list and forgets the walk.
void description_reset();
