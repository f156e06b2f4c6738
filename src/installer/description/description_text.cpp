// Case-blind words and blanks of description lines.

#include "installer/description/description_text.h"

#include <cstring>

#include "platform/base/ascii.h"

bool starts_with_word(const char* line, const char* word) {
    // The word sets the length: text after it is ignored, and an empty word matches any line.
    for (; *word; ++line, ++word)
        if (!*line || ascii_upper(*line) != ascii_upper(*word)) return false;
    return true;
}

const char* skip_blanks(const char* line) {
    while (*line == ' ' || *line == '\t') ++line;
    return line;
}

bool is_empty_line(const char* line) {
    return line[0] == 0 || line[0] == '\n';
}

int copy_whole(char* out, size_t size, const char* text, size_t length) {
    if (size == 0) return 0;
    // Eight characters need a size of nine.
    if (length >= size) {
        out[0] = 0;
        return 0;
    }
    std::memmove(out, text, length);
    out[length] = 0;
    return 1;
}
