#pragma once
// Replacing a file's content so that neither a failure nor a stop loses or damages it.
//
// The new content goes into a temporary file beside the old one ("TMPn.$$$"); on commit it is
// flushed and put in the old file's place in one step of the host (the platform's own commit,
// below DOS, whose renames never replace a file), and the folder is flushed. Where the folder
// refuses renames (some folders shared into emulators and virtual machines do), the old content
// is copied aside, the file rewritten in place and the copy removed only when the file is whole.
//
// Each temporary file is noted in the folder's "TMP0.$$$" before anything is written under it,
// and the note goes when the rewrite ends. A process stopped midway (killed, its window closed,
// the power gone) thus leaves the file with its old or its new content, or, where renames are
// refused, being rewritten with its whole old content noted aside; the next rewrite of any file
// in that folder first puts every such rewrite right: the old content copied aside goes back
// over its file, every other temporary file is removed (a stopped rewrite never counts as
// done), and the notes go. Whatever fails, the file ends with either its old or its new content
// under its own name, and no temporary file stays behind (a copy aside stays, with its note,
// only when even putting the old content back failed: the next rewrite tries again).

#include <cstddef>
#include <cstdint>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"

struct DurableFile {
    char path[DOS_MAX_PATH] = {};  // the file whose content is replaced
    char temp[DOS_MAX_PATH] = {};  // where the new content is written
    int handle = -1;               // the temporary file's handle while open
    bool failed = false;           // a write has failed: commit will refuse
    bool keep_time = false;        // give the result this date and time
    uint16_t date = 0;
    uint16_t time = 0;
};

// Starts new content for `path`: flags 0 for a binary file, DOS_TEXT for a text file (LF
// written as CR LF). 0, or a DosError with nothing created.
[[nodiscard]] DosError durable_begin(DurableFile* file, const char* path, int flags);
// Appends bytes or a text to the new content. A failure is remembered; commit then refuses.
[[nodiscard]] DosError durable_write(DurableFile* file, const void* bytes, size_t count);
[[nodiscard]] DosError durable_write_text(DurableFile* file, const char* text);
// The result gets this date and time (packed DOS words) instead of the time of the rewrite.
void durable_keep_time(DurableFile* file, uint16_t date, uint16_t time);
// Makes the new content the file's. 0 when it is; otherwise a DosError, with the file as it was.
[[nodiscard]] DosError durable_commit(DurableFile* file);
// Makes a whole, closed file that the caller wrote at `temp` (a name from durable_temp_name, in
// the folder of `path`) the content of `path`, replacing the old file as durable_commit does;
// after a failure `path` is the old file (or absent when there was none) and `temp` is removed.
// 0, or a DosError.
[[nodiscard]] DosError durable_commit_file(const char* temp, const char* path);
// Drops the new content; the file stays as it was.
void durable_abort(DurableFile* file);

// A free temporary name "TMPn.$$$" (n counted up from `first`) in the folder of `path`, noted
// as new content for `path` (after durable_recover): 0, or DOS_EEXIST when none is free.
// *number gets n. The note goes with durable_commit_file or durable_drop_file.
[[nodiscard]] DosError durable_temp_name(const char* path, int first, char* out, size_t size,
                                         int* number);
// Gives up a name from durable_temp_name: the file under it, if any, and its note go.
void durable_drop_file(const char* temp);
// A name from durable_temp_name whose file became a new file by a rename of its own. Its note
// stays, and the next durable_temp_name for new content in the folder takes the name again
// without a write, until durable_settle.
void durable_name_taken(const char* temp);
// Drops the notes that durable_name_taken kept (and the notes file when nothing else is in it).
// Runs when the program ends; a receipt's end and a plan's comparison call it first, so that
// neither sees them.
void durable_settle();
// Puts right what stopped rewrites left in the folder of `path` (see above). Call it before
// reading a file that is to be rewritten, so that the edit starts from the whole file. 0, or the
// DosError that keeps the folder as it is (nothing new may then be written there).
[[nodiscard]] DosError durable_recover(const char* path);
// Forgets the rewrites under way (a test that stops in the middle of one).
void durable_reset();
