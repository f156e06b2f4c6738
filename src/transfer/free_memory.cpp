#include "transfer/free_memory.h"

#include "platform/dos/dos_system.h"

uint32_t transfer_free_memory() {
    uint64_t block = uint64_t{dos_memory_paragraphs()} * 16;
    return block > INSTALL_PROGRAM_BYTES ? static_cast<uint32_t>(block - INSTALL_PROGRAM_BYTES) : 0;
}
