#pragma once
// Pieces of the expander shared by the plain and the fast decoder (not part of the contract).

#include "packed/packed_file_reader.h"

// Where byte p of the output (p at most 16384 behind O, or ahead of it) stands.
inline uint8_t* packed_window_at(PackedFileReader* r, uint64_t p) {
    return r->area + static_cast<size_t>(p - r->area_origin);
}
// Room after O before the slack; none once an item has run into the slack.
inline uint64_t packed_window_room(const PackedFileReader* r) {
    return r->produced < r->area_end ? r->area_end - r->produced : 0;
}
// Moves the 16384 bytes before O to the window's front (from a memory output too, which then
// is written through the window again). Every waiting byte is among them: O - W never exceeds
// 16384.
void packed_slide_window(PackedFileReader* r);

// Bit stream, exactly as the format reads it.
int packed_refill(PackedFileReader* r);
// A memory image's stream as it stands once `bits` bits from offset 0 are consumed, the last of
// them beyond the read block: the block that holds that bit is read, as refills would have.
void packed_seek_memory(PackedFileReader* r, uint64_t bits);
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
// Tests: whether the fast decoder may take bit fields with the processor's own instruction where
// it has one (on by default); off, it takes the plain path every host has.
void packed_fast_processor_extract(bool on);
// Lookup tables of the fast decoder, built once the trees are read.
int packed_build_tables(PackedFileReader* r);
