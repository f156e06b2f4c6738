#include "transfer/version_stamp.h"

#include <cstring>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "transfer/copy_questions.h"
#include "transfer/transfer_state.h"

namespace {

constexpr const char k_key[] = "VeRsIoN";

void set_found(const char* text, size_t length) {
    auto& found = transfer_state().found_version;
    if (length > found.size() - 1) length = found.size() - 1;
    std::memcpy(found.data(), text, length);
    found[length] = 0;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// The position of the key in the block, or -1. A character that does not match is used up: the
// scan goes on after it.
int find_key(const char* block, int n) {
    int i = 0;
    while (i <= n - 8) {
        if (block[i++] != 'V') continue;
        int k = 1;
        while (k < STAMP_KEY_LENGTH && i < n && block[i] == k_key[k]) ++i, ++k;
        if (k == STAMP_KEY_LENGTH) return i - STAMP_KEY_LENGTH;
        if (i < n) ++i;
    }
    return -1;
}

// The version of "VeRsIoN=" text: the run of digits and dots around the first "." that has a
// digit on both sides.
int version_of_text(const char* text, size_t length) {
    size_t from = 0;  // the scan back stops here: after the previous "." tried
    for (size_t dot = 0; dot < length; ++dot) {
        if (text[dot] != '.') continue;
        if (dot > 0 && is_digit(text[dot - 1]) && dot + 1 < length && is_digit(text[dot + 1])) {
            size_t start = dot;
            while (start > from && is_digit(text[start - 1])) --start;
            size_t end = dot + 1;
            while (end < length && (is_digit(text[end]) || text[end] == '.')) ++end;
            set_found(text + start, end - start);
            return static_cast<int>(end - start);
        }
        from = dot + 1;
    }
    return 0;
}

// The text after the first `token` up to the next "]" (or the end).
const char* token_value(const char* line, const char* token, size_t* length) {
    const char* at = std::strstr(line, token);
    if (!at) return nullptr;
    at += std::strlen(token);
    const char* end = std::strchr(at, ']');
    *length = end ? static_cast<size_t>(end - at) : std::strlen(at);
    return at;
}

// Plain character order, the longer text winning when one is the start of the other.
bool greater(const char* a, const char* b, size_t b_length) {
    size_t a_length = std::strlen(a);
    size_t n = a_length < b_length ? a_length : b_length;
    int c = std::memcmp(a, b, n);
    if (c != 0) return c > 0;
    return a_length > b_length;
}

bool exists(const char* path) {
    DosFind find;
    return dos_find_first(path, 0, &find) == 0;
}

// A signed decimal: leading blanks, a sign, digits; 32 bits, wrapping as the system always did.
int32_t parse_limit(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    uint32_t value = 0;
    while (is_digit(*text)) value = value * 10 + static_cast<uint32_t>(*text++ - '0');
    return static_cast<int32_t>(negative ? 0u - value : value);
}

}  // namespace

int read_version_stamp(const char* path) {
    set_found("", 0);
    int handle = -1;
    if (dos_open(path, DOS_READ, &handle) != 0) return 0;
    char block[STAMP_BLOCK + 1];
    int result = 0;
    for (;;) {
        uint32_t position = 0;
        if (dos_seek(handle, 0, DOS_SEEK_CUR, &position) != 0) break;
        size_t n = 0;
        if (dos_read(handle, block, STAMP_BLOCK, &n) != 0 || n < STAMP_SHORTEST) break;
        int at = find_key(block, static_cast<int>(n));
        if (at < 0) {
            if (dos_seek(handle, -STAMP_KEY_LENGTH, DOS_SEEK_CUR, &position) != 0) break;
            continue;
        }
        uint32_t key_position = position + static_cast<uint32_t>(at);
        if (dos_seek(handle, key_position, DOS_SEEK_SET, &position) != 0) break;
        if (dos_read(handle, block, STAMP_BLOCK, &n) != 0) break;
        block[n] = 0;
        size_t length = std::strlen(block);
        if (std::strncmp(block, "VeRsIoNiNfO", 11) == 0) {
            const char* fver = std::strstr(block, "FVER=");
            if (fver) {
                fver += 5;
                const char* comma = std::strchr(fver, ',');
                size_t len = comma ? static_cast<size_t>(comma - fver) : std::strlen(fver);
                set_found(fver, len);
                result = static_cast<int>(std::strlen(transfer_state().found_version.data()));
            }
            break;
        }
        if (std::strncmp(block, "VeRsIoN=", 8) == 0) result = version_of_text(block, length);
        break;
    }
    (void)dos_close(handle);
    if (result == 0) set_found("", 0);
    return result;
}

const char* found_version() {
    return transfer_state().found_version.data();
}

int version_rule(const char* path, const char* entry_line) {
    if (std::strstr(entry_line, "v[-1]") && exists(path)) return 1;
    int found = read_version_stamp(path);
    if (std::strstr(entry_line, "v[]")) return found > 0 ? 1 : -1;
    if (found == 0) return 0;
    size_t length = 0;
    const char* wanted = token_value(entry_line, "v[", &length);
    if (!wanted) return 0;
    return greater(found_version(), wanted, length) ? 1 : 0;
}

int date_rule(const char* path, int32_t limit) {
    DosFind find;
    if (dos_find_first(path, 0, &find) != 0) return 0;
    int32_t stamp = static_cast<int32_t>(uint32_t{find.date} << 16 | find.time);
    return stamp > limit ? 1 : 0;
}

int may_copy(const char* target, const char* entry_line) {
    // A stopped copy of the target is put right before its version and date are read (a
    // failure there fails the copy itself, before anything is written).
    (void)durable_recover(target);
    int v = version_rule(target, entry_line);
    if (v == 0) return 1;
    if (v == 1 && ask_overwrite_newer(target) == 0) return 0;
    const char* t = std::strstr(entry_line, "t[");
    int32_t limit = t ? parse_limit(t + 2) : 0;
    int d = date_rule(target, limit);
    if (v == 1 || d == 1) return ask_overwrite_newer(target) != 0 ? 1 : 0;
    return 1;
}
