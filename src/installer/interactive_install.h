#pragma once
// The interactive installation's driver, run once the user has pressed the install button of
// the main screen: the target disk and its marker, the free space, the rules of every chosen
// module, then the files of every chosen module, then NET.CFG and the PATH line.
//
// It ends soundly whatever happened on the way: the files the disk-swapping queue still holds
// are written, the count of failed copies is reported, the gauge and the status window are
// closed, the window-opening delay is restored and the target marker removed.

// 0 when the installation ran and every copy succeeded; -1 when it was refused (target disk,
// free space) or a copy failed (then no closing text follows, as on the unattended path).
int run_interactive_install();

// Runs every rule of the module's group; `done` counts the rules that ran, the gauge shows
// done out of `total` after each line.
void run_module_rules(const char* module, int total, int* done);
// Copies every entry of the module's group; the gauge shows `count` out of `total` before each
// entry is counted. 0, or -1 when the walk stopped because no file can be copied any more.
int run_module_entries(const char* module, int total, int* count);

// The gauge's total of the module's file phase: its counted entries, or, when none of its
// entries has a counted size, each of its entry lines counted as one.
int module_entry_total(const char* module, int entry_count);
