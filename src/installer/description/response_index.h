#pragma once
// What one pass over the response file finds, so that a look-up reads nothing more: for every
// section the installer can reach (the first of each name), the key lines of its key block
// (up to its first empty or "[" line), the first line of each key. A response file that names
// tens of thousands of components is then read once, not once for every look-up.
//
// The pass reads the stream as the look-ups read it, line by line, so it finds what they would
// find. It is made on the first look-up after the file is opened and forgotten when it closes.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "installer/description/description_stream.h"

struct ResponseKeyLine {
    std::string value;  // after "=" and its blanks, cut at the line end
    uint32_t line = 0;
};

struct ResponseIndex {
    enum class State { none, built, unusable };
    State state = State::none;
    // By the section name between "[" and the first "]", then by the key name before the
    // first "=", both in ASCII upper case (the look-ups fold the ASCII letters only).
    std::unordered_map<std::string, std::unordered_map<std::string, ResponseKeyLine>> sections;
};

// Reads the stream from its first line to its end into the index. When a read fails or
// memory runs short the index is unusable (every look-up then reads the file as it stands) and
// the stream's read_failed is as it was: the look-ups report their own failures.
void rsp_index_build(ResponseIndex* index, DescriptionStream* stream);
// The key line of `section` and `key`: the line, or null when the file has none that a look-up
// would find. Only for names rsp_index_answers takes.
const ResponseKeyLine* rsp_index_find(const ResponseIndex& index, const char* section,
                                      const char* key);
// Whether the index answers a look-up of these names: a section name holding "]" or a key
// name that is empty or holds "=" or "[" could match lines the index does not key by.
bool rsp_index_answers(const ResponseIndex& index, const char* section, const char* key);
