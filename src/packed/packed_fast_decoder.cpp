// The fast decoder: symbols through lookup tables, copies and stored runs in bulk.
//
// It consumes exactly the bits of the plain decoder. Inside a block it decodes an item only
// when the block surely holds every bit of it, so no refill can fall inside one; the last items
// of a block go through the plain decoder, which refills (and fails) at exactly the points the
// format gives.

#include <bit>
#include <cstring>
#include <new>

#include "packed/packed_internal.h"

static_assert(std::endian::native == std::endian::little,
              "the fast decoder reads little-endian words");

namespace {

struct Trees {
    const PackedTableEntry* table[3];
    const PackedTreeNode* nodes;
};

template <typename Word>
inline void move_word(uint8_t* d, const uint8_t* s) {
    Word w;
    std::memcpy(&w, s, sizeof w);
    std::memcpy(d, &w, sizeof w);
}

// Exactly `length` bytes; never a byte beyond, since the bytes ahead of the output may still
// be read (a copy from distance 0 reads the byte 16384 back).
inline void fast_copy(uint8_t* window, uint64_t produced, uint32_t length, uint32_t distance) {
    if (distance == 0) return;  // every byte copies onto itself
    uint32_t dst = produced & PACKED_WINDOW_MASK;
    uint32_t src = (produced - distance) & PACKED_WINDOW_MASK;
    if (dst + length > PACKED_WINDOW_SIZE || src + length > PACKED_WINDOW_SIZE) {
        for (uint32_t i = 0; i < length; ++i)
            window[(produced + i) & PACKED_WINDOW_MASK] =
                window[(produced - distance + i) & PACKED_WINDOW_MASK];
        return;
    }
    uint8_t* d = window + dst;
    const uint8_t* s = window + src;
    if (distance >= length) {
        // Source and destination do not overlap (a source behind the window's end lies more than
        // 8192 bytes away); short copies as two overlapping words, read before they are written.
        if (length >= 8 && length <= 16) {
            uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + length - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + length - 8, &b, 8);
        } else if (length >= 4 && length < 8) {
            uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + length - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + length - 4, &b, 4);
        } else if (length > 16) {
            std::memcpy(d, s, length);
        } else {
            for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
        }
    } else if (distance >= 8) {
        // Each 8-byte step reads only bytes written before it.
        uint32_t i = 0;
        for (; i + 8 <= length; i += 8) move_word<uint64_t>(d + i, s + i);
        for (; i < length; ++i) d[i] = s[i];
    } else if (distance == 1) {
        std::memset(d, *s, length);
    } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
}

// `count` stored bytes from the byte-aligned stream into the window, a block's worth at a time,
// writing the oldest waiting piece out before unwritten bytes would be overwritten.
int stored_bytes(PackedFileReader* r, PackedOutput* out, uint32_t count) {
    while (count > 0) {
        if (r->bits_left == 0)
            if (int rc = packed_refill(r)) return rc;
        if (r->produced - r->written >= PACKED_WINDOW_SIZE)
            if (int rc = packed_write_waiting(r, out, PACKED_WRITE_PIECE)) return rc;
        uint32_t n = count;
        uint32_t in_block = r->bits_left / 8;
        uint32_t room = PACKED_WINDOW_SIZE - static_cast<uint32_t>(r->produced - r->written);
        uint32_t to_end =
            PACKED_WINDOW_SIZE - static_cast<uint32_t>(r->produced & PACKED_WINDOW_MASK);
        if (n > in_block) n = in_block;
        if (n > room) n = room;
        if (n > to_end) n = to_end;
        std::memcpy(r->window + (r->produced & PACKED_WINDOW_MASK), r->block + (r->bit_pos >> 3),
                    n);
        r->produced += n;
        r->bit_pos += n * 8;
        r->bits_left -= n * 8;
        count -= n;
    }
    return PACKED_OK;
}

// The rest of a stored run once its tree-2 code is read.
int stored_run(PackedFileReader* r, PackedOutput* out) {
    packed_align(r);
    if (int rc = stored_bytes(r, out, 12)) return rc;
    uint32_t low = r->window[(r->produced - 4) & PACKED_WINDOW_MASK];
    uint32_t high = r->window[(r->produced - 3) & PACKED_WINDOW_MASK];
    int32_t k = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    if (k > 0)
        if (int rc = stored_bytes(r, out, static_cast<uint32_t>(k))) return rc;
    return PACKED_OK;
}

// The stream's next bits in a register. `p` is the next byte not yet in `buf`; bits of `buf`
// above `count` are the stream's own next bits too, so refilling may load them again.
struct BitBuffer {
    const uint8_t* block;
    const uint8_t* p;
    uint64_t buf;
    uint32_t count;

    uint32_t pos() const { return static_cast<uint32_t>(p - block) * 8 - count; }
    void refill() {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        buf |= w << count;
        p += (63 - count) >> 3;
        count |= 56;
    }
    void seek(uint32_t at) {
        p = block + (at >> 3);
        buf = 0;
        count = 0;
        refill();
        consume(at & 7);
    }
    void consume(uint32_t n) {
        buf >>= n;
        count -= n;
    }
};

