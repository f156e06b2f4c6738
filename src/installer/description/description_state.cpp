// The description's run state and its reset.

#include "installer/description/description_state.h"

DescriptionState& description_state() {
    static DescriptionState state;
    return state;
}

void description_reset() {
    DescriptionState& s = description_state();
    stream_close(&s.packing_list);
    stream_close(&s.response_file);
    if (s.module_list.first) {
        // lst_free works on the current list: make the module list current for it.
        UiLists& lists = lst_state();
        ListContext saved = lists.context;
        lists.context = s.module_list;
        lst_free();
        lists.context = saved;
    }
    s = DescriptionState{};
}
