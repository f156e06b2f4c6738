#pragma once
// Character ranges as the installer's messages list them (installer messages 84 and 88): pairs
// of characters, low then high, each possibly double-byte.

#include <cstddef>
#include <string>

// Whether the character at `character` (one or two bytes) lies in one of the ranges.
bool in_char_ranges(const char* pairs, const char* character);
// The ranges as a form field's list of allowed characters ("A..Za..z"); an odd last character
// stands for itself.
std::string char_ranges_allowed(const char* pairs);
