#pragma once
// The disk-swapping queue: when the source disks and the target share one removable drive,
// files are read into one large buffer and written out together once the target disk is back
// in the drive, so that the user swaps disks once per bufferful instead of once per file.
//
// A file larger than the free part of the buffer is carried over several flushes piece by
// piece; every file grows under a temporary name beside its target and takes the target's name
// only when whole, so a failure keeps the old file. Nothing is ever written to a disk whose
// target marker was not confirmed: the held files are then kept (and reported) for a later
// flush. The source name QUEUE_LAST_FILE flushes what the queue still holds; with queue_final
// set that flush also deletes the target marker and frees the buffer:
//
//   transfer_state().queue_final = 1;
//   queue_file(QUEUE_LAST_FILE, QUEUE_LAST_FILE);

#include <cstdint>
#include <string>
#include <vector>

constexpr const char* QUEUE_LAST_FILE = "LAST_FILE";
constexpr uint32_t QUEUE_MEMORY_RESERVE = 10000;  // free memory the buffer leaves
constexpr uint32_t QUEUE_BUFFER_STEP = 1024;
constexpr uint32_t QUEUE_LOW_WATER = 2048;  // less free than this and the buffer is flushed
constexpr uint32_t QUEUE_IO_PIECE = 65000;  // the largest single read or write

// flush_queue's failures.
enum QueueFlushResult : int {
    QUEUE_TARGET_FAILED = -1,  // a target could not be made (reported); the others were written
    QUEUE_DISK_MISSING = -2,   // the target disk was not confirmed: nothing written, files held
};

// 0 when the file was queued (or the QUEUE_LAST_FILE flush went well); 1 when the source cannot
// be read or is held only packed (reported); -1 when no buffer can be had or the target disk
// could not be confirmed for a flush that was needed (the files stay held).
int queue_file(const char* source, const char* target);
// Writes the queued files from entry `first` on: 0, or a QueueFlushResult. A write that fails
// on the target ends the program (exit code 1) after its message, the old file kept.
int flush_queue(int first);
// The targets of the files the queue took and has not written: their target could not be made
// at a flush, or they are still held (the target disk did not come). Each copy of them answered
// 0 when it was taken, so the caller counts them after the last flush.
std::vector<std::string> queue_not_written();
