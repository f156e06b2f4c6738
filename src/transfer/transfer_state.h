#pragma once
// What the file transfer keeps for the whole run, one plain struct with one reset: the copy
// engine's question memory, the target marker, the disk asked for, the last version stamp, the
// gauge's windows, the legend and the disk-swapping queue.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_path.h"

constexpr int QUEUE_ENTRIES = 60;
constexpr int QUEUE_TARGET_SIZE = 128;  // a queued target path, with its NUL
constexpr int DISK_NAME_SIZE = 20;
constexpr int FOUND_VERSION_SIZE = 511;

// One file held by the disk-swapping queue; an empty target marks a free entry.
struct QueueEntry {
    std::array<char, QUEUE_TARGET_SIZE> target{};
    uint32_t written = 0;       // bytes of the file already written to the target
    uint32_t piece_length = 0;  // bytes of the file now in the buffer
    uint32_t piece_offset = 0;  // where they are in the buffer
    uint32_t size = 0;          // the source file's length
    uint16_t more = 0;          // 1 while the rest of the file must still be read
    uint16_t time = 0;          // the source file's date and time
    uint16_t date = 0;
    // What this system adds: the file grows under a temporary name beside its target and takes
    // the target's name once whole; a dropped file's temporary goes at the next flush.
    std::array<char, DOS_MAX_PATH> temp{};
    bool dropped = false;
    bool read_only = false;  // the target's read-only attribute was cleared: back on failure
    uint8_t attributes = 0;
};

struct TransferState {
    // The newer-file question memory.
    int newer_answer = 1;
    int newer_ask_again = 1;
    int newer_first_time = 1;
    int target_marker_written = 0;
    std::array<char, DISK_NAME_SIZE> disk_name{};
    long copy_failures = 0;  // copies that failed (result 1 or -1) in this run

    std::array<char, FOUND_VERSION_SIZE> found_version{};

    int gauge_window = -1;
    int info_window = -1;
    int legends_shown = 0;

    // The key that inserts the next medium: the drive it acts on and what it pushes back to end
    // the wait it came in.
    int medium_drive = -1;
    int medium_push_key = -1;
    int status_alert = -1;  // the box that tells of a disk put in by itself

    // The disk-swapping queue.
    std::unique_ptr<uint8_t[]> queue_buffer;
    uint32_t queue_size = 0;
    uint32_t queue_free = 0;
    uint32_t queue_fill = 0;
    std::array<QueueEntry, QUEUE_ENTRIES> queue{};
    int queue_count = 0;
    int queue_first = 0;
    int queue_need_buffer = 1;
    int queue_final = 0;
    // Targets of files the queue took and could not write (their target could not be made).
    std::vector<std::string> queue_lost;
};

TransferState& transfer_state();
// Back to the start of a run; frees the queue's buffer.
void transfer_reset();
