// The palette stack.

#include "ui/palette_stack.h"

#include "ui/error_screen.h"
#include "ui/internal/ui_state.h"
#include "ui/screen.h"

// Saves and restores palette numbers last in, first out in the shared portal state; a push on a
// full stack or a pop from an empty one returns -1 before it changes the stack or selects a
// palette.
int pal_push(int palette) {
    UiPortals& t = ui_state().portals;
    if (t.palette_depth >= PAL_STACK_SIZE) {
        ui_internal_error(198, PAL_STACK_SIZE);  // kvmsg library 198
        return -1;
    }
    t.palette_stack[t.palette_depth++] = pal_current();
    pal_select(palette);
    return 0;
}

int pal_pop() {
    UiPortals& t = ui_state().portals;
    if (t.palette_depth <= 0) {
        ui_internal_error(199, 0);  // kvmsg library 199
        return -1;
    }
    pal_select(t.palette_stack[--t.palette_depth]);
    return 0;
}

int pal_depth() {
    return ui_state().portals.palette_depth;
}
