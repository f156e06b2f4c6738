#pragma once
// The help-context stack: what F1 would explain right now. A negative number names an entry of
// the library's help file (bit 15 cleared), a non-negative one an entry of the application's,
// -1 no help.

constexpr int HELP_STACK_SIZE = 25;
constexpr int HELP_NONE = -1;

// 0. A number whose file is not open, or past the file's entries (library message 189), is
// pushed as -1; a full stack keeps nothing and counts an overflow (library message 187).
int help_push(int number);
// 0. Undoes a counted overflow first; an empty stack shows library message 188.
int help_pop();
// The context on top (-1 when none), and how many are pushed.
int help_current();
int help_depth();
// Entry counts of the open help files (-1: not open), set by the library start.
void help_set_files(int application_entries, int library_entries);
void help_reset();
