// The reader's steps, the bit stream and the code trees.

#include "packed/packed_file_reader.h"

#include <cstring>
#include <new>

#include "packed/internal/packed_internal.h"
#include "platform/dos/dos_file.h"

namespace {

// Spelled out character by character so that the array has no closing NUL and sizeof is exactly
// the 12 bytes compared.
const char kMagic[12] = {'P', 'a', 'c', 'k', 'e', 'd', ' ', 'F', 'i', 'l', 'e', ' '};

constexpr uint32_t kUnknownPosition = 0xFFFFFFFFu;

// The bit stream, the trees and the decoders report their PackedResult as plain int.
PackedResult packed_result(int rc) {
    return static_cast<PackedResult>(rc);
}

// Reads at a file offset from the packed file or its memory image.
int read_at(PackedFileReader* r, uint32_t offset, uint8_t* buffer, size_t count, size_t* done) {
    *done = 0;
    if (r->memory) {
        // Reading at or past the end succeeds with no bytes; packed_refill turns that into
        // PACKED_READ_FAILURE.
        if (offset >= r->memory_size) return 0;
        size_t n = r->memory_size - offset;
        if (n > count) n = count;
        std::memcpy(buffer, r->memory + offset, n);
        *done = n;
        return 0;
    }
    if (r->file < 0) return 1;
    // Blocks are read front to back, so the handle is mostly where the next read starts already.
    if (r->file_position != offset) {
        uint32_t at = 0;
        // Forgotten before the seek is tried, so that after a failed seek the next read seeks
        // again.
        r->file_position = kUnknownPosition;
        if (dos_seek(r->file, offset, DOS_SEEK_SET, &at) != 0 || at != offset) return 1;
        r->file_position = offset;
    }
    if (dos_read(r->file, buffer, count, done) != 0) {
        r->file_position = kUnknownPosition;
        return 1;
    }
    r->file_position += static_cast<uint32_t>(*done);
    return 0;
}

// A tree in preorder: one bit, 1 = leaf followed by its 8-bit symbol, 0 = inner node followed
// by its 0-branch and then its 1-branch subtree. Depth is at most 259, so recursion is bounded.
int read_tree(PackedFileReader* r, int depth, uint32_t* count, uint16_t* index) {
    if (depth >= PACKED_MAX_DEPTH) return PACKED_INVALID_TREE;
    // The count starts at zero for each tree, so the limit of 8192 nodes holds per tree, not for
    // the three together.
    if (*count >= PACKED_MAX_TREE_NODES) return PACKED_NO_MEMORY;
    try {
        r->nodes.push_back(PackedTreeNode{{PACKED_NO_NODE, PACKED_NO_NODE}, 0});
    } catch (const std::bad_alloc&) {
        return PACKED_NO_MEMORY;
    }
    ++*count;
    // Kept as a number and not as a reference, because the recursive calls push nodes and may move
    // the vector's storage.
    uint16_t self = static_cast<uint16_t>(r->nodes.size() - 1);
    *index = self;
    uint32_t bit = 0;
    if (int rc = packed_next_bit(r, &bit)) return rc;
    if (bit) {
        uint32_t symbol = 0;
        if (int rc = packed_read_field(r, 8, &symbol)) return rc;
        // Both children stay PACKED_NO_NODE, which is how decode_symbol knows a leaf.
        r->nodes[self].symbol = static_cast<uint16_t>(symbol);
        return PACKED_OK;
    }
    for (int branch = 0; branch < 2; ++branch) {
        uint16_t child = PACKED_NO_NODE;
        if (int rc = read_tree(r, depth + 1, count, &child)) return rc;
        r->nodes[self].child[branch] = child;
    }
    return PACKED_OK;
}

void free_trees(PackedFileReader* r) {
    std::vector<PackedTreeNode>().swap(r->nodes);
    std::vector<uint32_t>().swap(r->fast_table);
    for (auto& root : r->roots) root = PACKED_NO_NODE;
}

}  // namespace

