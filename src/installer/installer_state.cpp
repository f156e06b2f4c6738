/*
 * Keeps one run record that the entry, both installation paths and the failure notes share,
 * storing each failure as a single trimmed line.
 */
#include "installer/installer_state.h"

InstallerRun& installer_run() {
    static InstallerRun run;
    return run;
}

void installer_run_reset() {
    installer_run() = InstallerRun{};
}

void note_failure_text(const std::string& text) {
    std::string line;
    for (char c : text) line += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
    size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
    // Text of nothing but blanks and control characters adds no failure.
    if (first == std::string::npos) return;
    installer_run().failures.push_back(line.substr(first, last - first + 1));
}
