// The reader's steps over any bytes, with both decoders: neither may crash, hang or touch memory
// outside its buffers, and they must agree on the result, the output and the bits consumed.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "packed/packed_file_reader.h"

namespace {

constexpr size_t kOutputLimit = size_t{1} << 20;

struct Result {
    int rc;
    uint64_t bits;
    size_t length;
};

Result run(const uint8_t* data, size_t size, PackedDecoder decoder, uint8_t* buffer) {
    static std::unique_ptr<PackedFileReader> reader(new PackedFileReader);
    PackedFileReader* r = reader.get();
    r->decoder = decoder;
    packed_open_memory(r, data, size);
    PackedOutput out;
    out.memory = buffer;
    out.capacity = kOutputLimit;
    bool right = false;
    int rc = packed_check_magic(r);
    if (rc == PACKED_OK) rc = packed_read_name(r);
    if (rc == PACKED_OK) rc = packed_read_version(r, &right);
    if (rc == PACKED_OK) rc = packed_read_size(r);
    if (rc == PACKED_OK) rc = packed_read_trees(r);
    if (rc == PACKED_OK) rc = packed_expand_to(r, &out);
    Result res{rc, packed_bits_consumed(r), out.length};
    packed_close(r);
    return res;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static uint8_t* plain_out = static_cast<uint8_t*>(std::malloc(kOutputLimit));
    static uint8_t* fast_out = static_cast<uint8_t*>(std::malloc(kOutputLimit));
    // The magic is given so that the fuzzer spends its time on the trees and the items.
    static uint8_t* file = static_cast<uint8_t*>(std::malloc(1 << 20));
    if (size + 12 > (1 << 20)) return 0;
    std::memcpy(file, "Packed File ", 12);
    std::memcpy(file + 12, data, size);
    Result plain = run(file, size + 12, PackedDecoder::plain, plain_out);
    Result fast = run(file, size + 12, PackedDecoder::fast, fast_out);
    if (plain.rc != fast.rc || plain.bits != fast.bits || plain.length != fast.length ||
        std::memcmp(plain_out, fast_out, plain.length) != 0)
        std::abort();
    return 0;
}
