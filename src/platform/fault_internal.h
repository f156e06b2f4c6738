#pragma once
// Private to the platform: where each file operation asks whether it is to fail.

enum class FaultOutcome { none, fail, short_write, disk_full };

// Counts one operation and tells how it is to go.
FaultOutcome fault_step();
// Whether the disk is full (writes take nothing, creates fail).
bool fault_disk_full();
