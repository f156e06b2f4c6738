#pragma once
// The memory the copy buffers may take: the program's memory block as DOS gave it, less what
// the installer itself occupies there.

#include <cstdint>

// What the running installer holds of its block: code, data, the interface library's tables
// and portal buffers, the cached messages and the packing list (about 240 KiB of the 380 KiB
// it needs to run).
constexpr uint32_t INSTALL_PROGRAM_BYTES = 240 * 1024;

// Bytes free beside the program: the machine's memory block less INSTALL_PROGRAM_BYTES (0 when
// the block is smaller).
uint32_t transfer_free_memory();
