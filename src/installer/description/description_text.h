#pragma once
// The small text rules shared by the readers of the description files: keywords, section names
// and keys are compared without regard to case (ASCII letters only), over the length of the
// word asked for.

#include <cstddef>

// True when `line` begins with `word`, a-z and A-Z taken as equal.
bool starts_with_word(const char* line, const char* word);
// The line after its leading blanks and tabs.
const char* skip_blanks(const char* line);
// True for a line that holds nothing but its line end (or nothing at all).
bool is_empty_line(const char* line);
// Copies `text` into `out` when it fits with its NUL: 1, or 0 (out emptied) when it does not.
int copy_whole(char* out, size_t size, const char* text, size_t length);
