#pragma once
// The kit check (`kvkit kit check`) for other commands of kvkit: the same reading of a kit's
// disks, with the problems handed back instead of printed.

#include <cstdint>
#include <string>
#include <vector>

// The disks of a kit become the drives A: to Z: of the check's DOS machine.
constexpr int KIT_CHECK_MAX_DISKS = 26;

struct KitProblem {
    std::string file;   // the host path (IMAGE:\PATH on an image) the problem is in
    uint32_t line = 0;  // 0: the whole file
    std::string text;
    bool warning = false;  // the installer reads the line otherwise than it looks; not a fault
};

// Checks the disks `paths[0..count)` (disk 1 first; folders or floppy images) on a machine of the
// kit's code page (its names and texts): 0 clean (perhaps with warnings), 1 with problems, all in
// *found sorted by file and line; 2 when they cannot be read as a kit (told on standard error).
int kit_check_disks(int count, char** paths, std::vector<KitProblem>* found, int code_page = 437);

// `kvkit kit build` (kit_build.cpp); argv[0] is "build".
int run_kit_build(int argc, char** argv);
