#pragma once
// The installer's answer to DOS's critical errors (a drive not ready, a write-protected disk):
// it says which drive failed, on the screen when the interface is up and on the console before,
// and lets the failing DOS call fail with code 3. It never ends the program.

// DOS's critical-error entry: the error word and the device word (bit 15 clear for a disk
// error; its low byte the drive, A = 0). Answers 3, "fail".
int critical_error_handler(unsigned error_word, unsigned device_word);

// Installs it as the machine's critical-error handler / removes it.
void install_critical_error_handler();
void remove_critical_error_handler();
