#pragma once
// The install switches of the response file's "Install Switches" section:
//
//   DestinationDir=C:\NET50\     target_dir (default "\NET50\" on the first fixed drive, else
//                                "\" on the first removable drive)
//   SourceDir=A:\                source_dir (default: as it is)
//   NoInterface=True             the unattended path ("True" in any case, first four letters)
//   ModifySystemFiles=False      no CONFIG.SYS, AUTOEXEC.BAT or Windows file changes ("Fals")
//   DisplayPercent=False         no percentage gauge in the unattended run ("Fals")
//
// Directories get a missing trailing backslash. An empty value leaves its setting as it was.

// Reads the five switches into the settings: 0 when there is no response file or it cannot be
// opened (nothing changed), else 1.
int read_install_switches();
