// Lines of DOS text files and the rewrite of a file through a temporary copy.

#include "editors/internal/text_lines.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "locale/characters.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

namespace {

constexpr size_t kReadBlock = 256 * 1024;
constexpr size_t kWriteBlock = 256 * 1024;
constexpr size_t kSmallestBlock = 4 * 1024;
constexpr char kCtrlZ = 0x1A;
constexpr size_t EDITOR_LINE_RESERVE = 4096;

// The largest block from `most` down that memory allows, halving; the smallest is tried last
// and, when even that fails, its std::bad_alloc goes on.
template <typename Take>
size_t largest_block(size_t most, Take take) {
    for (size_t size = most; size > kSmallestBlock; size /= 2) {
        try {
            take(size);
            return size;
        } catch (const std::bad_alloc&) {
        }
    }
    take(kSmallestBlock);
    return kSmallestBlock;
}

void start_pending(TextRewrite* rw) {
    rw->pending.clear();
    rw->write_block = largest_block(
        kWriteBlock, [rw](size_t size) { rw->pending.reserve(size + EDITOR_LINE_RESERVE); });
}

void reset_reader(TextReader* r) {
    text_reader_close(r);
    r->pos = r->len = 0;
    r->ended = r->ctrl_z = false;
}

// Reads the next block behind the unread bytes: false at the end of the file; *error on failure.
bool refill(TextReader* r, int* error) {
    if (r->buffer.empty()) largest_block(kReadBlock, [r](size_t size) { r->buffer.resize(size); });
    size_t got = 0;
    *error = dos_read(r->handle, r->buffer.data(), r->buffer.size(), &got);
    r->pos = 0;
    r->len = *error ? 0 : got;
    // Ctrl-Z ends the text for good, wherever it stands: the block ends there.
    if (const char* z = static_cast<const char*>(std::memchr(r->buffer.data(), kCtrlZ, r->len))) {
        r->len = static_cast<size_t>(z - r->buffer.data());
        r->ctrl_z = true;
    }
    return r->len > 0 || r->ctrl_z;
}

}  // namespace

TextReader::~TextReader() {
    text_reader_close(this);
}

TextRewrite::~TextRewrite() {
    rewrite_abort(this);
}

HandleGuard::~HandleGuard() {
    if (*handle >= 0) (void)dos_close(*handle);
}

namespace {

void flush_pending(TextRewrite* rw) {
    if (rw->pending.empty()) return;
    (void)durable_write(&rw->out, rw->pending.data(), rw->pending.size());
    rw->pending.clear();
}

}  // namespace

int text_reader_open(TextReader* r, const char* path) {
    reset_reader(r);
    // A stopped rewrite of the file is put right before a line of it is read.
    if (int rc = durable_recover(path)) return rc;
    int rc = dos_open(path, DOS_READ, &r->handle);
    if (rc) {
        r->handle = -1;
        return rc == DOS_ENOPATH ? DOS_ENOFILE : rc;
    }
    return 0;
}

int text_reader_line(TextReader* r, std::string* line) {
    line->clear();
    if (r->handle < 0 || r->ended) return DOS_ENMFILE;
    for (;;) {
        if (r->pos == r->len) {
            int error = 0;
            if (r->ctrl_z || !refill(r, &error) || r->len == 0) {
                if (error) return error;
                r->ended = true;
                return line->empty() ? DOS_ENMFILE : 0;
            }
        }
        const char* start = r->buffer.data() + r->pos;
        size_t avail = r->len - r->pos;
        const char* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        size_t take = nl ? static_cast<size_t>(nl - start) : avail;
        line->append(start, take);
        if (!nl) {
            r->pos = r->len;
            continue;
        }
        r->pos += take + 1;
        // CR LF is the line end; a CR on its own is text.
        if (!line->empty() && line->back() == '\r') line->pop_back();
        line->push_back('\n');
        return 0;
    }
}

int text_reader_rewind(TextReader* r) {
    uint32_t at = 0;
    int rc = dos_seek(r->handle, 0, DOS_SEEK_SET, &at);
    r->pos = r->len = 0;
    r->ended = r->ctrl_z = false;
    return rc;
}

void text_reader_close(TextReader* r) {
    if (r->handle >= 0) (void)dos_close(r->handle);
    r->handle = -1;
}

int rewrite_open(TextRewrite* rw, const char* path) {
    start_pending(rw);
    rw->last_ended = true;
    rw->attributes = 0;
    if (!path_fits(path)) return DOS_ENOPATH;
    int rc = text_reader_open(&rw->in, path);
    // An old file that cannot be read is never replaced by what an empty one would give.
    if (rc && rc != DOS_ENOFILE) return rc;
    rc = rw->in.handle >= 0 ? kept_attributes(path, &rw->attributes) : 0;
    if (rc == 0) rc = durable_begin(&rw->out, path, 0);
    if (rc) text_reader_close(&rw->in);
    return rc;
}

int rewrite_create(TextRewrite* rw, const char* path) {
    start_pending(rw);
    rw->last_ended = true;
    reset_reader(&rw->in);
    rw->attributes = 0;
    if (!path_fits(path)) return DOS_ENOPATH;
    int rc = kept_attributes(path, &rw->attributes);
    return rc ? rc : durable_begin(&rw->out, path, 0);
}

