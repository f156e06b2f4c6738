// The expander alone, from memory to memory, beside zlib's inflate on the same content.
//
// Data from PACKED_BENCH_DIR (bench/packed.sh makes it): SLICE4M.BI_ (packed by kvkit) and
// SLICE4M.BIN.gz (gzip -9). A hostile file whose every code is longer than the fast tables is
// built here. Counters: bytes_per_second counts output; packed_per_second counts packed input.

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <zlib.h>
#ifdef KV_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "packed/packed_file_reader.h"
#include "tests/packed/packed_builder.h"

namespace {

// A file that cannot be opened gives an empty string, not an error. The benchmarks test for that
// and skip with a message.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string data_dir() {
    const char* d = std::getenv("PACKED_BENCH_DIR");
    return d ? d : "build/bench-data/packed";
}

// Read once, on first use, and kept, so that disk time stays out of the timed loops.
const std::string& packed_slice() {
    static const std::string s = read_file(data_dir() + "/SLICE4M.BI_");
    return s;
}

const std::string& gzip_slice() {
    static const std::string s = read_file(data_dir() + "/SLICE4M.BIN.gz");
    return s;
}

// Every literal, length and distance code is longer than its table: 13 zero bits lead to a full
// byte-wide subtree (the short codes beside the chain are never used).
std::string hostile_file() {
    using namespace packed_test;
    // The chain gives the codes 1, 01, 001 and so on; after `chain` zeros come the eight bits of
    // s, highest first. With chain 13 these codes have 13 + 8 = 21 bits: s = 5 is thirteen zeros,
    // then 00000101. The chain leaves close the other branches, so every bit string leads to a
    // leaf.
    auto deep = [](int chain, int spare) {
        Tree t;
        for (int i = 0; i < chain; ++i) t.leaves.push_back({std::string(i, '0') + "1", spare});
        for (int s = 0; s < 256; ++s) {
            std::string code(chain, '0');
            for (int b = 7; b >= 0; --b) code += ((s >> b) & 1) ? '1' : '0';
            t.leaves.push_back({code, s});
        }
        return t;
    };
    // In the order PackedBuilder takes them below: literals, lengths, distances.
    Tree trees[3] = {deep(13, 0), deep(12, 1), deep(11, 0)};
    std::string codes[3][256];
    for (int t = 0; t < 3; ++t)
        for (int s = 0; s < 256; ++s) codes[t][s] = trees[t].code_of(s);
    // A fixed seed gives the same file on each run, so that results can be compared.
    std::mt19937 rng(5);
    BitWriter items;
    uint32_t produced = 0;
    while (items.bytes().size() < (4u << 20)) {
        // The first 64 items are literals, so a copy has earlier output to point to and the
        // modulus below cannot be zero.
        if (rng() % 2 || produced < 64) {
            items.bit(1);
            items.code(codes[0][rng() % 256]);
            ++produced;
        } else {
            // Length is 3 to 20. Distance is 1 to produced - 1, at most 8191, so it stays inside
            // the output so far and distance >> 5 is at most 255, the last index of the code
            // table. Distance 1000 is sent as the low bits 8 and the code for 31 (31 * 32 + 8).
            uint32_t length = 3 + rng() % 18,
                     distance = 1 + rng() % std::min<uint32_t>(produced - 1, 8191);
            items.bit(0);
            items.code(codes[1][length]);
            items.field(distance & 31, 5);
            items.code(codes[2][distance >> 5]);
            produced += length;
        }
    }
    Header h;
    // The header must name the exact output size, which is known only after the items are made;
    // hence their separate writer.
    h.size = produced;
    PackedBuilder b(h, trees[0], trees[1], trees[2]);
    b.trees();
    // The items were written apart; join them bit by bit.
    const std::string& bits = items.bytes();
    // Bit i is in byte i >> 3 at position i & 7, lowest first: bit 13 is bit 5 of byte 1. Whole
    // bytes cannot simply be appended, as the trees need not end on a byte boundary.
    for (uint64_t i = 0; i < items.bit_count(); ++i) b.w.bit((bits[i >> 3] >> (i & 7)) & 1);
    return b.bytes();
}

