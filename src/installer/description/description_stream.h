#pragma once
// One open text file of the kit's description (the packing list or the response file), read as
// the DOS run-time library's fgets reads a text stream: in pieces of at most a buffer's size - 1
// bytes, each ending after a line feed or where the buffer is full.
//
// A line longer than the buffer comes in several pieces. Only a piece that starts a line is
// handed to the readers: the rest of a long line is passed over, so that text in the middle of a
// line is never taken for a section, a key or a keyword.

#include <cstddef>
#include <cstdint>

// The readers' line buffer: a line holds at most 255 bytes with its line end.
constexpr size_t DESCRIPTION_LINE_SIZE = 256;

struct DescriptionStream {
    int handle = -1;
    uint32_t line = 0;          // number of the line the last piece began (1 = the first)
    bool at_line_start = true;  // the next piece read begins a line
    bool line_cut = false;      // the line last handed out filled the buffer without its end
    bool read_failed = false;   // a read or rewind failed since the stream was opened
};

// Opens `path` for reading in text mode: 1, or 0 when it cannot be opened.
int stream_open(DescriptionStream* stream, const char* path);
void stream_close(DescriptionStream* stream);
bool stream_is_open(const DescriptionStream* stream);
// Back to the first line: 1, or 0 when the stream is not open or cannot be moved.
int stream_rewind(DescriptionStream* stream);
// The next line (its first piece, NUL-terminated, at most size - 1 bytes with the line end as
// read): its length, or 0 with *end set at the end of the file or on a read error.
size_t stream_read_line(DescriptionStream* stream, char* buffer, size_t size, bool* end);