void packed_reset(PackedFileReader* r) {
    PackedDecoder decoder = r->decoder;
    free_trees(r);
    r->file = -1;
    r->memory = nullptr;
    r->memory_size = 0;
    r->file_date = r->file_time = 0;
    r->file_position = 0;
    std::memset(r->block, 0, sizeof r->block);
    r->block_bytes = r->read_offset = r->bit_pos = r->bits_left = 0;
    r->last_block = false;
    std::memset(r->header, 0, sizeof r->header);
    std::memset(r->name, 0, sizeof r->name);
    r->size = 0;
    r->produced = r->written = 0;
    // Only the bytes before the start are ever read before they are written.
    std::memset(r->window, 0, PACKED_WINDOW_SIZE);
    r->area = r->window;
    // Wraps modulo 2 to the 64, so output byte 0 stands at area[16384], right after the zeros that
    // serve as history before the start.
    r->area_origin = 0 - uint64_t{PACKED_WINDOW_SIZE};
    r->area_end = PACKED_WINDOW_ROOM;
    r->decoder = decoder;
}

PackedResult packed_open(PackedFileReader* r, const char* path) {
    packed_reset(r);
    int handle = -1;
    if (!path || dos_open(path, DOS_READ, &handle) != 0) return PACKED_OPEN_FAILURE;
    r->file = handle;
    if (dos_get_file_time(handle, &r->file_date, &r->file_time) != 0)
        r->file_date = r->file_time = 0;
    return PACKED_OK;
}

void packed_open_memory(PackedFileReader* r, const uint8_t* data, size_t size) {
    packed_reset(r);
    static const uint8_t empty = 0;
    r->memory = data ? data : &empty;
    // A packed file's offsets are 32-bit; anything beyond cannot be reached.
    r->memory_size = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size);
}

PackedResult packed_check_magic(PackedFileReader* r) {
    size_t got = 0;
    // Leaves read_offset and the bit counts alone, so packed_read_name meets these same bytes
    // again from bit 0.
    if (read_at(r, 0, r->header, sizeof r->header, &got) != 0 || got < sizeof r->header)
        return PACKED_HEADER_FAILURE;
    if (std::memcmp(r->header, kMagic, sizeof kMagic) != 0) return PACKED_NOT_PACKED;
    return PACKED_OK;
}

void packed_header_name(const PackedFileReader* r, char* name) {
    int n = 0;
    while (n < 12 && r->header[12 + n] != 0) {
        name[n] = static_cast<char>(r->header[12 + n]);
        ++n;
    }
    name[n] = 0;
}

PackedResult packed_read_name(PackedFileReader* r) {
    // Magic (12), name (12) and one unused byte: taking all 25 leaves the stream at bit 200, where
    // the version starts.
    uint8_t bytes[25];
    for (uint8_t& b : bytes) {
        uint32_t v = 0;
        if (int rc = packed_read_field(r, 8, &v)) return packed_result(rc);
        b = static_cast<uint8_t>(v);
    }
    int n = 0;
    while (n < 12 && bytes[12 + n] != 0) {
        r->name[n] = static_cast<char>(bytes[12 + n]);
        ++n;
    }
    r->name[n] = 0;
    return PACKED_OK;
}

PackedResult packed_read_version(PackedFileReader* r, bool* right) {
    uint32_t major = 0, minor = 0;
    if (int rc = packed_read_field(r, 8, &major)) return packed_result(rc);
    if (int rc = packed_read_field(r, 8, &minor)) return packed_result(rc);
    // A wrong version still returns PACKED_OK; the caller has to look at *right to refuse it.
    if (right) *right = major == 1 && minor == 10;
    return PACKED_OK;
}

PackedResult packed_read_size(PackedFileReader* r) {
    uint32_t low = 0, high = 0;
    if (int rc = packed_read_field(r, 16, &low)) return packed_result(rc);
    if (int rc = packed_read_field(r, 16, &high)) return packed_result(rc);
    // The low word comes first: 2345h and then 0001h give 12345h, or 74565 bytes.
    r->size = low | (high << 16);
    return PACKED_OK;
}

