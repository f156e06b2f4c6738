#pragma once
// The installer's start: the memory check, the start-up sequence, the command line, the drive
// survey and the refusal inside Windows.

// The smallest memory block the installer runs in: 5F00h paragraphs (380 KiB).
constexpr unsigned INSTALL_MIN_PARAGRAPHS = 0x5F00;
constexpr int INSTALL_NEEDED_KB = 380;

// 1 when the program's memory block holds at least INSTALL_MIN_PARAGRAPHS.
int enough_memory();
// Prints the two lines that refuse a block that is too small.
void report_not_enough_memory();

// The start-up sequence up to the interface: 0 to go on, 1 when the program must end (what
// went wrong has been printed).
int installer_startup(int argc, char** argv);

// The command line (only the first argument counts): 1 when a B switch was accepted, -1 after
// the usage (and error 201 or 202) was printed.
int parse_switches(int argc, char** argv);
// The usage text, installer message 134.
void print_usage();

// first_fixed_drive and first_removable_drive among A to F.
void survey_drives();

// 1 (after its alert) when the DOS environment holds windir.
int running_under_windows();
