#pragma once
// A plan: the drives' host folders are swapped for a private copy before the program starts,
// so that every change lands in the copy, every read sees it, and nothing reaches the drives;
// at the end the copy is compared with the drives and dropped. Disk images are copied when
// their first change comes. The plan stands at the DOS services' change hook
// (platform/dos/change_hook.h) while it runs.

#include <cstdint>
#include <string>
#include <vector>

// One change a plan found: what the copy holds against what the drives hold.
struct PlanChange {
    enum Kind { file_created, file_deleted, file_changed, folder_made, folder_removed } kind;
    std::string dos;  // "C:\NET\NET.CFG"
    uint64_t size_before = 0, size_after = 0;
    uint8_t attr_before = 0, attr_after = 0;
    bool bytes_differ = false;
    bool time_differs = false;
    std::string bytes_before, bytes_after;  // of changed files up to 1 MiB
};

// Swaps every drive's host folders for a private copy. Call after the machine is loaded and
// before any file is opened. 0, or 1 with *error saying why (nothing changed then).
int change_plan_start(std::string* error);
bool change_plan_active();
// The changes the copy holds, in DOS path order (folders before what they hold). The copy stays
// until change_plan_end, so that the changed files can still be read through the DOS machine.
std::vector<PlanChange> change_plan_changes();
// Drops the private copy and gives the drives their own folders back. With `background` (the
// program is about to end) the copy is removed by a process of its own, which the program does
// not wait for.
void change_plan_end(bool background = false);
// The drive's own host folder for a folder of the private copy (free space is the drive's);
// any other folder as it is.
const std::string& change_plan_original(const std::string& folder);
