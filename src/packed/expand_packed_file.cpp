/*
 * Expands one packed file to disk. The header is read and checked first, then the output path is
 * settled and the output created, and only then are the size and trees read and the data decoded.
 * A packed file rejected for its magic, name or version therefore leaves an existing target
 * untouched. The reader and the output handle belong to the outermost call, which finishes or
 * closes them whichever step failed.
 */
#include "packed/expand_packed_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "locale/characters.h"
#include "packed/packed_file_reader.h"
#include "packed/packed_name.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Whether the last character of the first len bytes is a separator (a trail byte is none).
bool ends_in_separator(const char* text, size_t len) {
    if (len == 0) return false;
    // In double-byte text a trail byte can equal a backslash; stepping back a whole character then
    // lands on len - 2, so the test fails.
    int last = prev_char(text, static_cast<int>(len));
    return last == static_cast<int>(len) - 1 && is_separator(text[len - 1]);
}

// Whether the target names a directory: a drive's root (or the current directory of a drive,
// "C:"), or a path that a directory search finds as a directory without its trailing separator.
bool is_root(const char* target) {
    size_t len = std::strlen(target);
    return (len == 2 && target[1] == ':') ||
           (len == 3 && target[1] == ':' && is_separator(target[2])) ||
           (len == 1 && is_separator(target[0]));
}

bool names_directory(const char* target) {
    size_t len = std::strlen(target);
    if (len == 0) return false;
    if (is_root(target)) return true;
    char path[DOS_MAX_PATH];
    // A path this long counts as a file name, and expand's own length check then refuses it.
    if (len >= sizeof path) return false;
    std::memcpy(path, target, len + 1);
    if (is_separator(path[len - 1])) path[--len] = 0;
    // A wildcard would let the search match some other entry.
    if (std::strpbrk(path, "*?")) return false;
    DosFind find;
    // The attributes widen the search rather than restrict it, so ordinary files match too and the
    // found entry's own attribute decides.
    if (dos_find_first(path, DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &find) != 0)
        return false;
    return (find.attributes & DOS_ATTR_DIRECTORY) != 0;
}

// Every directory along the path up to its last separator, from the root down.
void make_directories(const char* path) {
    size_t len = std::strlen(path);
    char prefix[DOS_MAX_PATH];
    if (len >= sizeof prefix) return;
    for (size_t i = 1; i < len; i = static_cast<size_t>(next_char(path, static_cast<int>(i)))) {
        // For "C:\a\b.txt" the separator at 2 follows the colon and is skipped; the one at 4 makes
        // "C:\a".
        if (!is_separator(path[i]) || path[i - 1] == ':') continue;
        // The result is ignored because the directory may already exist; a real failure shows when
        // the file is created again.
        std::memcpy(prefix, path, i);
        prefix[i] = 0;
        (void)dos_make_dir(prefix);
    }
}

int create_output(const char* path, int* handle) {
    (void)dos_delete(path);
    if (dos_create(path, DOS_ATTR_NORMAL, handle) == 0) return PACKED_OK;
    // Without a separator there is no directory to make, so a second try is pointless.
    if (!std::strpbrk(path, "\\/")) return PACKED_CREATE_FAILURE;
    make_directories(path);
    if (dos_create(path, DOS_ATTR_NORMAL, handle) == 0) return PACKED_OK;
    return PACKED_CREATE_FAILURE;
}

int expand(PackedFileReader* r, const char* packed_path, const char* target_path, int* output) {
    if (int rc = packed_open(r, packed_path)) return rc;
    if (int rc = packed_check_magic(r)) return rc;
    if (int rc = packed_read_name(r)) return rc;
    bool right = false;
    if (int rc = packed_read_version(r, &right)) return rc;
    if (!right) return PACKED_WRONG_VERSION;

    char path[DOS_MAX_PATH];
    if (names_directory(target_path)) {
        // The stored name comes from the packed file and matters only here; a file target ignores
        // it.
        if (!packed_name_is_safe(r->name)) return PACKED_UNSAFE_NAME;
        size_t len = std::strlen(target_path);
        if (!is_root(target_path))
            while (len > 1 && ends_in_separator(target_path, len)) --len;
        char last = target_path[len - 1];
        // "C:\out\" was cut to "C:\out" and gets one separator back, while "C:" gets none and
        // stays relative to that drive's current directory.
        const char* glue = ends_in_separator(target_path, len) || last == ':' ? "" : "\\";
        int n = std::snprintf(path, sizeof path, "%.*s%s%s", static_cast<int>(len), target_path,
                              glue, r->name);
        // snprintf returns the full length wanted, so a truncated path is refused instead of
        // creating a differently named file.
        if (n < 0 || static_cast<size_t>(n) >= sizeof path) return PACKED_CREATE_FAILURE;
    } else {
        size_t len = std::strlen(target_path);
        if (len >= sizeof path) return PACKED_CREATE_FAILURE;
        std::memcpy(path, target_path, len + 1);
    }
    if (int rc = create_output(path, output)) return rc;

    if (int rc = packed_read_size(r)) return rc;
    if (int rc = packed_read_trees(r)) return rc;
    PackedOutput out;
    out.handle = *output;
    return packed_expand_to(r, &out);
}

}  // namespace

int expand_packed_file_result(const char* packed_path, const char* target_path, int* result) {
    int ignored = 0;
    if (!result) result = &ignored;
    *result = PACKED_OPEN_FAILURE;
    if (!packed_path || !*packed_path || !target_path || !*target_path) return 1;
    std::unique_ptr<PackedFileReader> reader(new (std::nothrow) PackedFileReader);
    if (!reader) {
        *result = PACKED_NO_MEMORY;
        return 1;
    }
    // Staying at -1 tells the cleanup that no output was created.
    int output = -1;
    int rc = expand(reader.get(), packed_path, target_path, &output);
    if (reader->file >= 0) {
        if (output >= 0) {
            int finish = packed_finish(reader.get(), output);
            // The first error wins; a failure while finishing counts only after a successful
            // expansion.
            if (rc == PACKED_OK) rc = finish;
        } else {
            packed_close(reader.get());
        }
    }
    *result = rc;
    return rc == PACKED_OK ? 0 : 1;
}

int expand_packed_file(const char* packed_path, const char* target_path) {
    return expand_packed_file_result(packed_path, target_path, nullptr);
}
