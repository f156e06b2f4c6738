#pragma once
// SHA-256 of bytes, for the hashes an installation receipt keeps of the files it saw.

#include <cstddef>
#include <cstdint>
#include <string>

struct Sha256 {
    uint32_t state[8];
    uint64_t length = 0;  // bytes taken so far
    unsigned char block[64];
    size_t used = 0;
};

void sha256_start(Sha256* s);
void sha256_add(Sha256* s, const void* bytes, size_t count);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(Sha256* s);
std::string sha256_of(const std::string& bytes);
// The digest of a host file's bytes; "" when it cannot be read.
std::string sha256_of_host_file(const std::string& host_path);
// Tests: off, the plain rounds are used even where the processor has its own (on by default).
void sha256_processor_rounds(bool on);
