#pragma once
// Pieces of the expander shared by the plain and the fast decoder (not part of the contract).

#include "packed/packed_file_reader.h"

// Table sizes of the fast decoder: an item's flag bit with its literal or length code, and the
// distance's high part (tree 3). After the item table comes the entry a literal's distance
// look-up lands on, then the distance table, as far on as a copy's entry moves its index.
constexpr int PACKED_ITEM_TABLE_BITS = 11;
constexpr int PACKED_DISTANCE_TABLE_BITS = 10;
constexpr uint32_t PACKED_LITERAL_DISTANCE_AT = uint32_t{1} << PACKED_ITEM_TABLE_BITS;
constexpr uint32_t PACKED_DISTANCE_TABLE_AT =
    PACKED_LITERAL_DISTANCE_AT + (uint32_t{1} << PACKED_DISTANCE_TABLE_BITS);

// Entries of the fast decoder's tables (32 bits each). Bits 0-7: how many bits the entry takes;
// bits 8-15: how many bits of the stream after them the next look-up takes (so that one
// bit-field extraction on the entry gives the next index), unless PACKED_ENTRY_RARE is set.
// PACKED_ENTRY_LONG (with PACKED_ENTRY_RARE): the code is longer than the table, and bits 16-31
// name the tree node reached after the table's bits, from which the walk goes on bit by bit.
// Item table, looked up on an item's flag bit and the code after it:
// - width 0: a literal, taken as a copy of one byte (bits 24-31 hold 1), its byte in bits 16-23;
//   its distance look-up takes no bits and lands on the entry at PACKED_LITERAL_DISTANCE_AT;
// - PACKED_ITEM_COPY (the distance table's width): a copy of 1 to 253 bytes (bits 24-31); the
//   entry's bits take the 5-bit low distance part after the code as well, and bits 16-20 tell
//   where in the stream it starts;
// - PACKED_ENTRY_RARE: a long code (PACKED_ITEM_LENGTH when it belongs to tree 2), or the length
//   symbol 0, 254 or 255 in bits 16-23.
// Distance table (tree 3), width PACKED_ENTRY_NEXT (the item table's): bits 16-31 minus the
// high part times 32 (a signed 16-bit number); the literal's entry holds minus how far back its
// thrown-away read goes.
constexpr uint32_t PACKED_ENTRY_BITS_MASK = 0xFF;
constexpr uint32_t PACKED_ITEM_COPY = uint32_t{PACKED_DISTANCE_TABLE_BITS} << 8;
constexpr uint32_t PACKED_ENTRY_NEXT = uint32_t{PACKED_ITEM_TABLE_BITS} << 8;
constexpr uint32_t PACKED_ITEM_LENGTH = 0x1000;
constexpr uint32_t PACKED_ENTRY_LONG = 0x2000;
constexpr uint32_t PACKED_ENTRY_RARE = 0x8000;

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
