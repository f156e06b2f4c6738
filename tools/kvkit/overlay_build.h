#pragma once
// `kvkit ovl build` for other commands of kvkit: a run-time overlay from its description.

#include <string>

// The overlay file that the description `text` gives: true, or false with the reason (the line).
bool ovl_build_text(const std::string& text, std::string* bytes, std::string* error);