void expand(benchmark::State& state, const std::string& file, PackedDecoder decoder) {
    if (file.empty()) {
        state.SkipWithError("no data: run bench/packed.sh");
        return;
    }
    auto r = std::make_unique<PackedFileReader>();
    r->decoder = decoder;
    // Filled before the timing starts, so the loop does not pay for the first touch of 64 MiB. It
    // is also the largest output that fits.
    std::string out(64u << 20, '\0');
    size_t produced = 0;
    for (auto _ : state) {
        packed_open_memory(r.get(), reinterpret_cast<const uint8_t*>(file.data()), file.size());
        PackedOutput o;
        o.memory = reinterpret_cast<uint8_t*>(out.data());
        o.capacity = out.size();
        bool right = false;
        // The header parts are read in file order, and the first non-zero rc skips the remaining
        // steps. Opening and header reading are part of the measured time.
        int rc = packed_check_magic(r.get());
        if (!rc) rc = packed_read_name(r.get());
        if (!rc) rc = packed_read_version(r.get(), &right);
        if (!rc) rc = packed_read_size(r.get());
        if (!rc) rc = packed_read_trees(r.get());
        if (!rc) rc = packed_expand_to(r.get(), &o);
        if (rc) {
            state.SkipWithError("expansion failed");
            return;
        }
        // Kept outside the loop because o ends with each pass; the rates below need the output
        // size.
        produced = o.length;
        benchmark::DoNotOptimize(out.data());
        packed_close(r.get());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
    // kIsRate divides the total by the elapsed time, which gives packed bytes read per second.
    state.counters["packed_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * file.size()), benchmark::Counter::kIsRate);
}

void BM_expand_fast(benchmark::State& state) {
    expand(state, packed_slice(), PackedDecoder::fast);
}
void BM_expand_plain(benchmark::State& state) {
    expand(state, packed_slice(), PackedDecoder::plain);
}
void BM_expand_fast_hostile(benchmark::State& state) {
    // Static, because the library may call this function several times while it looks for an
    // iteration count; the file is built once.
    static const std::string file = hostile_file();
    expand(state, file, PackedDecoder::fast);
}

// zlib from the system library, opened at run time so that no build file needs to change.
void BM_zlib_inflate(benchmark::State& state) {
    const std::string& gz = gzip_slice();
    void* z = dlopen("libz.so.1", RTLD_NOW);
    if (gz.empty() || !z) {
        state.SkipWithError("no gzip data or no libz.so.1");
        return;
    }
    // decltype takes the function types from zlib.h without calling the functions, so nothing has
    // to be linked. inflateInit2 is a macro; the library exports inflateInit2_.
    auto init = reinterpret_cast<decltype(&inflateInit2_)>(dlsym(z, "inflateInit2_"));
    auto run = reinterpret_cast<decltype(&inflate)>(dlsym(z, "inflate"));
    auto end = reinterpret_cast<decltype(&inflateEnd)>(dlsym(z, "inflateEnd"));
    std::string out(64u << 20, '\0');
    size_t produced = 0;
    for (auto _ : state) {
        z_stream s{};
        // 16 added to the window bits makes zlib expect a gzip wrapper. The version and the
        // structure size let the library check that it matches the header.
        init(&s, 16 + MAX_WBITS, ZLIB_VERSION, static_cast<int>(sizeof s));
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
        s.avail_in = static_cast<uInt>(gz.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = static_cast<uInt>(out.size());
        // One call must finish the stream, so input and output are given whole; output beyond 64
        // MiB ends here as a failure.
        if (run(&s, Z_FINISH) != Z_STREAM_END) {
            state.SkipWithError("inflate failed");
            end(&s);
            return;
        }
        produced = s.total_out;
        end(&s);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
    state.counters["packed_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * gz.size()), benchmark::Counter::kIsRate);
}

#ifdef KV_HAVE_LIBDEFLATE
// libdeflate's gzip decompressor on the same content (checksum included, as it always is).
void BM_libdeflate(benchmark::State& state) {
    const std::string& gz = gzip_slice();
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    if (gz.empty() || !d) {
        state.SkipWithError("no gzip data or no decompressor");
        return;
    }
    std::string out(64u << 20, '\0');
    size_t produced = 0;
    for (auto _ : state) {
        // With a place for the actual size, output shorter than the buffer is accepted.
        if (libdeflate_gzip_decompress(d, gz.data(), gz.size(), out.data(), out.size(),
                                       &produced) != LIBDEFLATE_SUCCESS) {
            state.SkipWithError("libdeflate failed");
            // Leaves the loop instead of returning, so the decompressor is still freed.
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    libdeflate_free_decompressor(d);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * produced));
    state.counters["packed_per_second"] = benchmark::Counter(
        static_cast<double>(state.iterations() * gz.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_libdeflate)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK(BM_expand_fast)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_zlib_inflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_expand_plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_expand_fast_hostile)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
