// Text lines of the description files, a piece at a time.

#include "installer/description/description_stream.h"

#include "platform/dos/dos_file.h"

// Hands out the first piece of each line of a text file read through a DOS handle. A negative
// handle means closed. at_line_start carries over from one read to the next and tells whether the
// coming piece begins a line, so opening and rewinding both set it again. Opening closes whatever
// the stream held before, even when the new open then fails.
int stream_open(DescriptionStream* stream, const char* path) {
    stream_close(stream);
    int handle = -1;
    if (!path || !path[0] || dos_fopen(path, "rt", &handle) != 0) return 0;
    stream->handle = handle;
    stream->line = 0;
    stream->at_line_start = true;
    stream->line_cut = false;
    return 1;
}

void stream_close(DescriptionStream* stream) {
    if (stream->handle >= 0) (void)dos_close(stream->handle);
    *stream = DescriptionStream{};
}

bool stream_is_open(const DescriptionStream* stream) {
    return stream->handle >= 0;
}

int stream_rewind(DescriptionStream* stream) {
    if (stream->handle < 0) return 0;
    uint32_t position = 0;
    if (dos_seek(stream->handle, 0, DOS_SEEK_SET, &position) != 0) {
        stream->read_failed = true;
        return 0;
    }
    stream->line = 0;
    stream->at_line_start = true;
    stream->line_cut = false;
    return 1;
}

size_t stream_read_line(DescriptionStream* stream, char* buffer, size_t size, bool* end) {
    *end = false;
    if (size == 0) {
        *end = true;
        return 0;
    }
    buffer[0] = 0;
    if (stream->handle < 0 || size < 2) {
        *end = true;
        return 0;
    }
    for (;;) {
        size_t length = 0;
        int read = dos_read_line(stream->handle, buffer, size, &length);
        // DOS_ENMFILE is the ordinary end of the file, so it does not count as a failure.
        if (read != 0 && read != DOS_ENMFILE) stream->read_failed = true;
        if (read != 0 || length == 0) {
            buffer[0] = 0;
            *end = true;
            return 0;
        }
        bool starts_line = stream->at_line_start;
        stream->at_line_start = buffer[length - 1] == '\n';
        // With a 256-byte buffer, a 300-byte line arrives as 255 bytes, which are handed out, and
        // 45 more, which are dropped here.
        if (!starts_line) continue;
        ++stream->line;
        // A last line that merely lacks its line feed is shorter than this and is not marked as
        // cut.
        stream->line_cut = !stream->at_line_start && length == size - 1;
        return length;
    }
}
