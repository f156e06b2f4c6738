#pragma once
// The packed-file expander: one file compressed with the kit's Shannon-Fano coder.
//
// A packed file is read as one stream of bits from offset 0 (bit 0 of each byte first):
//   "Packed File " | stored name (12, NUL-padded) | unused | version 1, 10 | size (32, LE)
//   | code tree 1 (literals) | tree 2 (lengths; 254: 13-bit length; 255: stored run)
//   | tree 3 (distance high part) | items until the size is reached.
// The steps below are driven one by one by kvunpack; expand_packed_file() runs them all.
// Each step returns PACKED_OK or one of the failures of PackedResult.

#include <cstddef>
#include <cstdint>
#include <vector>

enum PackedResult : int {
    PACKED_OK = 0,
    PACKED_OPEN_FAILURE,    // the packed file cannot be opened
    PACKED_HEADER_FAILURE,  // fewer than 24 bytes at the start
    PACKED_NOT_PACKED,      // the first 12 bytes are not the magic
    PACKED_WRONG_VERSION,   // a version other than 1.10
    PACKED_INVALID_TREE,    // a tree node at depth 260 or more
    PACKED_NO_MEMORY,       // a tree node cannot be allocated (or the tree is beyond all reason)
    PACKED_READ_PAST_END,   // bits needed after the short last block
    PACKED_READ_FAILURE,    // a read error, or nothing left to read at a block boundary
    PACKED_WRITE_FAILURE,   // a write error, or fewer bytes written than asked
    PACKED_CREATE_FAILURE,  // the output cannot be created
    PACKED_UNSAFE_NAME,     // the stored name would lead the output elsewhere (see packed_name.h)
};

constexpr uint32_t PACKED_BLOCK_SIZE = 4096;
constexpr uint32_t PACKED_WINDOW_SIZE = 16384;
// The window is kept as a straight run of bytes: the 16384 before O (zeros before the file's
// start) and room after it, so that copies never wrap; when the room runs low the last 16384
// bytes slide back to the front.
constexpr uint32_t PACKED_WINDOW_ROOM = 65536;
constexpr uint32_t PACKED_WINDOW_SLACK = 8192 + 64;  // the longest copy, and whole-word overrun
constexpr uint32_t PACKED_WINDOW_BYTES =
    PACKED_WINDOW_SIZE + PACKED_WINDOW_ROOM + PACKED_WINDOW_SLACK;
constexpr uint32_t PACKED_WRITE_PIECE = 8192;
constexpr int PACKED_MAX_DEPTH = 260;  // a node this deep makes the tree invalid
// Real trees have at most 511 nodes; a hostile file could ask for millions.
constexpr uint32_t PACKED_MAX_TREE_NODES = 8192;
// Node numbers of the three trees fit in 16 bits, as a decoder's table entry holds them.
static_assert(3 * PACKED_MAX_TREE_NODES <= 0x10000);
constexpr uint16_t PACKED_NO_NODE = 0xFFFF;
constexpr int PACKED_NAME_SIZE = 13;  // 12 characters and the NUL

enum class PackedDecoder : uint8_t {
    plain,  // bit by bit through the tree: the reference, written to be read
    fast,   // lookup tables, the same bits consumed at the same points
};

struct PackedTreeNode {
    uint16_t child[2];  // PACKED_NO_NODE in a leaf
    uint16_t symbol;
};

// Where the output goes: a DOS handle, or memory (tests, benchmarks, fuzzing). A memory output
// takes at most `capacity` bytes; with no buffer it only counts them. The fast decoder decodes
// straight into a memory output's buffer (its history is the output already there) unless
// `in_place` is false; bytes past `length` may then hold output not yet counted as written.
struct PackedOutput {
    int handle = -1;
    uint8_t* memory = nullptr;
    size_t capacity = 0;
    size_t length = 0;
    bool in_place = true;
};

