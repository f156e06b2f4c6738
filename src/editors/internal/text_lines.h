#pragma once
// Private to the editors: lines of DOS text files, the rewrite of a file through a temporary
// copy, and the case-blind tests of the line rules.
//
// Text files are read as the DOS run-time library's text mode gives them (CR LF is a line end,
// a CR alone stays, Ctrl-Z ends the file) and written with CR LF line ends. The library hands a
// line longer than 255 characters over in pieces of its 256-byte buffer; the editors take the
// pieces of one physical line together, so that such a line is tested and rewritten as the one
// line it is and comes out exactly as it went in. The translation is done here over large
// blocks, so that an edit costs little more than a copy of the file. The blocks shrink to what
// memory allows; when not even a small one can be had, std::bad_alloc goes to the caller, and
// the reader and the rewrite close their files and drop the new content on the way (their
// destructors), so that a rule that runs out of memory leaves every file as it was.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/dos/durable_file.h"

// An old text file read line by line.
struct TextReader {
    int handle = -1;
    std::vector<char> buffer;
    size_t pos = 0;
    size_t len = 0;
    bool ended = false;   // the end of the file or a Ctrl-Z was met
    bool ctrl_z = false;  // the block read holds a Ctrl-Z at `len`: the text ends there

    TextReader() = default;
    TextReader(const TextReader&) = delete;
    TextReader& operator=(const TextReader&) = delete;
    ~TextReader();
};

// 0, DOS_ENOFILE when there is no such file (or folder), or another error.
int text_reader_open(TextReader* reader, const char* path);
// One physical line, with "\n" at its end when it had a line end. 0 a line, DOS_ENMFILE at the
// end of the text, or an error.
int text_reader_line(TextReader* reader, std::string* line);
// Back to the start of the file.
int text_reader_rewind(TextReader* reader);
void text_reader_close(TextReader* reader);

// An old file read line by line and its new content written beside it.
struct TextRewrite {
    TextReader in;           // in.handle -1: there was no old file
    DurableFile out;         // the new content
    std::string pending;     // new content not yet handed to the file
    bool last_ended = true;  // the last text written ended with a line end
    uint8_t attributes = 0;  // the old file's attributes that the new content keeps
    size_t write_block = 0;  // pending content goes to the file once it holds this much

    TextRewrite() = default;
    TextRewrite(const TextRewrite&) = delete;
    TextRewrite& operator=(const TextRewrite&) = delete;
    ~TextRewrite();  // drops new content that was neither committed nor aborted
};

// Opens the old file (a missing one reads as empty) and starts the new content. 0 or an error,
// with nothing changed (DOS_ENOPATH also for a path that, with the temporary name beside it,
// does not fit a DOS path).
int rewrite_open(TextRewrite* rw, const char* path);
// Starts new content for `path` without reading what is there.
int rewrite_create(TextRewrite* rw, const char* path);
// The next line of the old file: 0, DOS_ENMFILE at its end, or an error.
int rewrite_next(TextRewrite* rw, std::string* line);
// As rewrite_next, but every line whose first character is not one of `stops` is copied to the
// new content unchanged on the way (in large blocks: the rule would only copy it). An empty
// `stops` copies the whole rest of the file.
int rewrite_next_starting(TextRewrite* rw, std::string* line, const char* stops);
// Writes text ("\n" as CR LF) to the new content.
void rewrite_put(TextRewrite* rw, const std::string& text);
// Writes a line as text_reader_line gives it (a "\n" only at its end).
void rewrite_put_line(TextRewrite* rw, const std::string& line);
// Makes the new content the file's (0), or drops it.
int rewrite_commit(TextRewrite* rw);
void rewrite_abort(TextRewrite* rw);

// A handle closed, or new content dropped, when the scope is left before the owner did so
// (an allocation that fails midway); the owner sets the handle to -1 once it closed it.
struct HandleGuard {
    int* handle;
    ~HandleGuard();
};
struct DurableGuard {
    DurableFile* file;
    ~DurableGuard() { durable_abort(file); }
};

// Whether `part` occurs in `text`, folding the ASCII letters only.
bool ascii_contains(const std::string& text, const std::string& part);

// The hidden and system attributes of an existing file (0 when there is none), which a rewrite
// keeps: 0, or an error.
int kept_attributes(const char* path, uint8_t* attributes);
// Gives the new content, before its commit, the attributes the old file had: 0, or an error
// (the rewrite must then be dropped).
int apply_kept_attributes(DurableFile* file, uint8_t attributes);
// Whether a full path and the temporary names beside it fit a DOS path buffer.
bool path_fits(const std::string& path);

// A directory of the settings with its trailing backslash ("" stays "").
std::string settings_directory(const char* dir);
