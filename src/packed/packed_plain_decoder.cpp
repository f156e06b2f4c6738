// The plain decoder: one bit at a time through the trees, as the format describes it. It is the
// reference the fast decoder is checked against, so it stays simple rather than quick.

#include "packed/internal/packed_internal.h"

namespace {

// Decoding a symbol: from the root, one bit per step (0: 0-branch, 1: 1-branch) down to a leaf.
// A tree that is a single leaf reads no bits at all.
int decode_symbol(PackedFileReader* r, int tree, uint32_t* symbol) {
    uint16_t node = r->roots[tree];
    while (r->nodes[node].child[0] != PACKED_NO_NODE) {
        uint32_t bit = 0;
        if (int rc = packed_next_bit(r, &bit)) return rc;
        node = r->nodes[node].child[bit];
    }
    *symbol = r->nodes[node].symbol;
    return PACKED_OK;
}

// Appends one byte at O. A stored run may hold up to 12 + 32767 bytes, more than the window
// keeps beside 8192 waiting ones: before a byte would push one not yet written out of the 16384
// the window keeps, the oldest waiting piece goes out first.
int store_byte(PackedFileReader* r, PackedOutput* out, uint8_t byte) {
    if (r->produced - r->written >= PACKED_WINDOW_SIZE)
        if (int rc = packed_write_waiting(r, out, PACKED_WRITE_PIECE)) return rc;
    if (packed_window_room(r) == 0) packed_slide_window(r);
    *packed_window_at(r, r->produced) = byte;
    ++r->produced;
    return PACKED_OK;
}

// A stored run: align to a byte, 12 bytes, then K more where K is the 9th and 10th of those
// bytes as a signed 16-bit number (the 11th and 12th never count; K of 0 or less adds nothing).
int stored_run(PackedFileReader* r, PackedOutput* out) {
    packed_align(r);
    for (int i = 0; i < 12; ++i) {
        uint32_t byte = 0;
        if (int rc = packed_read_field(r, 8, &byte)) return rc;
        if (int rc = store_byte(r, out, static_cast<uint8_t>(byte))) return rc;
    }
    uint32_t low = *packed_window_at(r, r->produced - 4);
    uint32_t high = *packed_window_at(r, r->produced - 3);
    int32_t k = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    for (int32_t i = 0; i < k; ++i) {
        uint32_t byte = 0;
        if (int rc = packed_read_field(r, 8, &byte)) return rc;
        if (int rc = store_byte(r, out, static_cast<uint8_t>(byte))) return rc;
    }
    return PACKED_OK;
}

// A copy of L bytes from distance D: one byte at a time, so a distance below the length repeats
// the copy's own output. D = 0 is a whole window back: each byte repeats the one 16384 before.
void copy(PackedFileReader* r, uint32_t length, uint32_t distance) {
    if (distance == 0) distance = PACKED_WINDOW_SIZE;
    if (packed_window_room(r) < length) packed_slide_window(r);
    uint64_t from = r->produced - distance;
    for (uint32_t i = 0; i < length; ++i) {
        *packed_window_at(r, r->produced) = *packed_window_at(r, from);
        ++from;
        ++r->produced;
    }
}

}  // namespace

// One item: a flag bit; 1 = a literal (tree 1); 0 = a tree-2 symbol s: 255 a stored run, 254 a
// copy whose length is the next 13-bit field, else a copy of s bytes. A copy's distance is a
// 5-bit low part followed by its high part from tree 3: D = hi * 32 + lo.
int packed_plain_item(PackedFileReader* r, PackedOutput* out) {
    uint32_t flag = 0;
    if (int rc = packed_next_bit(r, &flag)) return rc;
    if (flag) {
        uint32_t literal = 0;
        if (int rc = decode_symbol(r, 0, &literal)) return rc;
        if (packed_window_room(r) == 0) packed_slide_window(r);
        *packed_window_at(r, r->produced) = static_cast<uint8_t>(literal);
        ++r->produced;
    } else {
        uint32_t s = 0;
        if (int rc = decode_symbol(r, 1, &s)) return rc;
        if (s == 255) {
            if (int rc = stored_run(r, out)) return rc;
        } else {
            uint32_t length = s;
            if (s == 254)
                if (int rc = packed_read_field(r, 13, &length)) return rc;
            uint32_t lo = 0, hi = 0;
            if (int rc = packed_read_field(r, 5, &lo)) return rc;
            if (int rc = decode_symbol(r, 2, &hi)) return rc;
            copy(r, length, hi * 32 + lo);
        }
    }
    return packed_after_item(r, out);
}

int packed_expand_plain(PackedFileReader* r, PackedOutput* out) {
    while (r->produced < r->size)
        if (int rc = packed_plain_item(r, out)) return rc;
    // A last copy may run past N; it is written whole.
    uint64_t waiting = r->produced - r->written;
    if (waiting > 0) return packed_write_waiting(r, out, static_cast<uint32_t>(waiting));
    return PACKED_OK;
}
