// The help-context stack.

#include "ui/help.h"

#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/error_screen.h"

namespace {

// Keeps a fixed-size stack of help numbers, checking each against the entry counts from
// help_set_files before it is stored. Pushes beyond the stack's size are merely counted, and
// help_pop takes those back first, so matched pushes and pops stay in step.
struct UiHelp {
    int stack[HELP_STACK_SIZE] = {};
    int depth = 0;
    int overflows = 0;
    int application_entries = -1;
    int library_entries = -1;
};

UiHelp& help() {
    static UiHelp h;
    return h;
}

}  // namespace

void help_reset() {
    help() = UiHelp{};
}

void help_set_files(int application_entries, int library_entries) {
    help().application_entries = application_entries;
    help().library_entries = library_entries;
}

int help_push(int number) {
    UiHelp& h = help();
    if (h.depth >= HELP_STACK_SIZE) {
        if (number != HELP_NONE)
            ui_message(msg_library(LMSG_TOO_MANY_HELP_CONTEXTS), ERR_NOTE,
                       number);  // kvmsg library 187: d
        ++h.overflows;
        return 0;
    }
    int pushed = number;
    if (number != HELP_NONE) {
        bool library = number < 0;
        // Clearing the sign bit gives the entry: -32765 is 0x8003 in 16 bits and names entry 3.
        int entry = library ? (number & 0x7FFF) : number;
        int count = library ? h.library_entries : h.application_entries;
        // Without an open file the number becomes HELP_NONE, with no message.
        if (count < 0) {
            pushed = HELP_NONE;
        } else if (entry >= count) {
            ui_message(msg_library(LMSG_NO_HELP_ENTRY), ERR_NOTE, entry,
                       count);  // kvmsg library 189: d d
            pushed = HELP_NONE;
        }
    }
    // A rejected number still takes a place, as its caller will pop it.
    h.stack[h.depth++] = pushed;
    return 0;
}

int help_pop() {
    UiHelp& h = help();
    if (h.overflows > 0) {
        --h.overflows;
        return 0;
    }
    if (h.depth <= 0) {
        ui_message(msg_library(LMSG_NO_HELP_CONTEXT), ERR_NOTE);
        return 0;
    }
    --h.depth;
    return 0;
}

int help_current() {
    return help().depth > 0 ? help().stack[help().depth - 1] : HELP_NONE;
}

int help_depth() {
    return help().depth;
}
