// The library's error-explanation file PANELLIB.IDX: a title and an explanation per error code.

#include <cstring>

#include "locale/format.h"
#include "messages/internal/message_state.h"
#include "messages/language_search.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "platform/base/byte_order.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_file.h"

namespace {

// Finds the title and the explanation message for an error code in an indexed binary file.
// err_open checks the header and keeps handle, base position and path in one shared state; a
// lookup then reads the code's index entry, its title and a list of context and message pairs.
// After err_close_handle the file still counts as open, but err_lookup opens and closes it around
// each call. Titles are returned as pointers into the shared state, so a later lookup overwrites
// them.
constexpr const char* kErrorFile = "PANELLIB.IDX";
constexpr size_t kTitleSize = 41;
constexpr int kMaxPairs = 4096;  // an explanation list longer than this is taken as damaged

struct ErrorFileState {
    int handle = -1;
    // File position just behind the header; the offsets stored in the file count from here.
    uint32_t base = 0;
    char title[kTitleSize] = {};
    // The file was open and its handle was given back: each lookup opens it for the time.
    bool on_demand = false;
    char path[MSG_PATH_SIZE] = {};
};

ErrorFileState& state() {
    static ErrorFileState s;
    return s;
}

// A short read still returns true, so callers must compare `done` with what they need.
bool read_at(uint32_t position, void* buffer, size_t count, size_t* done) {
    ErrorFileState& s = state();
    uint32_t at = 0;
    *done = 0;
    if (s.handle < 0) return false;
    if (dos_seek(s.handle, position, DOS_SEEK_SET, &at) != 0 || at != position) return false;
    return dos_read(s.handle, buffer, count, done) == 0;
}

// A lookup that failed: reported on the error screen, or the end of the program when the error
// screen is already two reports deep (the nested report would fail the same way).
const char* failed(int* message, int library_error, int library_message, int code) {
    const MsgHooks& hooks = msg_hooks();
    if (hooks.reports_open && hooks.reports_open() >= 2) {
        if (hooks.exit_callback) hooks.exit_callback(1);
        if (hooks.shutdown) hooks.shutdown();
        format_print("Unable to access the error file \"%s\".\r\n", kErrorFile);
        format_print("The error file is probably not the most current version.\r\n");
        platform_exit(1);
    }
    // A zero for either number skips that report.
    if (library_error && hooks.report_error)
        hooks.report_error(MSG_LIBRARY + library_error, kErrorFile);
    if (library_message && hooks.report_message) hooks.report_message(library_message, code);
    ErrorFileState& s = state();
    // Filled only after the hooks have run, so a lookup made during a report cannot leave its own
    // title here.
    std::memset(s.title, 0, sizeof s.title);
    std::strncpy(s.title, msg_text(msg_library(LMSG_NO_ERROR_FILE)), sizeof s.title - 1);
    if (message) *message = msg_library(LMSG_NO_EXPLANATION);
    return s.title;
}

}  // namespace

int err_open() {
    // Gives back an earlier handle and clears the state, so a failed open leaves the file closed.
    err_close();
    char path[MSG_PATH_SIZE] = {};
    if (msg_find(kErrorFile, path, nullptr) != 0) return -1;
    int handle = -1;
    if (dos_open(path, DOS_READ, &handle) != 0) return -1;
    uint8_t header[410 + 7];
    size_t done = 0;
    if (dos_read(handle, header, sizeof header, &done) != 0) done = 0;
    // The mark must lie in the first 410 bytes, so the 7 bytes starting at it always fit the
    // array. Only bytes really read are searched.
    const void* mark = std::memchr(header, 0x1A, done < 410 ? done : 410);
    size_t at = mark ? static_cast<size_t>(static_cast<const uint8_t*>(mark) - header) : 0;
    if (!mark || at + 7 > done || header[at + 1] != 0x01 || header[at + 2] != 0x23 ||
        header[at + 3] != 0xFA || header[at + 4] != 3 || header[at + 5] != 1) {
        (void)dos_close(handle);
        return -1;
    }
    state().handle = handle;
    // A mark at offset 100 puts the base at 107.
    state().base = static_cast<uint32_t>(at + 7);
    std::memcpy(state().path, path, sizeof path);
    return 0;
}