struct PackedFileReader {
    PackedDecoder decoder = PackedDecoder::fast;

    // Source: a DOS handle, or a memory image.
    int file = -1;
    const uint8_t* memory = nullptr;
    uint32_t memory_size = 0;
    uint16_t file_date = 0;
    uint16_t file_time = 0;
    uint32_t file_position = 0;  // where the handle stands, so that a seek is made only when needed

    // The read block (8 spare bytes so the fast decoder may look at whole words).
    uint8_t block[PACKED_BLOCK_SIZE + 8] = {};
    uint32_t block_bytes = 0;
    uint32_t read_offset = 0;
    uint32_t bit_pos = 0;
    uint32_t bits_left = 0;
    bool last_block = false;

    uint8_t header[24] = {};
    char name[PACKED_NAME_SIZE] = {};

    // Counts are kept wider than the 32-bit size so that a hostile file cannot wrap them.
    uint32_t size = 0;      // N
    uint64_t produced = 0;  // O
    uint64_t written = 0;   // W

    // Byte p of the output stands at area[p - area_origin] (positions modulo 2 to the 64): in
    // the window, or in a memory output's own buffer; area_end is where its room ends, before
    // the slack.
    uint8_t window[PACKED_WINDOW_BYTES] = {};
    uint8_t* area = window;
    uint64_t area_origin = 0;
    uint64_t area_end = 0;
    std::vector<PackedTreeNode> nodes;
    uint16_t roots[3] = {PACKED_NO_NODE, PACKED_NO_NODE, PACKED_NO_NODE};
    // The fast decoder's item table, the distance table, and the entry a literal's distance
    // look-up goes to (no bits taken).
    std::vector<uint32_t> fast_table;
};

// Resets everything (counts, offsets, block, window, trees) but keeps the decoder choice.
void packed_reset(PackedFileReader* r);

// 1. open: the packed file read-only and binary, and a fresh state. PACKED_OPEN_FAILURE.
[[nodiscard]] PackedResult packed_open(PackedFileReader* r, const char* path);
// The same over a memory image, which must outlive the reader's use of it.
void packed_open_memory(PackedFileReader* r, const uint8_t* data, size_t size);
// 2. check_magic: the first 24 bytes read directly. PACKED_HEADER_FAILURE, PACKED_NOT_PACKED.
[[nodiscard]] PackedResult packed_check_magic(PackedFileReader* r);
// The name in bytes 12 to 23 of the header read by check_magic, up to the first NUL.
void packed_header_name(const PackedFileReader* r, char* name);
// 3. read_name: 25 bytes through the bit stream; the stored name into r->name.
[[nodiscard]] PackedResult packed_read_name(PackedFileReader* r);
// 4. read_version: both version bytes; *right tells whether they are 1 and 10.
[[nodiscard]] PackedResult packed_read_version(PackedFileReader* r, bool* right);
// 5. read_size: N.
[[nodiscard]] PackedResult packed_read_size(PackedFileReader* r);
// 6. read_trees: trees 1, 2 and 3.
[[nodiscard]] PackedResult packed_read_trees(PackedFileReader* r);
// 7. expand_to: decodes every item and writes the output from offset 0.
[[nodiscard]] PackedResult packed_expand_to(PackedFileReader* r, PackedOutput* output);
// 8. finish: the output (when one is given) gets the packed file's date and time; both files
// are closed and the trees freed. PACKED_OK, or PACKED_WRITE_FAILURE when the date cannot be
// set or the output cannot be closed.
[[nodiscard]] PackedResult packed_finish(PackedFileReader* r, int output_handle);
// Closes the packed file and frees the trees without touching any output (a failure's end).
void packed_close(PackedFileReader* r);

// Bits of the stream consumed so far (from offset 0).
uint64_t packed_bits_consumed(const PackedFileReader* r);

// The text kvunpack prints for a failure of the decoding steps ("" for others).
const char* packed_failure_message(int result);
