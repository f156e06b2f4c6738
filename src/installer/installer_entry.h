#pragma once
// The installer's entry and main flow: memory check, start-up, the refusal inside Windows, the
// critical-error handler, the unattended or the interactive path, the closing message, the
// clean-up and the hand-off file.
//
// Exit codes, as the batch files that start the installer test them: 1 when the hand-off file
// was written (the installation succeeded and names its configuration program), 0 in every
// other case, refusals and failures included.

int installer_main(int argc, char** argv);
