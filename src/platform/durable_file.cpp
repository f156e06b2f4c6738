// Durable replacement of a file's content: temporary file, flush, renames with recovery, and
// the in-place rewrite from a copy aside where renames are refused.

#include "platform/durable_file.h"

#include <cstdio>
#include <cstring>

#include "platform/dos_directory.h"
#include "platform/dos_error.h"
#include "platform/dos_file.h"
#include "platform/host_path.h"

namespace {

constexpr int kMaxTempNumber = 9999;
constexpr size_t kCopyChunk = 32768;

// Clean-up steps are tried twice: a delete or rename that fails once (a busy share, a retried
// network request) must not leave a stray file or the user's file under a temporary name.
int retry_delete(const char* path) {
    int rc = dos_delete(path);
    if (rc != 0 && rc != DOS_ENOFILE) rc = dos_delete(path);
    return rc == DOS_ENOFILE ? 0 : rc;
}

int retry_rename(const char* from, const char* to) {
    int rc = dos_rename(from, to);
    if (rc != 0) rc = dos_rename(from, to);
    return rc;
}

// Copies the whole of `from` over `to` (opened for writing, cut at the end, flushed). With
// create_new the target must not exist yet. Sets the date and time when asked. *touched tells
// whether a byte of the target was changed (or the target made), so whether a failure may have
// damaged it.
int copy_bytes(const char* from, const char* to, bool create_new, const DurableFile* times,
               bool* touched) {
    *touched = false;
    int in = -1;
    if (int rc = dos_open(from, DOS_READ, &in)) return rc;
    int out = -1;
    int rc = create_new ? dos_create_new(to, DOS_ATTR_NORMAL, &out) : dos_open(to, DOS_WRITE, &out);
    if (rc) {
        dos_close(in);
        return rc;
    }
    if (create_new) *touched = true;
    static char buffer[kCopyChunk];
    for (;;) {
        size_t got = 0;
        if ((rc = dos_read(in, buffer, sizeof buffer, &got))) break;
        if (got == 0) break;
        size_t put = 0;
        rc = dos_write(out, buffer, got, &put);
        if (put > 0 || rc) *touched = true;
        if (rc) break;
        if (put != got) {
            rc = DOS_EGENERAL;
            break;
        }
    }
    if (rc == 0) {
        *touched = true;
        rc = dos_truncate(out);
    }
    if (rc == 0 && times && times->keep_time) rc = dos_set_file_time(out, times->date, times->time);
    if (rc == 0) rc = dos_commit(out);
    int close_out = dos_close(out);
    int close_in = dos_close(in);
    if (rc == 0) rc = close_out ? close_out : close_in;
    return rc;
}

// Whether two files hold the same bytes (false when either cannot be read).
bool same_bytes(const char* a, const char* b) {
    int ha = -1, hb = -1;
    if (dos_open(a, DOS_READ, &ha)) return false;
    if (dos_open(b, DOS_READ, &hb)) {
        dos_close(ha);
        return false;
    }
    static char left[kCopyChunk], right[kCopyChunk];
    bool same = true;
    for (;;) {
        size_t got_a = 0, got_b = 0;
        if (dos_read(ha, left, sizeof left, &got_a) || dos_read(hb, right, sizeof right, &got_b) ||
            got_a != got_b || std::memcmp(left, right, got_a) != 0) {
            same = false;
            break;
        }
        if (got_a == 0) break;
    }
    dos_close(ha);
    dos_close(hb);
    return same;
}

// The rewrite in place, for folders that refuse renames: the old content is copied aside, the
// new content copied over the file, and the copy aside removed once the file is whole.
int replace_in_place(DurableFile* f) {
    char aside[DOS_MAX_PATH];
    int number = 0;
    int rc = durable_temp_name(f->path, 1, aside, sizeof aside, &number);
    if (rc) return rc;
    bool touched = false;
    rc = copy_bytes(f->path, aside, true, nullptr, &touched);
    if (rc == DOS_ENOFILE && !touched) {
        // No old file: the new one is made from the temporary file.
        rc = copy_bytes(f->temp, f->path, true, f, &touched);
        if (rc && touched) retry_delete(f->path);
        retry_delete(f->temp);
        return rc;
    }
    if (rc) {
        if (touched) retry_delete(aside);
        retry_delete(f->temp);
        return rc;
    }
    rc = copy_bytes(f->temp, f->path, false, f, &touched);
    if (rc && touched) {
        // Put the old content back; the copy aside goes only when the file is whole again.
        bool ignored = false;
        int back = copy_bytes(aside, f->path, false, nullptr, &ignored);
        if (back) back = copy_bytes(aside, f->path, false, nullptr, &ignored);
        // A full disk refuses the copy back; the file may be whole all the same (the step that
        // failed came after the last byte).
        if (back && same_bytes(f->path, f->temp)) rc = back = 0;
        if (back && same_bytes(f->path, aside)) back = 0;
        if (back == 0) retry_delete(aside);
        retry_delete(f->temp);
        return rc;
    }
    if (rc) {
        retry_delete(aside);
        retry_delete(f->temp);
        return rc;
    }
    retry_delete(aside);
    retry_delete(f->temp);
    return 0;
}

// Moves the whole, closed temporary file f->temp over f->path; after a failure f->path is as it
// was and the temporary file is gone.
int replace_with_temp(DurableFile* f);

}  // namespace