void err_close_handle() {
    ErrorFileState& s = state();
    if (s.handle < 0) return;
    (void)dos_close(s.handle);
    s.handle = -1;
    // Set only when a handle was really open; a file that was never opened does not become
    // available on demand.
    s.on_demand = true;
}

void err_close() {
    ErrorFileState& s = state();
    if (s.handle >= 0) (void)dos_close(s.handle);
    // Also clears the path and on_demand, so err_is_open turns false.
    s = ErrorFileState{};
}

bool err_is_open() {
    return state().handle >= 0 || state().on_demand;
}

namespace {
const char* lookup(int code, int context, int* message);
}

const char* err_lookup(int code, int context, int* message) {
    ErrorFileState& s = state();
    if (!s.on_demand || s.handle >= 0) return lookup(code, context, message);
    // If the file cannot be opened again, lookup still runs and reports the failure through its
    // usual path.
    if (dos_open(s.path, DOS_READ, &s.handle) != 0) s.handle = -1;
    const char* title = lookup(code, context, message);
    if (s.handle >= 0) (void)dos_close(s.handle);
    s.handle = -1;
    return title;
}

namespace {
const char* lookup(int code, int context, int* message) {
    ErrorFileState& s = state();
    code &= 0xFFFF;
    // Sign-extended from 16 bits to compare equal with the contexts read by le16s.
    context = static_cast<int16_t>(context);
    if (!(code & 0x8000)) {
        // The one built-in entry: no title, and library message 2 for every context.
        s.title[0] = 0;
        if (message) *message = msg_library(LMSG_NO_EXPLANATION);
        return s.title;
    }
    // The high bit only marks codes kept in the file: 0x8005 is entry 5, at base + 40.
    uint32_t index = static_cast<uint32_t>(code & 0x7FFF);
    uint8_t entry[8];
    size_t done = 0;
    if (s.handle < 0 || !read_at(s.base + 8 * index, entry, sizeof entry, &done))
        return failed(message, 2, 0, code);
    if (done != sizeof entry) return failed(message, 3, 0, code);
    uint32_t title_at = le32(entry), list_at = le32(entry + 4);
    if (title_at == 0 || list_at == 0) return failed(message, 0, 114, code);
    char title[kTitleSize] = {};
    // A title near the end of the file may come back short, so 2 bytes are enough. It goes into a
    // local buffer, and the shared title changes only once a pair matches.
    if (!read_at(s.base + title_at, title, kTitleSize, &done) || done < 2)
        return failed(message, 3, 0, code);
    title[kTitleSize - 1] = 0;
    uint8_t pair[4];
    for (int i = 0; i < kMaxPairs; ++i) {
        if (!read_at(s.base + list_at + 4u * static_cast<uint32_t>(i), pair, 4, &done) || done != 4)
            return failed(message, 3, 0, code);
        int pair_context = le16s(pair), pair_message = le16s(pair + 2);
        // A message of -1 or -2 matches any context and so ends the list. With -2 the context
        // field itself holds the message number: the pair 7, -2 gives message 7.
        if (pair_message == -1 || pair_message == -2 || pair_context == context) {
            int chosen = pair_message == -1   ? msg_library(LMSG_NO_EXPLANATION)
                         : pair_message == -2 ? pair_context
                                              : pair_message;
            if (message) *message = chosen & 0xFFFF;
            std::memcpy(s.title, title, kTitleSize);
            return s.title;
        }
    }
    // No match within kMaxPairs is reported like a short read, which keeps a list without an end
    // from looping on.
    return failed(message, 3, 0, code);
}
}  // namespace
