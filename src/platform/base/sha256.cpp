// SHA-256 as the hash standard gives it, on whole bytes.

#include "platform/base/sha256.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31, because a shift by 32 is undefined.
uint32_t rotr(uint32_t x, int n) {
    return (x >> n) | (x << (32 - n));
}

#if defined(__x86_64__)
// The processor's own SHA-256 rounds, where it has them: a receipt hashes every file the
// installation writes, and the plain rounds would cost about as much as the copy itself.
bool has_sha_rounds() {
    unsigned a, b, c, d;
    // compress_rounds also uses SSSE3 and SSE4.1 instructions, so the SHA bit alone is not enough.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return (b & (1u << 29)) != 0;
}

// The attribute lets this one function use the instructions while the rest is built for any
// x86-64. It may run only after has_sha_rounds has said yes.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_rounds(uint32_t* state,
                                                                 const unsigned char* p) {
    // Reverses the bytes in each 32-bit word, since SHA-256 reads its block big-endian.
    const __m128i mask = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i tmp =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0])), 0xB1);
    __m128i state1 =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4])), 0x1B);
    // The round instruction wants the state as ABEF and CDGH, while the struct holds ABCD and
    // EFGH. The shuffles at the end undo this.
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);
    const __m128i abef = state0, cdgh = state1;
    __m128i w[16];
    for (int j = 0; j < 4; ++j)
        w[j] =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j)), mask);
    // Each vector holds four schedule words, and twelve steps make words 16 to 63 from the first
    // 16. The alignr picks the words seven places back, which sha256msg1 leaves out.
    for (int j = 0; j < 12; ++j) {
        __m128i t = _mm_sha256msg1_epu32(w[j], w[j + 1]);
        t = _mm_add_epi32(t, _mm_alignr_epi8(w[j + 3], w[j + 2], 4));
        w[j + 4] = _mm_sha256msg2_epu32(t, w[j + 3]);
    }
    for (int j = 0; j < 16; ++j) {
        __m128i m =
            _mm_add_epi32(w[j], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&k[4 * j])));
        // Each instruction does two rounds, and the old ABEF then serves as the new CDGH, so the
        // two variables swap roles. The shuffle brings the upper two words of m down for the
        // second pair of rounds.
        state1 = _mm_sha256rnds2_epu32(state1, state0, m);
        state0 = _mm_sha256rnds2_epu32(state0, state1, _mm_shuffle_epi32(m, 0x0E));
    }
    state0 = _mm_add_epi32(state0, abef);
    state1 = _mm_add_epi32(state1, cdgh);
    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), state1);
}

// Until this has been set during start-up it reads as false, so a hash made earlier still works by
// the plain rounds.
const bool k_sha_rounds = has_sha_rounds();
#endif
// Both ways give the same digest, so the switch may change even between blocks.
bool g_processor_rounds = true;

void compress_plain(Sha256* s, const unsigned char* p);

void compress(Sha256* s, const unsigned char* p) {
#if defined(__x86_64__)
    if (k_sha_rounds && g_processor_rounds) {
        compress_rounds(s->state, p);
        return;
    }
#endif
    compress_plain(s, p);
}

void compress_plain(Sha256* s, const unsigned char* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 |
               uint32_t(p[4 * i + 2]) << 8 | uint32_t(p[4 * i + 3]);
    // The 16 words of the block are stretched to 64, one for each round.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = s->state[0], b = s->state[1], c = s->state[2], d = s->state[3];
    uint32_t e = s->state[4], f = s->state[5], g = s->state[6], h = s->state[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + k[i] + w[i];
        uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        // The moves run from h down to a, so that each letter is read before it is overwritten: e
        // needs the old d.
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The block's result is added to the state it started from, modulo 2^32.
    s->state[0] += a;
    s->state[1] += b;
    s->state[2] += c;
    s->state[3] += d;
    s->state[4] += e;
    s->state[5] += f;
    s->state[6] += g;
    s->state[7] += h;
}

}  // namespace

void sha256_processor_rounds(bool on) {
    g_processor_rounds = on;
}

void sha256_start(Sha256* s) {
    static const uint32_t init[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::memcpy(s->state, init, sizeof init);
    s->length = 0;
    s->used = 0;
}

void sha256_add(Sha256* s, const void* bytes, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // Counted in bytes. sha256_hex turns it into bits.
    s->length += count;
    if (s->used) {
        // With 60 bytes waiting and 10 added, 4 complete the block and the other 6 start the next
        // one.
        size_t take = count < 64 - s->used ? count : 64 - s->used;
        std::memcpy(s->block + s->used, p, take);
        s->used += take;
        p += take;
        count -= take;
        // The block is still not full, so all input has been stored and must not reach the code
        // below, which would overwrite it.
        if (s->used < 64) return;
        compress(s, s->block);
        s->used = 0;
    }
    // Whole blocks are hashed straight from the caller's memory.
    for (; count >= 64; p += 64, count -= 64) compress(s, p);
    // Fewer than 64 bytes are left, so used stays below 64 between calls.
    std::memcpy(s->block, p, count);
    s->used = count;
}

std::string sha256_hex(Sha256* s) {
    // Taken before the padding goes through sha256_add, which raises length.
    uint64_t bits = s->length * 8;
    unsigned char pad[72] = {0x80};
    // Padding fills the block up to its last 8 bytes, which hold the length. 3 bytes used give 53,
    // and 3 + 53 + 8 = 64. From 56 on there is no room, so a second block is filled: 60 used give
    // 60, and 60 + 60 + 8 = 128. The longest case, 56 used, needs 64 + 8 = 72 bytes, the size of
    // pad.
    size_t n = s->used < 56 ? 56 - s->used : 120 - s->used;
    for (int i = 0; i < 8; ++i) pad[n + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    // This changes the state for good, so the struct needs sha256_start before it is used again.
    sha256_add(s, pad, n + 8);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // Eight digits a word, highest first, make 64 in all.
    for (uint32_t v : s->state)
        for (int i = 28; i >= 0; i -= 4) out += digits[(v >> i) & 15];
    return out;
}

std::string sha256_of(const std::string& bytes) {
    Sha256 s;
    sha256_start(&s);
    sha256_add(&s, bytes.data(), bytes.size());
    return sha256_hex(&s);
}

std::string sha256_of_host_file(const std::string& host_path) {
    int fd = ::open(host_path.c_str(), O_RDONLY | O_CLOEXEC);
    // An empty string means the file could not be read. It cannot be mistaken for a digest,
    // because even an empty file gives 64 digits.
    if (fd < 0) return "";
    Sha256 s;
    sha256_start(&s);
    static char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return "";
        }
        if (n == 0) break;
        sha256_add(&s, buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return sha256_hex(&s);
}
