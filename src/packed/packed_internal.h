#pragma once
// Pieces of the expander shared by the plain and the fast decoder (not part of the contract).

#include "packed/packed_file_reader.h"

constexpr uint32_t PACKED_WINDOW_MASK = PACKED_WINDOW_SIZE - 1;

// Bit stream, exactly as the format reads it.
int packed_refill(PackedFileReader* r);
int packed_next_bit(PackedFileReader* r, uint32_t* bit);
int packed_read_field(PackedFileReader* r, int bits, uint32_t* value);
void packed_align(PackedFileReader* r);

// Writes `count` window bytes from W to the output and moves W on; PACKED_WRITE_FAILURE unless
// all of them were taken.
int packed_write_waiting(PackedFileReader* r, PackedOutput* out, uint32_t count);
// The end of an item: one piece of 8192 bytes once more than that are waiting.
int packed_after_item(PackedFileReader* r, PackedOutput* out);

// One item decoded bit by bit (the reference), and the two whole loops.
int packed_plain_item(PackedFileReader* r, PackedOutput* out);
int packed_expand_plain(PackedFileReader* r, PackedOutput* out);
int packed_expand_fast(PackedFileReader* r, PackedOutput* out);
// Lookup tables of the fast decoder, built once the trees are read.
int packed_build_tables(PackedFileReader* r);