PackedResult packed_read_trees(PackedFileReader* r) {
    // Node numbers start at 0 again, so a repeated call does not push them towards the 16-bit
    // limit.
    free_trees(r);
    for (int t = 0; t < 3; ++t) {
        uint32_t count = 0;
        if (int rc = read_tree(r, 0, &count, &r->roots[t])) return packed_result(rc);
    }
    // The decoder must be chosen before this step: switched to fast afterwards, it would find
    // fast_table empty.
    if (r->decoder == PackedDecoder::fast) return packed_result(packed_build_tables(r));
    return PACKED_OK;
}

PackedResult packed_expand_to(PackedFileReader* r, PackedOutput* output) {
    // A root stays PACKED_NO_NODE until its tree is begun, so a call made before packed_read_trees
    // ends here instead of indexing nodes with that number.
    for (uint16_t root : r->roots)
        if (root == PACKED_NO_NODE) return PACKED_INVALID_TREE;
    if (r->decoder == PackedDecoder::fast) return packed_result(packed_expand_fast(r, output));
    return packed_result(packed_expand_plain(r, output));
}

PackedResult packed_finish(PackedFileReader* r, int output_handle) {
    PackedResult rc = PACKED_OK;
    if (output_handle >= 0) {
        // The date needs the handle still open, so it is set before the close; a memory image has
        // no date to pass on. A failure here still lets the close go ahead.
        if (r->file >= 0 && dos_set_file_time(output_handle, r->file_date, r->file_time) != 0)
            rc = PACKED_WRITE_FAILURE;
        if (dos_close(output_handle) != 0) rc = PACKED_WRITE_FAILURE;
    }
    packed_close(r);
    return rc;
}

void packed_close(PackedFileReader* r) {
    if (r->file >= 0) (void)dos_close(r->file);
    r->file = -1;
    free_trees(r);
}

uint64_t packed_bits_consumed(const PackedFileReader* r) {
    // read_offset is already past the loaded block, so block_bytes is taken off to get its start.
    // With the second full block loaded and bit_pos 10: (8192 - 4096) * 8 + 10 = 32778.
    return (static_cast<uint64_t>(r->read_offset) - r->block_bytes) * 8 + r->bit_pos;
}

// The bit stream ------------------------------------------------------------------------------

int packed_refill(PackedFileReader* r) {
    if (r->last_block) return PACKED_READ_PAST_END;
    size_t got = 0;
    if (read_at(r, r->read_offset, r->block, PACKED_BLOCK_SIZE, &got) != 0 || got == 0)
        return PACKED_READ_FAILURE;
    // A file of exactly 4096 bytes does not set this; the refill after it reads nothing and gives
    // PACKED_READ_FAILURE, not PACKED_READ_PAST_END.
    if (got < PACKED_BLOCK_SIZE) r->last_block = true;
    // Bytes past the valid ones are never consumed; zero them so nothing stale is looked at.
    std::memset(r->block + got, 0, sizeof r->block - got);
    r->block_bytes = static_cast<uint32_t>(got);
    r->bit_pos = 0;
    r->bits_left = static_cast<uint32_t>(got) * 8;
    r->read_offset += static_cast<uint32_t>(got);
    return PACKED_OK;
}

void packed_seek_memory(PackedFileReader* r, uint64_t bits) {
    const uint32_t block_bits = PACKED_BLOCK_SIZE * 8;
    // Makes `bits` the number of bits consumed; it must be at least 1 and lie within the image.
    // The - 1 keeps a block boundary at the end of the earlier block, as reading bit by bit leaves
    // it: 32768 gives offset 0, bit_pos 32768 and no bits left, while 40000 gives offset 4096 and
    // bit_pos 7232.
    r->read_offset = static_cast<uint32_t>((bits - 1) / block_bits * PACKED_BLOCK_SIZE);
    r->last_block = false;
    packed_refill(r);
    r->bit_pos = static_cast<uint32_t>(bits - (bits - 1) / block_bits * block_bits);
    r->bits_left -= r->bit_pos;
}

