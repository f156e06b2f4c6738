#pragma once
// The packer behind `kvkit pack`: one file's bytes into the packed-file format.
//
// LZ matches reach 8191 bytes back (and exactly 16384, which a distance field of 0 gives) and
// run from 2 up to 8191 bytes; three prefix trees are built from the file's own symbol
// statistics; the parse is chosen by cost (optimal parsing over cached matches, refined a few
// times per chunk, then every chunk parsed again under the whole file's statistics, since the
// trees are the whole file's); stored runs carry incompressible stretches whose own 9th and 10th
// bytes give a usable length. Chunks are parsed on all cores; the packed bytes are the same
// whatever their number.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int PACK_MIN_LEVEL = 1;
constexpr int PACK_MAX_LEVEL = 9;
constexpr int PACK_DEFAULT_LEVEL = 6;

// The packed file for `data`, storing `name` (at most 12 characters, written as given).
std::vector<uint8_t> pack_encode(const uint8_t* data, size_t size, const char* name,
                                 int level = PACK_DEFAULT_LEVEL);
