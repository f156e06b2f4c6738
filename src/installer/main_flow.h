#pragma once
// The installer's entry and main flow: memory check, start-up, the refusal inside Windows, the
// critical-error handler, the unattended or the interactive path, the closing message, the
// clean-up and the hand-off file.
//
// Exit codes, as the batch files that start the installer test them: 1 when the hand-off file
// was written (the installation succeeded and names its configuration program), 0 in every
// other case, refusals and failures included.

#include <string>
#include <vector>

int installer_main(int argc, char** argv);

// What the run came to, for the host's record of it (the exit code does not tell): "installed",
// "left by the user", or "failed" with what failed, as the user was told, one text each.
// `stopped_code` is the exit code of a run that ended from inside the installer (an error it
// cannot go on from, or the exit key), -1 for one that came back from installer_main.
struct InstallOutcome {
    std::string word;
    std::vector<std::string> failures;
};
InstallOutcome installer_outcome(int stopped_code = -1);
// Whether the run had nobody at its keyboard (no terminal, no key script): its alerts went by
// unseen, so the host tells on standard error why it did not install.
bool installer_unwatched();
