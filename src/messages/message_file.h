#pragma once
// Numbered message files in five slots, variable messages, and the library's error file.
//
// Layout of a message file: a free header text, the byte 1Ah, six bytes skipped, then the index
// (one 32-bit little-endian offset per message number from 0, counted from the index start =
// position of the 1Ah + 7), then the NUL-terminated texts. Slot 0 holds the library's file
// (PANELLIB.MSG), slot 1 the application's; 2 to 4 are free for the application.

#include <cstddef>
#include <cstdint>

constexpr int MSG_SLOT_COUNT = 5;
constexpr int MSG_LIBRARY_SLOT = 0;
constexpr int MSG_APPLICATION_SLOT = 1;
constexpr int MSG_FIRST_VARIABLE = -2;  // variable messages -2 to -42
constexpr int MSG_LAST_VARIABLE = -42;

// Message numbers are 16-bit: library message m is 0x8000 + m (as an int or as a negative
// 16-bit number, both are taken).
constexpr int MSG_LIBRARY = 0x8000;
constexpr int msg_library(int m) {
    return MSG_LIBRARY + m;
}
// Installer message n, named so wherever the number travels to another call (an alert, a list
// item) before it reaches msg_text. The kit's check finds every msg_installer(N),
// msg_library(M), msg_text(N) and msg_fetch(SLOT, N) with a literal number in the sources (in
// the first two also a name of messages/installer_messages.h or library_messages.h) and requires
// a text for it; format_text / format_print / format_string calls whose format is
// msg_text(...) must pass as many arguments as the text converts. Where the arguments go
// through another function, a comment "kvmsg installer N: s d" (or "kvmsg library M: s")
// next to the call states their kinds (s text, d int, ld long, f double, c char, p pointer).
constexpr int msg_installer(int n) {
    return n;
}

enum MsgReadMode : int { MSG_READ_CACHED = 0, MSG_READ_WHOLE = 1 };

// Read mode, read size (256 or 2048; others keep the size) and cache entries (cached mode).
// Ignored while a slot table exists (after the first msg_open until msg_close_all).
void msg_configure(int read_mode, int read_size, int cache_entries);

// Opens `name` (found by msg_find) into `slot` (-1: the first free of 1 to 4). The slot number,
// or -1 not found, -2 cannot be opened, -3 out of memory or too large, -4 read error, -5 no
// slot, -6 slot in use, -7 load directory not set; the reason goes into `error_text`
// (MSG_ERROR_SIZE bytes) when given.
int msg_open(int slot, const char* name, char* error_text);

// Message n of a slot; "" when nothing can be read. Never null.
const char* msg_fetch(int slot, int n);
// The text of message n: -1 "", -2 to -42 the variable messages, 0x8000 + m library message m,
// others message n of the current slot. Valid until the next fetch (cached mode) or for the
// life of the slot (whole-file mode). Never null.
const char* msg_text(int n);

// Stores the pointer (not a copy) for -2 to -42; other numbers report library message 88.
void msg_set_variable(int n, const char* text);
// 1 to 4; other values leave the current slot (initially 1).
void msg_set_current_slot(int slot);
int msg_current_slot();

void msg_close(int slot);
// Closes every slot in use and the cache, and allows msg_configure again.
void msg_close_all();
// Closes the open handles of the slots (their records and whole-file images stay), as the
// installer does right after the library start.
void msg_close_handles();

// What the library start prints when PANELLIB.MSG cannot be opened into slot 0: the text for a
// msg_open result (-1 to -7), and the three lines for a version below 4.01 (573 must carry it).
const char* msg_start_failure_text(int result);
const char* msg_version_failure_text();
// The line printed after either of them.
constexpr const char* MSG_START_FAILURE_END =
    "\r\nProgram initialization failure - Execution terminated.\r\n";

// Full path (upper-cased) of the file in a slot; "" for a free slot.
const char* msg_slot_path(int slot);
// Whether a slot is in use.
bool msg_slot_in_use(int slot);

// The library's error-explanation file PANELLIB.IDX: found by msg_find, header checked (type 3,
// major 1). 0, or -1 when missing, not openable or of a wrong header.
int err_open();
void err_close();
// Gives the open file's handle back to DOS; every later lookup opens the file for its own time.
void err_close_handle();
bool err_is_open();
// Title record (41 bytes, NUL-terminated) of an error code and, in *message, the message number
// of its explanation for `context`. Codes with bit 15 clear are built in; bit 15 set are looked
// up in the error file. Failures are reported through the hooks below and yield library message
// 113 as title and library message 2 as explanation.
const char* err_lookup(int code, int context, int* message);

// What the interface library registers: its application's exit callback, its stop, its error
// screen. Each may be null.
struct MsgHooks {
    void (*exit_callback)(int code) = nullptr;  // called with 1 before a fatal end
    void (*shutdown)() = nullptr;               // stops the library before a fatal end
    // Error screen with library error `code` (bit 15 set: 0x8000 + n) and a text argument.
    void (*report_error)(int code, const char* argument) = nullptr;
    // Internal-error box with library message `library_message` and a number.
    void (*report_message)(int library_message, int value) = nullptr;
    // Error reports being shown right now (the error screen's nesting).
    int (*reports_open)() = nullptr;
};
void msg_set_hooks(const MsgHooks& hooks);

// Lookups of msg_text in progress (a test probe).
int msg_lookups_in_progress();
// File accesses made by fetches since the last reset (a test and benchmark probe).
long msg_file_reads();

// Back to the start values: every slot closed, no slot table, default configuration, no
// variable messages, current slot 1, no hooks, error file closed.
void msg_reset();