int packed_next_bit(PackedFileReader* r, uint32_t* bit) {
    if (r->bits_left == 0)
        if (int rc = packed_refill(r)) return rc;
    *bit = (r->block[r->bit_pos >> 3] >> (r->bit_pos & 7)) & 1u;
    ++r->bit_pos;
    --r->bits_left;
    return PACKED_OK;
}

int packed_read_field(PackedFileReader* r, int bits, uint32_t* value) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
        uint32_t bit = 0;
        if (int rc = packed_next_bit(r, &bit)) return rc;
        // The first bit read is the lowest: 1, 0, 1 give 5.
        v |= bit << i;
    }
    *value = v;
    return PACKED_OK;
}

void packed_align(PackedFileReader* r) {
    // From bit_pos 13 this skips 3 bits to 16; at 16 the outer mask turns 8 into 0, so an aligned
    // stream stays put. Blocks hold whole bytes, so bits_left covers the skip.
    uint32_t skip = (8 - (r->bit_pos & 7)) & 7;
    r->bit_pos += skip;
    r->bits_left -= skip;
}

// Output ----------------------------------------------------------------------------------------

int packed_write_waiting(PackedFileReader* r, PackedOutput* out, uint32_t count) {
    const uint8_t* from = packed_window_at(r, r->written);
    size_t done = 0;
    if (out->handle >= 0) {
        if (dos_write(out->handle, from, count, &done) != 0) done = 0;
    } else {
        size_t room = out->capacity > out->length ? out->capacity - out->length : 0;
        // A full buffer takes what fits and then fails: with capacity 100, length 90 and count 20,
        // ten bytes are stored, length becomes 100 and `written` does not move.
        done = count < room ? count : room;
        // Output decoded in place is where it belongs already.
        if (out->memory && done && out->memory + out->length != from)
            std::memcpy(out->memory + out->length, from, done);
        out->length += done;
    }
    if (done != count) return PACKED_WRITE_FAILURE;
    r->written += count;
    return PACKED_OK;
}

void packed_slide_window(PackedFileReader* r) {
    // The copy must come before area_origin changes, since the source is found through the old
    // origin. Only the last 16384 bytes survive, so no more than that may be waiting to be
    // written. With 65536 produced, byte 49152 moves to window[0] and area_end becomes 131072.
    std::memmove(r->window, packed_window_at(r, r->produced - PACKED_WINDOW_SIZE),
                 PACKED_WINDOW_SIZE);
    r->area = r->window;
    r->area_origin = r->produced - PACKED_WINDOW_SIZE;
    r->area_end = r->produced + PACKED_WINDOW_ROOM;
}

int packed_after_item(PackedFileReader* r, PackedOutput* out) {
    // One piece is enough to get back to 8192 waiting or fewer: a copy adds at most 8191, so 8192
    // + 8191 = 16383 waiting drops to 8191. Exactly 8192 waiting stays for the next item.
    if (r->produced - r->written > PACKED_WRITE_PIECE)
        return packed_write_waiting(r, out, PACKED_WRITE_PIECE);
    return PACKED_OK;
}

const char* packed_failure_message(int result) {
    switch (result) {
        case PACKED_INVALID_TREE:
            return "\r\nInvalid Shannon - Fano Tree\r\n";
        case PACKED_NO_MEMORY:
            return "\r\nUnable to allocate memory for data trees\r\n";
        case PACKED_READ_PAST_END:
            return "\r\nRead Past end of Read Buffer\r\n";
        case PACKED_READ_FAILURE:
            return "\r\nError Reading Source File\r\n";
        case PACKED_WRITE_FAILURE:
            return "\r\nError Writing Target File\r\n";
        // Success and the open, header, version, create and name failures all end here, so the
        // caller needs its own text for those.
        default:
            return "";
    }
}
