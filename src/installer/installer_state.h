#pragma once
// The installer's own run state beside InstallSettings: what the entry, the operations and the
// unattended run keep between calls. One plain record with one reset.

#include <array>

struct InstallerRun {
    int text_window = -1;                     // the closing text's window while it is shown
    std::array<char, 256> ini_display_dir{};  // INI operations name their files from here
    int rules_skipped = 0;                    // rules not run because a token was missing
    int copies_failed = 0;                    // entries whose copy failed
    int entries_total = 0;                    // the unattended run's copy phase
    int entries_done = 0;
    // The source disk last found without a prompt, and the medium it was in: the next entry of
    // the same disk needs no new search of the source folder.
    std::array<char, 20> disk_found{};
    int disk_found_medium = -1;
};

InstallerRun& installer_run();
void installer_run_reset();
