#pragma once
// The installer's own run state beside InstallSettings: what the entry, the operations and the
// unattended run keep between calls. One plain record with one reset.

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "locale/format.h"
#include "messages/message_file.h"

struct InstallerRun {
    int text_window = -1;                     // the closing text's window while it is shown
    std::array<char, 256> ini_display_dir{};  // INI operations name their files from here
    int rules_skipped = 0;                    // rules not run because a token was missing
    int rules_refused = 0;                    // rules not run because their file is a device
    int copies_failed = 0;                    // entries whose copy failed
    int memory_failures = 0;                  // rules and copies that ran out of memory
    int entries_total = 0;                    // the unattended run's copy phase
    int entries_done = 0;
    // The source disk last found without a prompt, and the medium it was in: the next entry of
    // the same disk needs no new search of the source folder.
    std::array<char, 20> disk_found{};
    int disk_found_medium = -1;
    // The (group, set) pairs whose rules the unattended run ran, in order: their files follow.
    std::vector<std::pair<std::string, std::string>> sets_run;
    // Installer message 46, kept when the critical-error handler is installed: a disk error after
    // the message files are closed (the hand-off file's) must still be told.
    std::array<char, 256> disk_error_text{};
    // What the run came to, for the host's record of it: the closing was reached with every copy
    // done, the user ended the installation, and the failures the user was told of, one text each.
    bool installed = false;
    bool user_left = false;
    bool unwatched = false;  // no key could come: nobody saw the alerts of the run
    std::vector<std::string> failures;
};

InstallerRun& installer_run();
void installer_run_reset();

// Keeps a failure for the run's record, as one line (line ends and other control characters
// become spaces).
void note_failure_text(const std::string& text);
// The same in the words of installer message `message` with its arguments.
template <typename... T>
void note_failure(int message, const T&... args) {
    note_failure_text(format_string(msg_text(message), args...));
}
