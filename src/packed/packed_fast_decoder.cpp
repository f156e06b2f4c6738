// The fast decoder: symbols through lookup tables, copies and stored runs in bulk.
//
// It consumes exactly the bits of the plain decoder. Inside a block it decodes an item only
// when the block surely holds every bit of it, so no refill can fall inside one; the last items
// of a block go through the plain decoder, which refills (and fails) at exactly the points the
// format gives.

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

#include "packed/internal/packed_internal.h"

static_assert(std::endian::native == std::endian::little,
              "the fast decoder reads little-endian words");

namespace {

// The most of a memory image one run of fast items looks at, so that bit counts stay 32-bit.
constexpr uint32_t kMemorySpan = uint32_t{1} << 26;

// A copy into the window's straight run: `d` is where O stands, `distance` 1 to 16384. Whole
// words may write up to 31 bytes past the copy, into the room ahead of O that nothing has read
// yet; every step reads only bytes that were written before it.
inline void fast_copy(uint8_t* d, uint32_t length, uint32_t distance) {
    const uint8_t* s = d - distance;
    if (distance >= 16 && length <= 32) {
        // Most copies: two 16-byte steps, whatever their length.
        uint64_t a, b, c, e;
        std::memcpy(&a, s, 8);
        std::memcpy(&b, s + 8, 8);
        std::memcpy(d, &a, 8);
        std::memcpy(d + 8, &b, 8);
        std::memcpy(&c, s + 16, 8);
        std::memcpy(&e, s + 24, 8);
        std::memcpy(d + 16, &c, 8);
        std::memcpy(d + 24, &e, 8);
    } else if (distance >= 16) {
        uint32_t i = 0;
        do {
            uint64_t a, b;
            std::memcpy(&a, s + i, 8);
            std::memcpy(&b, s + i + 8, 8);
            std::memcpy(d + i, &a, 8);
            std::memcpy(d + i + 8, &b, 8);
            i += 16;
        } while (i < length);
    } else if (distance >= 8) {
        uint32_t i = 0;
        do {
            uint64_t a;
            std::memcpy(&a, s + i, 8);
            std::memcpy(d + i, &a, 8);
            i += 8;
        } while (i < length);
    } else if (distance == 1) {
        std::memset(d, *s, length);
    } else {
        for (uint32_t i = 0; i < length; ++i) d[i] = s[i];
    }
}

// `count` stored bytes from the byte-aligned stream into the window, a block's worth at a time,
// writing the oldest waiting piece out before a waiting byte would leave the window.
int stored_bytes(PackedFileReader* r, PackedOutput* out, uint32_t count) {
    while (count > 0) {
        if (r->bits_left == 0)
            if (int rc = packed_refill(r)) return rc;
        if (r->produced - r->written >= PACKED_WINDOW_SIZE)
            if (int rc = packed_write_waiting(r, out, PACKED_WRITE_PIECE)) return rc;
        if (packed_window_room(r) == 0) packed_slide_window(r);
        uint32_t n = count;
        uint32_t in_block = r->bits_left / 8;
        uint32_t keep = PACKED_WINDOW_SIZE - static_cast<uint32_t>(r->produced - r->written);
        uint32_t room = packed_window_room(r);
        if (n > in_block) n = in_block;
        if (n > keep) n = keep;
        if (n > room) n = room;
        std::memcpy(packed_window_at(r, r->produced), r->block + (r->bit_pos >> 3), n);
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
    uint32_t low = *packed_window_at(r, r->produced - 4);
    uint32_t high = *packed_window_at(r, r->produced - 3);
    int32_t k = static_cast<int16_t>(static_cast<uint16_t>(low | (high << 8)));
    if (k > 0)
        if (int rc = stored_bytes(r, out, static_cast<uint32_t>(k))) return rc;
    return PACKED_OK;
}

// Decoding straight into a memory output's buffer, as soon as the 16384 bytes before O are
// output there (the waiting ones are put in place first): no window slides and no piece is
// copied. The room ends a slack's length before the capacity; the window takes over from there.
void decode_in_place(PackedFileReader* r, const PackedOutput* out) {
    if (r->area != r->window || !out->memory || !out->in_place || r->produced < PACKED_WINDOW_SIZE)
        return;
    const uint64_t waiting = r->produced - r->written;
    const size_t at = out->length + static_cast<size_t>(waiting);
    if (out->capacity < at || out->capacity - at < PACKED_WINDOW_SLACK + PACKED_WINDOW_ROOM) return;
    std::memcpy(out->memory + out->length, packed_window_at(r, r->written),
                static_cast<size_t>(waiting));
    r->area = out->memory;
    r->area_origin = r->written - out->length;
    r->area_end = r->area_origin + (out->capacity - PACKED_WINDOW_SLACK);
}

// The stream's next bits in a register. `p` is the next byte not yet in `buf`; bits of `buf`
// above `count` are the stream's own next bits too, so refilling may load them again. Only the
// low 6 bits of `count` mean anything, so that a whole table entry may be taken off it.
struct BitBuffer {
    const uint8_t* block;
    const uint8_t* p;
    uint64_t buf;
    uint32_t count;

    uint32_t pos() const { return static_cast<uint32_t>(p - block) * 8 - (count & 63); }
    void refill() {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        buf |= w << (count & 63);
        p += ((63 - count) & 63) >> 3;
        count |= 56;
    }
    void seek(uint32_t at) {
        p = block + (at >> 3);
        buf = 0;
        count = 0;
        refill();
        consume(at & 7);
    }
    // `n` may be a whole table entry: its low 6 bits are the count.
    void consume(uint32_t n) {
        buf >>= n & 63;
        count -= n;
    }
};

// The rest of a code longer than its table, one bit at a time from `node`, whose walk began
// after the table's bits. False when the code would reach within 64 bits of the block's end:
// the plain decoder then takes the item.
inline bool walk_symbol(const PackedTreeNode* nodes, BitBuffer& b, uint32_t end_bits, uint32_t node,
                        uint32_t* symbol) {
    uint32_t pos = b.pos();
    while (nodes[node].child[0] != PACKED_NO_NODE) {
        if (pos >= end_bits) return false;
        uint32_t bit = (b.block[pos >> 3] >> (pos & 7)) & 1u;
        ++pos;
        node = nodes[node].child[bit];
    }
    if (pos + 64 > end_bits) return false;
    b.seek(pos);
    *symbol = nodes[node].symbol;
    return true;
}

// How far back a copy reads: D, or a whole window for D = 0 (so D - 1 modulo 16384, plus 1).
static_assert(PACKED_WINDOW_SIZE == 1u << 14);
constexpr uint32_t kBackMask = PACKED_WINDOW_SIZE - 1;
// How far back a literal's copy reads (and throws away), less the 0 to 31 its "low part" adds:
// far back, and not a multiple of 4096 bytes, whose addresses the processor may take for the
// stores just made at O.
constexpr uint32_t kLiteralBack = PACKED_WINDOW_SIZE - 2048;
// A distance entry's bits 16-31: minus the high part times 32, as a signed 16-bit number.
inline int32_t entry_minus_high(uint32_t e) {
    return static_cast<int32_t>(e) >> 16;
}

// A copy's distance: the high part through its table (and past it for longer codes) above
// `low`, as D - 1 modulo 16384.
inline bool table_distance(const uint32_t* table, const PackedTreeNode* nodes, BitBuffer& b,
                           uint32_t end_bits, uint32_t low, uint32_t* back_less_1) {
    const uint32_t e = table[b.buf & ((1u << PACKED_DISTANCE_TABLE_BITS) - 1)];
    b.consume(e);
    if (!(e & PACKED_ENTRY_LONG)) {
        *back_less_1 = (low - entry_minus_high(e) - 1) & kBackMask;
        return true;
    }
    uint32_t high = 0;
    if (!walk_symbol(nodes, b, end_bits, e >> 16, &high)) return false;
    *back_less_1 = (high * 32 + low - 1) & kBackMask;
    return true;
}

// 16 bytes moved as one value where the processor has such moves.
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

// The most bits of an item whose codes the common loop walks on in the register: a refill
// leaves 56, and the next look-up takes up to 11 of them.
constexpr uint32_t kMostWalkedBits = 56 - PACKED_ITEM_TABLE_BITS;

// The rest of a code longer than its table, from `node`, its bits at `n` on in `buf`; false when
// it would reach `kMostWalkedBits`.
inline bool walk_in_register(const PackedTreeNode* nodes, uint64_t buf, uint32_t node, uint32_t& n,
                             uint32_t& symbol) {
    while (nodes[node].child[0] != PACKED_NO_NODE) {
        if (n >= kMostWalkedBits) return false;
        node = nodes[node].child[(buf >> n) & 1];
        ++n;
    }
    symbol = nodes[node].symbol;
    return true;
}

// Literals and copies whose codes the tables resolve (or walk on in the bits at hand), until
// `limit`, the last refill the span allows or any other item, which is left (with its entry in
// `entry`) to the caller. A loop of its own, with its state in locals, so that its few values
// stay in registers and no store to the output makes the compiler load them again.
template <typename Extract>
[[gnu::always_inline]] inline uint8_t* common_items(const uint32_t* const items,
                                                    const PackedTreeNode* const nodes,
                                                    BitBuffer& bits, uint32_t& entry, uint8_t* dst,
                                                    uint8_t* const limit,
                                                    const uint8_t* const refill_limit) {
    if ((entry & (PACKED_ENTRY_RARE | PACKED_ENTRY_LONG)) == PACKED_ENTRY_RARE) return dst;
    const uint32_t* const distances = items + PACKED_LITERAL_DISTANCE_AT;
    const uint32_t last_bits = static_cast<uint32_t>(refill_limit - bits.block) * 8;
    const uint8_t* p = bits.p;
    uint64_t buf = bits.buf;
    uint32_t count = bits.count;
    uint32_t e = entry;
    // The refill keeps at least 56 bits ahead of the item; an item takes at most 26 of them and
    // the next item's look-up 11 more, and the 30 left hold all the next item's own bits. So
    // each item is looked up in bits already there, and the refill's load is off the chain
    // from one look-up to the next.
    auto refill = [&] {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        buf |= w << (count & 63);
        p += 7 - ((count >> 3) & 7);
        count |= 56;
    };
    for (;;) {
        // A run of items: each writes at least one byte and takes at most 26 bits, so a count
        // of items bounds both the output and the refills, and the loop has one limit.
        constexpr uint32_t kMostBits = 16 + PACKED_DISTANCE_TABLE_BITS;
        const uint32_t pos = static_cast<uint32_t>(p - bits.block) * 8 - (count & 63);
        if (dst >= limit || pos + 63 > last_bits) break;
        const uint32_t most_items = (last_bits - pos - 63) / kMostBits + 1;
        uint8_t* const run_limit =
            static_cast<size_t>(limit - dst) > most_items ? dst + most_items : limit;
        refill();
        while (dst < run_limit) {
            if (e & PACKED_ENTRY_RARE) [[unlikely]]
                break;
            // A literal or a copy, without a branch on which: a literal is taken as a copy of
            // one byte from far back, whose distance look-up takes no bits, and its own byte
            // then put over the first byte copied.
            // A literal's index is 0, as it takes no bits; a copy's moves on to the distance
            // table. A copy then stores the literal's byte far ahead, in room it writes again.
            // Which is known from the item's flag bit, before its entry: the table is chosen
            // off the chain from look-up to look-up (kept apart from the index by the empty
            // asm, as the compiler would otherwise add it to the index after the extraction).
            const size_t copy_at = (~buf & 1) << 9;
            static_assert(0x200 < PACKED_WINDOW_SLACK &&
                          PACKED_DISTANCE_TABLE_AT - PACKED_LITERAL_DISTANCE_AT == 2 * 0x200);
            const uint32_t* table = distances + copy_at * 2;
            asm("" : "+r"(table));
            const uint32_t d = table[Extract::bits(buf, e)];
            if (d & PACKED_ENTRY_RARE) [[unlikely]]
                break;
            const uint32_t field = std::rotr(e, 16);
            // A literal's "low part" is whatever bits follow it: its read lands a little
            // further back, and is thrown away all the same.
            const uint32_t low = static_cast<uint32_t>(buf >> (field & 63)) & 31;
            refill();
            buf >>= e & 63;
            count -= e;
            const uint32_t next = items[Extract::bits(buf, d)];
            buf >>= d & 63;
            count -= d;
            // Minus D: a whole window (D = 0) and overlapping copies take the careful way.
            const int64_t minus_d = entry_minus_high(d) - static_cast<int32_t>(low);
            const uint32_t length = e >> 24;
            e = next;
            if (minus_d <= -16) [[likely]] {
                const uint8_t* const from = dst + minus_d;
                // Each step reads only bytes written before it (D may be less than 32).
                Bytes16 w0, w1;
                std::memcpy(&w0, from, 16);
                std::memcpy(dst, &w0, 16);
                std::memcpy(&w1, from + 16, 16);
                std::memcpy(dst + 16, &w1, 16);
                dst[copy_at] = static_cast<uint8_t>(field);
                for (uint32_t i = 32; i < length; i += 16) [[unlikely]] {
                        std::memcpy(&w0, from + i, 16);
                        std::memcpy(dst + i, &w0, 16);
                    }
            } else {
                fast_copy(dst, length, ((-minus_d - 1) & kBackMask) + 1);
            }
            dst += length;
        }
        if (dst >= run_limit) continue;  // the run's count is spent, or the output's end
        if ((e & (PACKED_ENTRY_RARE | PACKED_ENTRY_LONG)) == PACKED_ENTRY_RARE) break;
        // A code longer than its table (the item's, or a copy's distance code): walked on from
        // the table's node in the register (a refill at the item's start is one the run's count
        // allows), then a new run, as this item may take more bits than the count assumes.
        refill();
        uint32_t n = e & 63;
        uint32_t symbol = 0;
        if (e & PACKED_ENTRY_RARE) {
            if (!walk_in_register(nodes, buf, e >> 16, n, symbol)) goto out;
        } else {
            n = (e >> 16) & 63;
            symbol = e >> 24;
        }
        if (!(e & (PACKED_ITEM_LENGTH | PACKED_ITEM_COPY))) {
            *dst++ = static_cast<uint8_t>(symbol);
        } else {
            if (symbol == 0 || symbol >= 254 || n + 5 + PACKED_DISTANCE_TABLE_BITS > 56) goto out;
            const uint32_t low = static_cast<uint32_t>(buf >> n) & 31;
            n += 5;
            const uint32_t d = distances[PACKED_DISTANCE_TABLE_AT - PACKED_LITERAL_DISTANCE_AT +
                                         ((buf >> n) & ((1u << PACKED_DISTANCE_TABLE_BITS) - 1))];
            n += d & 63;
            uint32_t back_less_1 = (low - entry_minus_high(d) - 1) & kBackMask;
            if (d & PACKED_ENTRY_LONG) {
                uint32_t high = 0;
                if (!walk_in_register(nodes, buf, d >> 16, n, high)) goto out;
                back_less_1 = (high * 32 + low - 1) & kBackMask;
            }
            if (n > kMostWalkedBits) goto out;
            fast_copy(dst, symbol, back_less_1 + 1);
            dst += symbol;
        }
        buf >>= n;
        count -= n;
        e = items[buf & ((1u << PACKED_ITEM_TABLE_BITS) - 1)];
    }
out:
    bits.p = p;
    bits.buf = buf;
    bits.count = count;
    entry = e;
    return dst;
}

// The bits of `x` that an entry's low 16 bits name: `c & 0xFF` on, `(c >> 8) & 0xFF` of them.
struct PlainExtract {
    static size_t bits(uint64_t x, uint32_t c) {
        return static_cast<size_t>((x >> (c & 63)) & ((uint64_t{1} << ((c >> 8) & 63)) - 1));
    }
};

[[gnu::noinline]] uint8_t* common_items_plain(const uint32_t* items, const PackedTreeNode* nodes,
                                              BitBuffer& bits, uint32_t& entry, uint8_t* dst,
                                              uint8_t* limit, const uint8_t* refill_limit) {
    return common_items<PlainExtract>(items, nodes, bits, entry, dst, limit, refill_limit);
}

#if defined(__x86_64__) && defined(__GNUC__)
// The extraction in one instruction, and shifts by a register without moving it: fewer
// instructions on the chain from look-up to look-up. Chosen once by what the processor has.
struct BmiExtract {
    static size_t bits(uint64_t x, uint32_t c) {
        uint64_t v;
        asm("bextr %2, %1, %0" : "=r"(v) : "r"(x), "r"(uint64_t{c}));
        return static_cast<size_t>(v);
    }
};

[[gnu::noinline, gnu::target("bmi,bmi2")]] uint8_t* common_items_bmi(
    const uint32_t* items, const PackedTreeNode* nodes, BitBuffer& bits, uint32_t& entry,
    uint8_t* dst, uint8_t* limit, const uint8_t* refill_limit) {
    return common_items<BmiExtract>(items, nodes, bits, entry, dst, limit, refill_limit);
}
#endif

// Whether the processor's extraction may be used: what the processor has, unless a test asks
// for the plain one.
bool processor_extract_allowed = true;

uint8_t* common_items_best(const uint32_t* items, const PackedTreeNode* nodes, BitBuffer& bits,
                           uint32_t& entry, uint8_t* dst, uint8_t* limit,
                           const uint8_t* refill_limit) {
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (bmi && processor_extract_allowed)
        return common_items_bmi(items, nodes, bits, entry, dst, limit, refill_limit);
#endif
    return common_items_plain(items, nodes, bits, entry, dst, limit, refill_limit);
}

// Items while the block surely holds them (64 bits hold any item whose codes the tables
// resolve). Stops with *stored set after the code of a stored run, which the caller finishes,
// and otherwise before an item that it leaves to the plain decoder. Each item is followed, as
// in the plain decoder, by the write of one piece once more than a piece is waiting.
int fast_items(PackedFileReader* r, PackedOutput* out, bool* stored) {
    const uint32_t* const items = r->fast_table.data();
    const uint32_t* const distances = items + PACKED_DISTANCE_TABLE_AT;
    const PackedTreeNode* const nodes = r->nodes.data();
    // The bits at hand: the read block, or for a memory image everything from the block on (its
    // blocks are contiguous there, and no refill before its end can fail).
    const uint32_t block_start = r->read_offset - r->block_bytes;
    const uint8_t* span = r->block;
    uint32_t span_bytes = r->block_bytes;
    if (r->memory) {
        span = r->memory + block_start;
        span_bytes = std::min(r->memory_size - block_start, kMemorySpan);
    }
    const uint32_t end_bits = span_bytes * 8;
    *stored = false;
    // Only bits inside the span may be counted, so the first look must be well inside it.
    if (r->bit_pos + 64 > end_bits) return PACKED_OK;
    BitBuffer b{span, nullptr, 0, 0};
    b.seek(r->bit_pos);
    // A refill at or before this byte keeps 64 bits of the span ahead of every counted bit.
    const uint8_t* const refill_limit = span + span_bytes - 8;
    constexpr uint32_t item_mask = (1u << PACKED_ITEM_TABLE_BITS) - 1;
    // The next item's entry, looked up as soon as its bits are known: no item takes the bits
    // below the table's width from a refill's 56, so they are there before the refill, and a
    // copy's mispredicted branch does not have to wait for the look-up again.
    uint32_t e = items[b.buf & item_mask];
    int rc = PACKED_OK;
    bool done = false;
    while (!done) {
        // Between stops nothing but items happens: O reaches no piece, no slide, no end.
        if (r->produced - r->written > PACKED_WRITE_PIECE) {
            rc = packed_write_waiting(r, out, PACKED_WRITE_PIECE);
            if (rc) break;
        }
        if (r->produced >= r->size) break;
        if (packed_window_room(r) == 0) packed_slide_window(r);
        decode_in_place(r, out);
        const uint64_t stop =
            std::min<uint64_t>({r->size, r->written + PACKED_WRITE_PIECE + 1, r->area_end});
        uint8_t* const start = packed_window_at(r, r->produced);
        uint8_t* const limit = start + (stop - r->produced);
        uint8_t* dst = start;
        // An item that starts before `limit` ends within the window's slack.
        while (dst < limit) {
            dst = common_items_best(items, nodes, b, e, dst, limit, refill_limit);
            if (dst >= limit) break;
            if (b.p > refill_limit) {
                done = true;
                break;
            }
            b.refill();
            if (e & PACKED_ENTRY_RARE) [[unlikely]] {
                // A long length, a stored run, a copy of nothing, or a code longer than the
                // common loop walks on (or left to it near the span's end).
                const BitBuffer item_start = b;
                b.consume(e);
                uint32_t length = (e >> 16) & 0xFF, back_less_1 = 0;
                if ((e & PACKED_ENTRY_LONG) && !walk_symbol(nodes, b, end_bits, e >> 16, &length)) {
                    b = item_start;
                    done = true;
                    break;
                }
                if (!(e & PACKED_ITEM_LENGTH)) {
                    *dst++ = static_cast<uint8_t>(length);
                    e = items[b.buf & item_mask];
                    continue;
                }
                if (length == 255) {
                    *stored = true;
                    done = true;
                    break;
                }
                if (length == 254) {
                    length = static_cast<uint32_t>(b.buf & 0x1FFF);
                    b.consume(13);
                }
                const uint32_t low = static_cast<uint32_t>(b.buf & 31);
                b.consume(5);
                if (!table_distance(distances, nodes, b, end_bits, low, &back_less_1)) {
                    b = item_start;
                    done = true;
                    break;
                }
                e = items[b.buf & item_mask];
                fast_copy(dst, length, back_less_1 + 1);
                dst += length;
                continue;
            }
            // A copy whose distance code is longer than its table (the common loop stops before
            // it near the span's end), or a literal or copy the loop's count left.
            if (!(e & PACKED_ITEM_COPY)) {
                b.consume(e);
                *dst++ = static_cast<uint8_t>(e >> 16);
                e = items[b.buf & item_mask];
                continue;
            }
            const BitBuffer item_start = b;
            const uint32_t low = static_cast<uint32_t>(b.buf >> ((e >> 16) & 63)) & 31;
            b.consume(e);
            uint32_t back_less_1 = 0;
            if (!table_distance(distances, nodes, b, end_bits, low, &back_less_1)) {
                b = item_start;
                done = true;
                break;
            }
            const uint32_t length = e >> 24;
            e = items[b.buf & item_mask];
            fast_copy(dst, length, back_less_1 + 1);
            dst += length;
        }
        r->produced += static_cast<uint64_t>(dst - start);
    }
    uint32_t pos = b.pos();
    if (pos <= r->block_bytes * 8) {
        r->bits_left -= pos - r->bit_pos;
        r->bit_pos = pos;
    } else {
        packed_seek_memory(r, uint64_t{block_start} * 8 + pos);
    }
    return rc;
}

// Fills `table` (1 << bits entries, indexed by the next bits of the stream, the first bit
// lowest) from `tree`, whose codes start after `prefix_bits` bits of value `prefix`. `entry`
// makes an entry from the bits taken, a leaf's symbol, or the node where a longer code goes on.
template <typename Entry, typename MakeEntry>
void fill_table(const PackedFileReader* r, int tree, int bits, uint32_t prefix, int prefix_bits,
                Entry* table, MakeEntry entry) {
    struct Step {
        uint16_t node;
        uint8_t depth;
        uint32_t code;
    };
    // Depth never exceeds the table's bits here, so the stack stays small.
    Step stack[2 * 16 + 2];
    int top = 0;
    stack[top++] = {r->roots[tree], static_cast<uint8_t>(prefix_bits), prefix};
    while (top > 0) {
        Step s = stack[--top];
        const PackedTreeNode& n = r->nodes[s.node];
        if (n.child[0] == PACKED_NO_NODE) {
            for (uint32_t i = s.code; i < (1u << bits); i += 1u << s.depth)
                table[i] = entry(s.depth, n.symbol, PACKED_NO_NODE, i);
        } else if (s.depth == bits) {
            table[s.code] = entry(s.depth, 0, s.node, s.code);
        } else {
            stack[top++] = {n.child[1], static_cast<uint8_t>(s.depth + 1),
                            s.code | (1u << s.depth)};
            stack[top++] = {n.child[0], static_cast<uint8_t>(s.depth + 1), s.code};
        }
    }
}

}  // namespace

void packed_fast_processor_extract(bool on) {
    processor_extract_allowed = on;
}

int packed_build_tables(PackedFileReader* r) {
    try {
        const size_t entries = PACKED_DISTANCE_TABLE_AT + (size_t{1} << PACKED_DISTANCE_TABLE_BITS);
        r->fast_table.assign(entries, (0u - kLiteralBack) << 16 | PACKED_ENTRY_NEXT);
    } catch (const std::bad_alloc&) {
        return PACKED_NO_MEMORY;
    }
    auto long_entry = [](uint32_t bits, uint16_t node) {
        return bits | PACKED_ENTRY_RARE | PACKED_ENTRY_LONG | (uint32_t{node} << 16);
    };
    // The flag bit comes first: 1 a literal of tree 1, 0 a symbol of tree 2.
    fill_table(r, 0, PACKED_ITEM_TABLE_BITS, 1, 1, r->fast_table.data(),
               [&](uint32_t bits, uint32_t symbol, uint16_t node, uint32_t) {
                   return node != PACKED_NO_NODE ? long_entry(bits, node)
                                                 : bits | (symbol << 16) | (1u << 24);
               });
    fill_table(r, 1, PACKED_ITEM_TABLE_BITS, 0, 1, r->fast_table.data(),
               [&](uint32_t bits, uint32_t symbol, uint16_t node, uint32_t) {
                   if (node != PACKED_NO_NODE) return long_entry(bits, node) | PACKED_ITEM_LENGTH;
                   // A copy of nothing is left to the caller, so that every common item writes.
                   if (symbol >= 254 || symbol == 0)
                       return bits | PACKED_ENTRY_RARE | PACKED_ITEM_LENGTH | (symbol << 16);
                   return (bits + 5) | PACKED_ITEM_COPY | (bits << 16) | (symbol << 24);
               });
    fill_table(
        r, 2, PACKED_DISTANCE_TABLE_BITS, 0, 0, r->fast_table.data() + PACKED_DISTANCE_TABLE_AT,
        [&](uint32_t bits, uint32_t symbol, uint16_t node, uint32_t) {
            return node != PACKED_NO_NODE ? long_entry(bits, node)
                                          : bits | PACKED_ENTRY_NEXT | (0u - symbol * 32) << 16;
        });
    return PACKED_OK;
}

int packed_expand_fast(PackedFileReader* r, PackedOutput* out) {
    if (r->fast_table.empty())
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
