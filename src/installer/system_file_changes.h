#pragma once
// The user's system files as they were before the installation's first change, so that the
// closing text names the files that the run really changed and no others.

#include <string>
#include <vector>

// Keeps the bytes of CONFIG.SYS and AUTOEXEC.BAT of the boot drive, NET.CFG of the client
// directory and WIN.INI, SYSTEM.INI and PROGMAN.INI of the Windows directory (or that they are
// absent). Call once the directories are settled and before anything is written.
void system_files_remember();
// The remembered files whose bytes are not what they were (made, changed or removed), by DOS
// path, in the order above; empty when nothing was remembered.
std::vector<std::string> system_files_changed();