int rewrite_next(TextRewrite* rw, std::string* line) {
    return text_reader_line(&rw->in, line);
}

int rewrite_next_starting(TextRewrite* rw, std::string* line, const char* stops) {
    TextReader* r = &rw->in;
    if (r->handle < 0) return DOS_ENMFILE;
    // A stop that a line end could match leaves nothing to skip.
    if (std::strpbrk(stops, "\r\n")) return text_reader_line(r, line);
    bool stop[256] = {};
    for (const char* s = stops; *s; ++s) stop[static_cast<unsigned char>(*s)] = true;
    for (;;) {
        if (r->ended) return DOS_ENMFILE;
        if (r->pos == r->len) {
            int error = 0;
            if (r->ctrl_z || !refill(r, &error) || r->len == 0) {
                if (error) return error;
                r->ended = true;
                return DOS_ENMFILE;
            }
        }
        const char* buffer = r->buffer.data();
        size_t p = r->pos;
        size_t run = p;  // lines from here to p go out as they are (they end in CR LF)
        bool partial = false, stopped = false;
        while (p < r->len) {
            if (stop[static_cast<unsigned char>(buffer[p])]) {
                stopped = true;
                break;
            }
            const char* nl = static_cast<const char*>(std::memchr(buffer + p, '\n', r->len - p));
            if (!nl) {
                partial = true;
                break;
            }
            size_t end = static_cast<size_t>(nl - buffer);
            if (end == p || buffer[end - 1] != '\r') {
                // A line feed alone: written as CR LF.
                rw->pending.append(buffer + run, end - run);
                rw->pending += "\r\n";
                run = end + 1;
            }
            p = end + 1;
            rw->last_ended = true;
        }
        rw->pending.append(buffer + run, p - run);
        r->pos = p;
        if (rw->pending.size() >= rw->write_block) flush_pending(rw);
        if (stopped) return text_reader_line(r, line);
        if (partial) {
            // A line that runs over the block's end is read whole, then looked at.
            int rc = text_reader_line(r, line);
            if (rc) return rc;
            if (stop[static_cast<unsigned char>((*line)[0])]) return 0;
            rewrite_put_line(rw, *line);
        }
    }
}

void rewrite_put(TextRewrite* rw, const std::string& text) {
    if (text.empty()) return;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char* nl =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        if (!nl) {
            rw->pending.append(p, end);
            break;
        }
        rw->pending.append(p, nl);
        rw->pending += "\r\n";
        p = nl + 1;
    }
    rw->last_ended = text.back() == '\n';
    if (rw->pending.size() >= rw->write_block) flush_pending(rw);
}

void rewrite_put_line(TextRewrite* rw, const std::string& line) {
    if (line.empty()) return;
    if (line.back() == '\n') {
        rw->pending.append(line.data(), line.size() - 1);
        rw->pending.push_back('\r');
        rw->pending.push_back('\n');
        rw->last_ended = true;
    } else {
        rw->pending += line;
        rw->last_ended = false;
    }
    if (rw->pending.size() >= rw->write_block) flush_pending(rw);
}

int rewrite_commit(TextRewrite* rw) {
    text_reader_close(&rw->in);
    flush_pending(rw);
    if (int rc = apply_kept_attributes(&rw->out, rw->attributes)) {
        durable_abort(&rw->out);
        return rc;
    }
    return durable_commit(&rw->out);
}

void rewrite_abort(TextRewrite* rw) {
    text_reader_close(&rw->in);
    rw->pending.clear();
    durable_abort(&rw->out);
}

bool ascii_contains(const std::string& text, const std::string& part) {
    return ascii_upper(text).find(ascii_upper(part)) != std::string::npos;
}

int kept_attributes(const char* path, uint8_t* attributes) {
    *attributes = 0;
    uint8_t now = 0;
    int rc = dos_get_attributes(path, &now);
    if (rc == DOS_ENOFILE || rc == DOS_ENOPATH) return 0;
    if (rc) return rc;
    *attributes = now & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM);
    return 0;
}

int apply_kept_attributes(DurableFile* file, uint8_t attributes) {
    // The new content carries them before it takes the file's name, so the file never stands
    // without them, whichever way the commit replaces it.
    if (attributes == 0 || !file->temp[0]) return 0;
    return dos_set_attributes(file->temp, attributes | DOS_ATTR_ARCHIVE);
}

bool path_fits(const std::string& path) {
    size_t folder = path.find_last_of("\\/:");
    folder = folder == std::string::npos ? 0 : folder + 1;
    // "TMP9999.$$$" is the longest temporary name the rewrite may take beside the file.
    return path.size() < DOS_MAX_PATH && folder + 11 < DOS_MAX_PATH;
}

std::string settings_directory(const char* dir) {
    std::string d = dir ? dir : "";
    if (!d.empty() && find_last_char(d.c_str(), '\\') != static_cast<int>(d.size()) - 1) d += '\\';
    return d;
}
