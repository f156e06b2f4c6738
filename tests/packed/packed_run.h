#pragma once
// Runs a packed file held in memory through the reader's steps with one decoder, and checks
// that the plain and the fast decoder agree on everything they can be asked.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "packed/internal/packed_internal.h"
#include "packed/packed_file_reader.h"

namespace packed_test {

struct Decoded {
    int rc = PACKED_OK;
    bool right_version = false;
    std::string name;
    std::string out;
    uint64_t bits = 0;
};

inline Decoded run_decoder(const std::string& file, PackedDecoder decoder,
                           size_t capacity = size_t{1} << 22, bool in_place = true) {
    auto r = std::make_unique<PackedFileReader>();
    r->decoder = decoder;
    packed_open_memory(r.get(), reinterpret_cast<const uint8_t*>(file.data()), file.size());
    Decoded run;
    std::string buffer(capacity, '\0');
    PackedOutput out;
    out.memory = reinterpret_cast<uint8_t*>(buffer.data());
    out.capacity = capacity;
    out.in_place = in_place;
    run.rc = packed_check_magic(r.get());
    if (run.rc == PACKED_OK) run.rc = packed_read_name(r.get());
    if (run.rc == PACKED_OK) run.rc = packed_read_version(r.get(), &run.right_version);
    if (run.rc == PACKED_OK) run.rc = packed_read_size(r.get());
    if (run.rc == PACKED_OK) run.rc = packed_read_trees(r.get());
    if (run.rc == PACKED_OK) run.rc = packed_expand_to(r.get(), &out);
    run.name = r->name;
    run.out.assign(buffer.data(), out.length);
    run.bits = packed_bits_consumed(r.get());
    packed_close(r.get());
    return run;
}

// Both decoders (the fast one into the output's buffer and through the window, as for a file);
// a test failure unless they agree on result, output and bits consumed.
inline Decoded run_both(const std::string& file, size_t capacity = size_t{1} << 22) {
    Decoded plain = run_decoder(file, PackedDecoder::plain, capacity);
    for (bool processor : {true, false}) {
        packed_fast_processor_extract(processor);
        for (bool in_place : {true, false}) {
            SCOPED_TRACE(in_place ? "fast, in place" : "fast, through the window");
            SCOPED_TRACE(processor ? "processor's extraction" : "plain extraction");
            Decoded fast = run_decoder(file, PackedDecoder::fast, capacity, in_place);
            EXPECT_EQ(plain.rc, fast.rc);
            EXPECT_EQ(plain.bits, fast.bits);
            EXPECT_EQ(plain.out.size(), fast.out.size());
            EXPECT_TRUE(plain.out == fast.out) << "outputs differ";
        }
    }
    packed_fast_processor_extract(true);
    return plain;
}

}  // namespace packed_test
