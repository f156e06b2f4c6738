#pragma once
// Private to the messages module: what the error file shares with the message slots.

#include <cstdint>

#include "messages/message_file.h"

const MsgHooks& msg_hooks();

// The length of a message file's index, learnt from its entries in order: the index runs up to
// the first text. An entry that points into the index (other writers store 0, or another offset
// there, for a number without a text) or beyond the file is an empty message, and the index goes
// on past it.
struct MsgIndexCounter {
    uint32_t index_start = 0;
    uint32_t size = 0;         // bytes of the file
    uint32_t lowest_text = 0;  // the first text seen so far (size: none yet)
    uint32_t count = 0;        // entries taken

    MsgIndexCounter(uint32_t start, uint32_t file_size)
        : index_start(start), size(file_size), lowest_text(file_size) {}
    // Whether one more entry lies before the first text.
    bool more() const;
    // Takes the next entry, the absolute position of its text.
    void add(uint64_t text_at);
};

// Whether message n's text position (absolute) lies after an index of `count` entries and
// inside the file: else the message is empty.
bool msg_text_in_file(uint64_t text_at, uint32_t index_start, uint32_t count, uint32_t size);
