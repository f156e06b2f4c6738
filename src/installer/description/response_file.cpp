// Look-ups in the response file.

#include "installer/description/response_file.h"

#include <cstdio>
#include <cstring>

#include "installer/description/description_state.h"
#include "installer/description/description_text.h"
#include "installer/settings/install_settings.h"

namespace {

// "[%s]" or "%s=" into a 64-byte pattern; false when the name is too long for it.
bool make_pattern(char* pattern, const char* before, const char* name, const char* after,
                  size_t limit) {
    // The limits keep snprintf from cutting the pattern: 61 characters, two brackets and the
    // terminator make 64, and so do 62 characters, "=" and the terminator.
    if (!name || std::strlen(name) > limit) return false;
    std::snprintf(pattern, 64, "%s%s%s", before, name, after);
    return true;
}

}  // namespace

DescriptionStream* rsp_open(int rewind) {
    InstallSettings& settings = install_settings();
    DescriptionStream* stream = &description_state().response_file;
    if (!settings.have_response_file) return nullptr;
    if (!stream_is_open(stream)) {
        // The index describes one opening of the file; dropping it here makes the next look-up
        // build it again.
        description_state().response_index = ResponseIndex{};
        if (!stream_open(stream, settings.response_file_path.data())) return nullptr;
    } else if (rewind && !stream_rewind(stream)) {
        return nullptr;
    }
    return stream;
}

void rsp_close() {
    stream_close(&description_state().response_file);
    description_state().response_index = ResponseIndex{};
}

bool rsp_is_section_line(const char* line, const char* section) {
    char pattern[64];
    return make_pattern(pattern, "[", section, "]", RSP_MAX_SECTION) &&
           starts_with_word(line, pattern);
}

const char* rsp_key_value(const char* line, const char* key) {
    char pattern[64];
    if (!make_pattern(pattern, "", key, "=", RSP_MAX_KEY) || !starts_with_word(line, pattern))
        return nullptr;
    // The match above guarantees an "=" in the line, so strchr does not return null.
    return skip_blanks(std::strchr(line, '=') + 1);
}

bool rsp_ends_section(const char* line) {
    return is_empty_line(line) || line[0] == '[';
}

int rsp_find_value(const char* section, const char* key, char* out, size_t size) {
    if (size) out[0] = 0;
    char pattern[64];
    // The patterns only check the name lengths here; doing it before the index is asked keeps the
    // limits the same for both ways of searching.
    if (!make_pattern(pattern, "[", section, "]", RSP_MAX_SECTION) ||
        !make_pattern(pattern, "", key, "=", RSP_MAX_KEY))
        return 0;
    DescriptionStream* stream = rsp_open(1);
    if (!stream) return 0;
    ResponseIndex& index = description_state().response_index;
    // A build that fails leaves the state at unusable, not none, so the pass is not repeated until
    // the file is opened again.
    if (index.state == ResponseIndex::State::none) rsp_index_build(&index, stream);
    if (rsp_index_answers(index, section, key)) {
        const ResponseKeyLine* found = rsp_index_find(index, section, key);
        if (!found) return 0;
        stream->line = found->line;
        // With the value "True" and size 4, 3 characters and the terminator are copied. With size
        // 0 the length wraps, but the copy below is skipped.
        size_t length = found->value.size() < size ? found->value.size() : size - 1;
        if (size) {
            std::memcpy(out, found->value.data(), length);
            out[length] = 0;
        }
        return 1;
    }
    // Names the index cannot answer for: the file is read as it stands.
    if (index.state != ResponseIndex::State::none && !stream_rewind(stream)) return 0;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    do {
        stream_read_line(stream, line, sizeof line, &end);
        if (end) return 0;
    } while (!rsp_is_section_line(line, section));
    for (;;) {
        stream_read_line(stream, line, sizeof line, &end);
        if (end) return 0;
        // The key is tested before the section end, so a key that itself begins with "[" can still
        // be found; the index does not hold such lines as keys.
        if (const char* value = rsp_key_value(line, key)) {
            size_t length = std::strcspn(value, "\r\n");
            if (size == 0) return 1;
            if (length > size - 1) length = size - 1;
            std::memcpy(out, value, length);
            out[length] = 0;
            return 1;
        }
        if (rsp_ends_section(line)) return 0;
    }
}

size_t rsp_get_string(const char* section, const char* key, const char* fallback, char* out,
                      size_t size) {
    if (size == 0) return 0;
    // A key that is present with an empty value gives "", not the fallback; rsp_get_int treats an
    // empty value as missing.
    if (!rsp_find_value(section, key, out, size)) settings_copy_text(out, size, fallback);
    return std::strlen(out);
}

int rsp_positive_number(const char* value) {
    const char* p = skip_blanks(value);
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long number = 0;
    bool digits = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        digits = true;
        // The number stops growing once it is past 32767, so a long run of digits cannot overflow
        // it. "40000" ends above the range and gives 0; "12abc" stops at the letter and gives 12.
        if (number <= 32767) number = number * 10 + (*p - '0');
    }
    if (!digits || negative || number < 1 || number > 32767) return 0;
    return static_cast<int>(number);
}

int rsp_get_int(const char* section, const char* key, int fallback) {
    char value[DESCRIPTION_LINE_SIZE];
    if (!rsp_find_value(section, key, value, sizeof value) || !value[0]) return fallback;
    int number = rsp_positive_number(value);
    return number > 0 ? number : fallback;
}
