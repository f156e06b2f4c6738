#pragma once
// Fault injection around every file operation, with one counter.
//
// Each file operation (open, create, read, write, seek, truncate, commit, get or set date and
// time, close, rename, delete, make or remove directory, attribute change, find) counts one.
// A test arms a fault for the Nth operation from now; that operation then fails as asked, so a
// test can fail every step of a whole edit in turn by raising N until the edit completes.

#include <cstdint>

enum class FaultKind {
    error,        // the operation fails with DOS_EGENERAL (a close still releases the handle)
    short_write,  // a write takes only half of its bytes; any other operation fails as `error`
    disk_full,    // from this operation on, writes take nothing and creates fail (DOS_EACCES)
};

// Arms a fault at the nth counted operation from now (1 = the next one). 0 disarms.
void fault_arm(long nth, FaultKind kind = FaultKind::error);
// Disarms and clears the counter and the full-disk state.
void fault_reset();
// Operations counted since the last reset.
long fault_operation_count();
// Whether the armed fault has fired.
bool fault_fired();

// Tests that stop the process in the middle of an edit or replay what a power loss would keep:
// `operation` is called at each counted operation, before it acts, with its number since the
// last reset; `flushed` after each flush that a durable rewrite makes, with the host path of the
// file or folder whose state is then on the medium; `image_write` before each write that the
// disk-image backend makes to an image file (the points where a kill cuts a change of a FAT
// file system short), with its number since the last reset; `image_written` after each such
// write with its offset in the image file and its bytes, and `image_synced` at each flush of an
// image (a barrier: what was written before is on the disk before anything after), also while
// host flushes are off, so a test can replay what a power cut keeps. nullptr: none.
// fault_reset keeps them.
struct FaultWatch {
    void (*operation)(long number) = nullptr;
    void (*flushed)(const char* host_path, bool folder) = nullptr;
    void (*image_write)(long number) = nullptr;
    void (*image_written)(unsigned long long at, const void* bytes, unsigned long size) = nullptr;
    void (*image_synced)() = nullptr;
};
void fault_watch(const FaultWatch& watch);
// Tests: whether flushes wait for the host's disk (on by default). Off, a flush still counts and
// is still told to the watch, but returns at once: no test can see the difference, and a loop
// that runs an edit for every failing operation does not wait on the disk each time.
void fault_host_flushes(bool on);
