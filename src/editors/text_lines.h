#pragma once
// Private to the editors: lines of DOS text files, the rewrite of a file through a temporary
// copy, and the case-blind tests of the line rules.

#include <cstddef>
#include <string>

#include "platform/durable_file.h"

// The line buffer of the text editors: one read returns at most 255 characters.
constexpr size_t EDITOR_LINE_BUFFER = 256;

// Reads one physical line through 256-byte pieces and joins them, so that a line longer than
// 255 characters is tested and rewritten as the one line it is. The line keeps its line end
// ("\n") when it had one. 0 a line, DOS_ENMFILE at the end of the file, or an error.
int read_text_line(int handle, std::string* line);

// An old file read line by line and its new content written beside it.
struct TextRewrite {
    int in = -1;             // the old file (text mode), -1 when there is none
    DurableFile out;         // the new content (text mode)
    bool last_ended = true;  // the last line written ended with a line end
};

// Opens the old file (a missing one reads as empty) and starts the new content. 0 or an error,
// with nothing changed.
int rewrite_open(TextRewrite* rw, const char* path);
// The next line of the old file: 0, DOS_ENMFILE at its end, or an error.
int rewrite_next(TextRewrite* rw, std::string* line);
// Writes text to the new content.
void rewrite_put(TextRewrite* rw, const std::string& text);
// Makes the new content the file's (0), or drops it.
int rewrite_commit(TextRewrite* rw);
void rewrite_abort(TextRewrite* rw);

// Comparisons that fold the ASCII letters only.
bool ascii_starts_with(const std::string& text, const std::string& prefix);
bool ascii_equal(const char* a, const char* b);
bool ascii_contains(const std::string& text, const std::string& part);
std::string ascii_upper(std::string text);

// A directory of the settings with its trailing backslash ("" stays "").
std::string settings_directory(const char* dir);
// True when a file (not a folder) of that name exists.
bool file_exists(const char* path);
