// Lines of DOS text files and the rewrite of a file through a temporary copy.

#include "editors/text_lines.h"

#include <cstdint>
#include <cstring>

#include "platform/dos_directory.h"
#include "platform/dos_file.h"

namespace {

char fold(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

int read_text_line(int handle, std::string* line) {
    line->clear();
    char piece[EDITOR_LINE_BUFFER];
    for (;;) {
        size_t got = 0;
        int rc = dos_read_line(handle, piece, sizeof piece, &got);
        if (rc == DOS_ENMFILE) return line->empty() ? DOS_ENMFILE : 0;
        if (rc) return rc;
        line->append(piece, got);
        if (got > 0 && piece[got - 1] == '\n') return 0;
    }
}

int rewrite_open(TextRewrite* rw, const char* path) {
    rw->in = -1;
    rw->last_ended = true;
    int rc = dos_open(path, DOS_READ | DOS_TEXT, &rw->in);
    if (rc == DOS_ENOFILE) {
        rw->in = -1;
    } else if (rc) {
        // An old file that cannot be read is never replaced by what an empty one would give.
        rw->in = -1;
        return rc;
    }
    rc = durable_begin(&rw->out, path, DOS_TEXT);
    if (rc && rw->in >= 0) {
        dos_close(rw->in);
        rw->in = -1;
    }
    return rc;
}

int rewrite_next(TextRewrite* rw, std::string* line) {
    if (rw->in < 0) return DOS_ENMFILE;
    return read_text_line(rw->in, line);
}

void rewrite_put(TextRewrite* rw, const std::string& text) {
    if (text.empty()) return;
    durable_write(&rw->out, text.data(), text.size());
    rw->last_ended = text.back() == '\n';
}

int rewrite_commit(TextRewrite* rw) {
    if (rw->in >= 0) dos_close(rw->in);
    rw->in = -1;
    return durable_commit(&rw->out);
}

void rewrite_abort(TextRewrite* rw) {
    if (rw->in >= 0) dos_close(rw->in);
    rw->in = -1;
    durable_abort(&rw->out);
}

bool ascii_starts_with(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (fold(text[i]) != fold(prefix[i])) return false;
    return true;
}

bool ascii_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    return *a == *b;
}

bool ascii_contains(const std::string& text, const std::string& part) {
    return ascii_upper(text).find(ascii_upper(part)) != std::string::npos;
}

std::string ascii_upper(std::string text) {
    for (char& c : text) c = fold(c);
    return text;
}

std::string settings_directory(const char* dir) {
    std::string d = dir ? dir : "";
    if (!d.empty() && d.back() != '\\') d += '\\';
    return d;
}

bool file_exists(const char* path) {
    uint8_t attributes = 0;
    return dos_get_attributes(path, &attributes) == 0 && !(attributes & DOS_ATTR_DIRECTORY);
}
