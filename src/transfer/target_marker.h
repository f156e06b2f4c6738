#pragma once
// The marker file of the target directory: it tells the target disk from the source disks when
// they share a drive.

constexpr const char* TARGET_MARKER_NAME = "vtarget.ins";
constexpr const char* TARGET_MARKER_LINE = "This file is by: KVC Install\n";

// Deletes target_dir + the marker.
void delete_target_marker();