// A symbol through the table, and past it one bit at a time for longer codes. False when a long
// code would reach within 64 bits of the block's end: the plain decoder then takes the item.
template <int Tree>
inline bool table_symbol(const Trees& t, BitBuffer& b, uint32_t end_bits, uint32_t* symbol) {
    constexpr int width = PACKED_TABLE_BITS[Tree];
    const PackedTableEntry e = t.table[Tree][b.buf & ((1u << width) - 1)];
    if (e.node == PACKED_NO_NODE) {
        b.consume(e.length);
        *symbol = e.symbol;
        return true;
    }
    b.consume(width);
    uint32_t pos = b.pos();
    uint16_t node = e.node;
    while (t.nodes[node].child[0] != PACKED_NO_NODE) {
        if (pos >= end_bits) return false;
        uint32_t bit = (b.block[pos >> 3] >> (pos & 7)) & 1u;
        ++pos;
        node = t.nodes[node].child[bit];
    }
    if (pos + 64 > end_bits) return false;
    b.seek(pos);
    *symbol = t.nodes[node].symbol;
    return true;
}

// Items while the block surely holds them (64 bits hold any item whose codes the tables
// resolve). Stops with *stored set after the code of a stored run, which the caller finishes,
// and otherwise before an item that it leaves to the plain decoder.
int fast_items(PackedFileReader* r, PackedOutput* out, bool* stored) {
    const Trees t{{r->tables[0].data(), r->tables[1].data(), r->tables[2].data()}, r->nodes.data()};
    uint8_t* window = r->window;
    const uint32_t end_bits = r->block_bytes * 8;
    const uint64_t size = r->size;
    uint64_t produced = r->produced;
    uint64_t written = r->written;
    int rc = PACKED_OK;
    *stored = false;
    BitBuffer b{r->block, nullptr, 0, 0};
    // Only bits inside the block may be counted, so the first look must be well inside it.
    if (r->bit_pos + 64 > end_bits) return PACKED_OK;
    b.seek(r->bit_pos);
    while (produced < size) {
        // Counted bits always lie inside the block; 41 of them hold any item the tables resolve.
        if (b.count < 41) {
            if (b.pos() + 64 > end_bits) break;
            b.refill();
        }
        const BitBuffer item_start = b;
        uint32_t symbol = 0;
        if (b.buf & 1) {
            b.consume(1);
            if (!table_symbol<0>(t, b, end_bits, &symbol)) {
                b = item_start;
                break;
            }
            window[produced & PACKED_WINDOW_MASK] = static_cast<uint8_t>(symbol);
            ++produced;
        } else {
            b.consume(1);
            uint32_t length = 0, high = 0;
            if (!table_symbol<1>(t, b, end_bits, &length)) {
                b = item_start;
                break;
            }
            if (length == 255) {
                *stored = true;
                break;
            }
            if (length == 254) {
                length = static_cast<uint32_t>(b.buf & 0x1FFF);
                b.consume(13);
            }
            uint32_t lo = static_cast<uint32_t>(b.buf & 31);
            b.consume(5);
            if (!table_symbol<2>(t, b, end_bits, &high)) {
                b = item_start;
                break;
            }
            fast_copy(window, produced, length, high * 32 + lo);
            produced += length;
        }
        if (produced - written > PACKED_WRITE_PIECE) {
            r->produced = produced;
            rc = packed_write_waiting(r, out, PACKED_WRITE_PIECE);
            written = r->written;
            if (rc) break;
        }
    }
    uint32_t pos = b.pos();
    r->produced = produced;
    r->bits_left -= pos - r->bit_pos;
    r->bit_pos = pos;
    return rc;
}

void fill_table(const PackedFileReader* r, int tree, PackedTableEntry* table) {
    const int bits = PACKED_TABLE_BITS[tree];
    struct Step {
        uint16_t node;
        uint8_t depth;
        uint32_t code;
    };
    // Depth never exceeds the table's bits here, so the stack stays small.
    Step stack[2 * 16 + 2];
    int top = 0;
    stack[top++] = {r->roots[tree], 0, 0};
    while (top > 0) {
        Step s = stack[--top];
        const PackedTreeNode& n = r->nodes[s.node];
        if (n.child[0] == PACKED_NO_NODE) {
            for (uint32_t i = s.code; i < (1u << bits); i += 1u << s.depth)
                table[i] = {s.depth, static_cast<uint8_t>(n.symbol), PACKED_NO_NODE};
        } else if (s.depth == bits) {
            table[s.code] = {static_cast<uint8_t>(bits), 0, s.node};
        } else {
            stack[top++] = {n.child[1], static_cast<uint8_t>(s.depth + 1),
                            s.code | (1u << s.depth)};
            stack[top++] = {n.child[0], static_cast<uint8_t>(s.depth + 1), s.code};
        }
    }
}

}  // namespace

int packed_build_tables(PackedFileReader* r) {
    for (int tree = 0; tree < 3; ++tree) {
        try {
            r->tables[tree].resize(size_t{1} << PACKED_TABLE_BITS[tree]);
        } catch (const std::bad_alloc&) {
            return PACKED_NO_MEMORY;
        }
        fill_table(r, tree, r->tables[tree].data());
    }
    return PACKED_OK;
}

int packed_expand_fast(PackedFileReader* r, PackedOutput* out) {
    if (r->tables[0].empty())
        if (int rc = packed_build_tables(r)) return rc;
    while (r->produced < r->size) {
        bool stored = false;
        if (int rc = fast_items(r, out, &stored)) return rc;
        if (stored) {
            if (int rc = stored_run(r, out)) return rc;
            if (int rc = packed_after_item(r, out)) return rc;
        } else if (r->produced < r->size) {
            // Near the block's end (or a long code there): one item the plain way, with refills.
            if (int rc = packed_plain_item(r, out)) return rc;
        }
    }
    uint64_t waiting = r->produced - r->written;
    if (waiting > 0) return packed_write_waiting(r, out, static_cast<uint32_t>(waiting));
    return PACKED_OK;
}
