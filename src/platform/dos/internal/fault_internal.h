#pragma once
// Private to the platform: where each file operation asks whether it is to fail.

enum class FaultOutcome { none, fail, short_write, disk_full };

// Counts one operation and tells how it is to go (the drive guard is its one caller).
FaultOutcome fault_step();
// Whether the disk is full (writes take nothing, creates fail).
bool fault_disk_full();
// Tells the watch that a file or folder (host path) has been flushed.
void fault_flushed(const char* host_path, bool folder);
// Whether a flush is to wait for the host's disk.
bool fault_host_flushes_on();
// Tells the watch that the image backend is about to write to an image file.
void fault_image_write();
// Tells the watch what the image backend wrote, and that it flushed an image.
void fault_image_written(unsigned long long at, const void* bytes, unsigned long size);
void fault_image_synced();