int durable_temp_name(const char* path, int first, char* out, size_t size, int* number) {
    // The folder part of the path: up to its last separator or the drive's colon.
    size_t dir_len = 0;
    for (size_t i = 0; path[i]; ++i)
        if (path[i] == '\\' || path[i] == '/' || path[i] == ':') dir_len = i + 1;
    for (int n = first; n <= kMaxTempNumber; ++n) {
        int len = std::snprintf(out, size, "%.*sTMP%d.$$$", static_cast<int>(dir_len), path, n);
        if (len < 0 || static_cast<size_t>(len) >= size) return DOS_ENOPATH;
        uint8_t attributes = 0;
        int rc = dos_get_attributes(out, &attributes);
        if (rc == DOS_ENOFILE) {
            *number = n;
            return 0;
        }
        if (rc == DOS_ENOPATH || rc == DOS_EDRIVE) return rc;
    }
    return DOS_EEXIST;
}

int durable_begin(DurableFile* f, const char* path, int flags) {
    *f = DurableFile{};
    size_t len = std::strlen(path);
    if (len == 0 || len >= sizeof f->path) return DOS_ENOPATH;
    std::memcpy(f->path, path, len + 1);
    int number = 0;
    for (int first = 1;; first = number + 1) {
        if (int rc = durable_temp_name(path, first, f->temp, sizeof f->temp, &number)) return rc;
        int rc = dos_create_new(f->temp, DOS_ATTR_NORMAL, &f->handle, flags & DOS_TEXT);
        if (rc == 0) return 0;
        f->handle = -1;
        // Someone took the name between the test and the create: take the next one.
        if (rc != DOS_EEXIST) return rc;
    }
}

int durable_write(DurableFile* f, const void* bytes, size_t count) {
    if (f->failed || f->handle < 0) return DOS_EGENERAL;
    if (count == 0) return 0;
    size_t done = 0;
    int rc = dos_write(f->handle, bytes, count, &done);
    if (rc == 0 && done != count) rc = DOS_EGENERAL;
    if (rc) f->failed = true;
    return rc;
}

int durable_write_text(DurableFile* f, const char* text) {
    return durable_write(f, text, std::strlen(text));
}

void durable_keep_time(DurableFile* f, uint16_t date, uint16_t time) {
    f->keep_time = true;
    f->date = date;
    f->time = time;
}

void durable_abort(DurableFile* f) {
    if (f->handle >= 0) dos_close(f->handle);
    f->handle = -1;
    if (f->temp[0]) retry_delete(f->temp);
    f->temp[0] = 0;
}

int durable_commit(DurableFile* f) {
    if (f->handle < 0) return DOS_EBADF;
    int rc = f->failed ? DOS_EGENERAL : 0;
    if (rc == 0 && f->keep_time) rc = dos_set_file_time(f->handle, f->date, f->time);
    if (rc == 0) rc = dos_commit(f->handle);
    int closed = dos_close(f->handle);
    f->handle = -1;
    if (rc == 0) rc = closed;
    if (rc) {
        durable_abort(f);
        return rc;
    }
    return replace_with_temp(f);
}

int durable_commit_file(const char* temp, const char* path) {
    DurableFile f;
    size_t temp_len = std::strlen(temp);
    size_t path_len = std::strlen(path);
    if (temp_len == 0 || temp_len >= sizeof f.temp) return DOS_ENOPATH;
    std::memcpy(f.temp, temp, temp_len + 1);
    if (path_len == 0 || path_len >= sizeof f.path) {
        retry_delete(f.temp);
        return DOS_ENOPATH;
    }
    std::memcpy(f.path, path, path_len + 1);
    return replace_with_temp(&f);
}

namespace {

int replace_with_temp(DurableFile* f) {
    // A link stays a link: the new content replaces the file it leads to.
    int rc = host_final_path(f->path, f->path, sizeof f->path);
    if (rc) {
        durable_abort(f);
        return rc;
    }
    char old[DOS_MAX_PATH];
    int number = 0;
    rc = durable_temp_name(f->path, 1, old, sizeof old, &number);
    if (rc) {
        durable_abort(f);
        return rc;
    }
    rc = dos_rename(f->path, old);
    if (rc == 0) {
        rc = dos_rename(f->temp, f->path);
        if (rc == 0) {
            retry_delete(old);
            f->temp[0] = 0;
            return 0;
        }
        // The old file goes back under its name.
        retry_rename(old, f->path);
        durable_abort(f);
        return rc;
    }
    if (rc == DOS_ENOFILE) {
        // There was no old file: the new one only has to take the name.
        if (dos_rename(f->temp, f->path) == 0) {
            f->temp[0] = 0;
            return 0;
        }
    }
    rc = replace_in_place(f);
    f->temp[0] = 0;
    return rc;
}

}  // namespace
