// File handles: binary and text mode as the DOS run-time library has them, dates and times,
// read-only rules, fault injection.

#include "platform/dos/dos_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/base/console.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/file_table.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

// Under a host file-size limit (ulimit -f) a write past it fails (EFBIG) instead of ending the
// process, so that the program reports it as it reports a full disk: set as every program that
// writes files starts.
const bool g_size_limit_fails_writes = signal(SIGXFSZ, SIG_IGN) != SIG_ERR;

constexpr int kFirstHandle = 5;
constexpr size_t kBufferSize = 32768;
constexpr size_t kReadAhead = 256 * 1024;
constexpr size_t kWriteBehind = 256 * 1024;
constexpr size_t kHoldAfter = 4 * 1024 * 1024;
constexpr unsigned char kCtrlZ = 0x1A;

enum class Device { file, nul, con };

// Buffers that host reads fill are not cleared first: a large one then costs only the pages
// that a read touches (a small file's read-ahead touches one).
template <typename T>
struct Uncleared : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = Uncleared<U>;
    };
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
};
using Bytes = std::vector<char, Uncleared<char>>;

struct Handle {
    bool used = false;
    DriveBackend* backend = nullptr;  // a file's: where its bytes are
    BackendFile file;
    Device device = Device::file;
    bool text = false;
    int access = DOS_READ;
    bool ctrl_z = false;  // a text read met Ctrl-Z: the file ends there
    Bytes in;             // bytes read ahead from the host file, not yet taken
    size_t in_pos = 0;
    size_t in_len = 0;
    std::string out;  // bytes of a text handle not yet written to the host file
    bool time_set = false;
    uint16_t date = 0;
    uint16_t time = 0;
    bool written = false;     // the file changed: DOS sets its archive bit at the close
    HandleRecord record;      // what its open recorded for the receipt
    int drive = -1;           // its drive (A = 0), for the close's write of a date
    bool no_reserve = false;  // the host file system reserves no space: writes go straight on
    size_t straight = 0;      // bytes written straight to the host file
    off_t reserved_from = 0;  // host space reserved for bytes held back, [from, to)
    off_t reserved_to = 0;
    off_t reserved_most = 0;  // the furthest reservation asked for, given back at the close
    int held_error = 0;       // held-back bytes that failed after all, told at the next write
};

struct FileTable {
    std::array<Handle, DOS_MAX_HANDLES> handles;
    // Small binary writes of one handle, held back and written as one host write.
    int held = 0;       // the handle whose bytes are held, 0 for none
    pid_t held_by = 0;  // the process that holds them (a forked child does not)
    Bytes held_bytes;
    size_t held_len = 0;
    int size_limit = -1;  // whether the process has a host file-size limit; -1 not asked
    ~FileTable();
};

FileTable g_files;

Handle* lookup(int handle) {
    if (handle < kFirstHandle || handle >= DOS_MAX_HANDLES) return nullptr;
    Handle& h = g_files.handles[handle];
    return h.used ? &h : nullptr;
}

// The file's read, write, seek and cut, as the host calls give them.
ssize_t io_read(Handle& h, void* buf, size_t n) {
    return h.backend->read(h.file, buf, n);
}

ssize_t io_write(Handle& h, const void* buf, size_t n) {
    return h.backend->write(h.file, buf, n);
}

off_t io_seek(Handle& h, off_t offset, int whence) {
    return h.backend->seek(h.file, offset, whence);
}

int io_truncate(Handle& h, off_t at) {
    return h.backend->truncate(h.file, at);
}

int write_all(Handle& h, const char* data, size_t count, size_t* done) {
    size_t written = 0;
    while (written < count) {
        ssize_t n = io_write(h, data + written, count - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            *done = written;
            // A full disk is a short count under DOS, not an error.
            return errno == ENOSPC || errno == EDQUOT ? 0 : DOS_EGENERAL;
        }
        if (n == 0) break;
        written += static_cast<size_t>(n);
    }
    *done = written;
    return 0;
}

int flush_out(Handle& h) {
    if (h.out.empty()) return 0;
    if (guard_disk_full()) {
        h.out.clear();
        return DOS_EGENERAL;
    }
    size_t done = 0;
    int rc = write_all(h, h.out.data(), h.out.size(), &done);
    bool whole = done == h.out.size();
    h.out.clear();
    return rc ? rc : (whole ? 0 : DOS_EGENERAL);
}

// Gives the bytes read ahead back to the host file, so that its offset is the logical one.
void drop_read_ahead(Handle& h) {
    size_t ahead = h.in_len - h.in_pos;
    if (ahead) io_seek(h, -static_cast<off_t>(ahead), SEEK_CUR);
    h.in_pos = h.in_len = 0;
}

// Reads more of the host file behind what is still unread. false at the end or on an error.
bool fill(Handle& h, int* error) {
    if (h.in.size() < kBufferSize) h.in.resize(kBufferSize);
    if (h.in_pos > 0) {
        std::memmove(h.in.data(), h.in.data() + h.in_pos, h.in_len - h.in_pos);
        h.in_len -= h.in_pos;
        h.in_pos = 0;
    }
    for (;;) {
        ssize_t n = io_read(h, h.in.data() + h.in_len, h.in.size() - h.in_len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *error = DOS_EGENERAL;
            return false;
        }
        h.in_len += static_cast<size_t>(n);
        return n > 0;
    }
}

// One byte as a text handle gives it: CR LF is LF, Ctrl-Z ends the file. 1 byte, 0 end, -1 error.
int text_byte(Handle& h, char* c, int* error) {
    if (h.ctrl_z) return 0;
    if (h.in_pos == h.in_len && !fill(h, error)) return *error ? -1 : 0;
    char b = h.in[h.in_pos];
    if (static_cast<unsigned char>(b) == kCtrlZ) {
        h.ctrl_z = true;
        return 0;
    }
    if (b == '\r') {
        if (h.in_pos + 1 == h.in_len) fill(h, error);
        if (*error) return -1;
        if (h.in_pos + 1 < h.in_len && h.in[h.in_pos + 1] == '\n') {
            h.in_pos += 2;
            *c = '\n';
            return 1;
        }
    }
    ++h.in_pos;
    *c = b;
    return 1;
}

bool same_host_file(Handle& a, Handle& b) {
    return a.backend == b.backend && a.backend->same_file(a.file, b.file);
}

// A change through one handle makes what other handles of the same file read ahead stale: DOS
// handles share one view of a file, so they read it again.
void drop_others_read_ahead(Handle& changed) {
    for (Handle& other : g_files.handles)
        if (&other != &changed && other.used && other.device == Device::file &&
            other.in_len > other.in_pos && same_host_file(changed, other))
            drop_read_ahead(other);
}

// Writes the bytes held back for a handle. A failure is the handle's own: its next write or
// its close reports it.
int write_held() {
    FileTable& t = g_files;
    if (!t.held) return 0;
    Handle& h = t.handles[t.held];
    size_t len = t.held_len;
    t.held = 0;
    t.held_len = 0;
    if (t.held_by != getpid()) return 0;
    size_t done = 0;
    int rc = write_all(h, t.held_bytes.data(), len, &done);
    if (rc == 0 && done != len) rc = DOS_EGENERAL;
    if (rc) h.held_error = rc;
    return rc;
}

// Before a call acts on a handle, bytes held back for it or for the same file reach the host
// file, so that every handle sees one file as DOS handles do.
void settle(Handle& h) {
    FileTable& t = g_files;
    if (!t.held) return;
    Handle& owner = t.handles[t.held];
    if (&owner == &h || same_host_file(owner, h)) write_held();
}

bool size_limited() {
    FileTable& t = g_files;
    if (t.size_limit < 0) {
        struct rlimit limit;
        t.size_limit = getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
    }
    return t.size_limit != 0;
}

// A small binary write to a host file is held back, so that a program writing block by block
// pays one host write per kWriteBehind bytes. Bytes are held only in host space reserved for
// them beforehand: a full disk then fails the reservation, and that DOS call writes straight to
// the host file, so a short count still reaches exactly the call whose bytes do not fit. Where
// the host cannot reserve space (or a file-size limit could refuse a write), nothing is held.
// The first kHoldAfter bytes of a handle go straight on: giving back the space reserved past
// the end costs the host a cut at the close, which only a large file repays.
bool hold_write(Handle& h, int index, const char* src, size_t count) {
    FileTable& t = g_files;
    if (!h.backend->holds_writes() || h.no_reserve || count == 0 || count >= kWriteBehind / 4 ||
        h.straight < kHoldAfter || size_limited())
        return false;
    if (t.held && (t.held != index || t.held_len + count > kWriteBehind) && write_held() != 0)
        return false;
    if (!t.held) {
        off_t at = io_seek(h, 0, SEEK_CUR);
        if (at < 0) return false;
        off_t end = at + static_cast<off_t>(kWriteBehind);
        if (at < h.reserved_from || end > h.reserved_to) {
            if (end > h.reserved_most) h.reserved_most = end;
            if (fallocate(h.file.fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(kWriteBehind)) !=
                0) {
                if (errno != ENOSPC && errno != EDQUOT && errno != EINTR) h.no_reserve = true;
                return false;
            }
            h.reserved_from = at;
            h.reserved_to = end;
        }
        if (t.held_bytes.size() < kWriteBehind) t.held_bytes.resize(kWriteBehind);
        t.held = index;
        t.held_by = getpid();
    }
    std::memcpy(t.held_bytes.data() + t.held_len, src, count);
    t.held_len += count;
    return true;
}

// A cut frees what any handle of the file had reserved past it: each reserves again.
void forget_reserves(Handle& cut) {
    for (Handle& other : g_files.handles)
        if (other.used && other.device == Device::file && other.reserved_to > 0 &&
            (&other == &cut || same_host_file(cut, other)))
            other.reserved_from = other.reserved_to = 0;
}

// Space reserved past the file's end goes back to the host when the handle closes: a cut at
// the file's own length frees it (a hole punched past the end would not, on every host).
void give_back_reserve(Handle& h) {
    if (h.reserved_most == 0) return;
    struct stat st;
    if (fstat(h.file.fd, &st) == 0 && st.st_size < h.reserved_most) {
        ftruncate(h.file.fd, st.st_size);
        forget_reserves(h);
    }
    h.reserved_from = h.reserved_to = h.reserved_most = 0;
}

// Small reads of a file opened only for reading are served from one large host read, so that a
// program reading block by block pays one system call per kReadAhead bytes, not per block. A
// failing read-ahead is not reported: the bytes asked for are then read as they were asked, so an
// error reaches exactly the DOS call whose own bytes cannot be read.
bool read_ahead(Handle& h) {
    // Without memory for the read-ahead the bytes are read as they were asked.
    if (h.in.size() < kReadAhead) try {
            h.in.resize(kReadAhead);
        } catch (const std::bad_alloc&) {
            return false;
        }
    h.in_pos = h.in_len = 0;
    for (;;) {
        ssize_t n = io_read(h, h.in.data(), kReadAhead);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        h.in_len = static_cast<size_t>(n);
        return true;
    }
}

int binary_read(Handle& h, char* dst, size_t count, size_t* done) {
    size_t got = 0;
    size_t ahead = h.in_len - h.in_pos;
    if (ahead == 0 && h.access == DOS_READ && count < kReadAhead / 4 && read_ahead(h))
        ahead = h.in_len;
    if (ahead) {
        size_t take = ahead < count ? ahead : count;
        std::memcpy(dst, h.in.data() + h.in_pos, take);
        h.in_pos += take;
        got = take;
        if (got < count && h.access == DOS_READ && count < kReadAhead / 4 && read_ahead(h)) {
            take = h.in_len < count - got ? h.in_len : count - got;
            std::memcpy(dst + got, h.in.data(), take);
            h.in_pos = take;
            got += take;
        }
    }
    while (got < count) {
        ssize_t n = io_read(h, dst + got, count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *done = got;
            return DOS_EGENERAL;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    *done = got;
    return 0;
}

int allocate(Handle** out) {
    for (int i = kFirstHandle; i < DOS_MAX_HANDLES; ++i) {
        if (!g_files.handles[i].used) {
            g_files.handles[i] = Handle{};
            g_files.handles[i].used = true;
            *out = &g_files.handles[i];
            return i;
        }
    }
    return -1;
}

enum class OpenKind { open, create, create_new };

int open_common(const char* path, int mode, OpenKind kind, int attributes, int* handle) {
    if (DosError fault = guard_check(kind == OpenKind::open ? DriveOp::open : DriveOp::create))
        return fault;
    if (kind != OpenKind::open && guard_disk_full()) return DOS_EACCES;
    if (!path || !*path) return DOS_ENOFILE;
    HostPath r;
    if (int rc = host_resolve(path, &r)) return rc;
    int access = mode & 3;
    if (access > DOS_READ_WRITE) return DOS_EINVAL_ACCESS;
    if (r.is_device) {
        std::string base = r.leaf.substr(0, r.leaf.find('.'));
        if (base != "NUL" && base != "CON") return DOS_EACCES;
        Handle* h = nullptr;
        int index = allocate(&h);
        if (index < 0) return DOS_EMFILE;
        h->device = base == "NUL" ? Device::nul : Device::con;
        h->access = kind == OpenKind::open ? access : DOS_READ_WRITE;
        h->text = (mode & DOS_TEXT) != 0;
        *handle = index;
        return 0;
    }
    if (r.is_root || r.leaf.empty()) return DOS_EACCES;
    // A pipe or a host device where a file should be: DOS cannot read such a device either.
    if (r.exists && r.is_special) return DOS_EACCES;
    DriveBackend& backend = drive_backend(r);
    if (kind == OpenKind::open) {
        if (!r.exists) return DOS_ENOFILE;
        if (r.is_dir) return DOS_EACCES;
        if (access != DOS_READ && backend.refuses_as_read_only(r)) return DOS_EACCES;
    } else {
        if (r.exists) {
            if (kind == OpenKind::create_new) return DOS_EEXIST;
            if (r.is_dir || backend.refuses_as_read_only(r)) return DOS_EACCES;
        }
        access = DOS_READ_WRITE;
    }
    if (kind != OpenKind::open || access != DOS_READ)
        if (int rc = drive_ready(r.drive, true)) return rc;
    Handle* h = nullptr;
    int index = allocate(&h);
    if (index < 0) return DOS_EMFILE;
    BackendOpen how = kind == OpenKind::open     ? BackendOpen::open
                      : kind == OpenKind::create ? BackendOpen::create
                                                 : BackendOpen::create_new;
    bool changes = kind != OpenKind::open || access != DOS_READ;
    const char* what = kind == OpenKind::open ? "write" : "create";
    ChangeScope change(r, r.host, what, changes);
    if (int rc = backend.open(r, how, access, attributes, changes, &h->file)) {
        change.done();
        *h = Handle{};
        return rc;
    }
    h->backend = &backend;
    guard_record_open(change, r, changes, &h->record);
    h->drive = r.drive;
    h->written = h->file.stamp_at_close;
    h->access = access;
    h->text = (mode & DOS_TEXT) != 0;
    *handle = index;
    return 0;
}

// A program that ends with files open still has their bytes written, as DOS closes them.
FileTable::~FileTable() {
    write_held();
}

}  // namespace

void dos_close_all() {
    write_held();
    for (int i = kFirstHandle; i < DOS_MAX_HANDLES; ++i) {
        Handle& h = g_files.handles[i];
        // Each file is closed as DOS closes it: what was written is in it, and on an image its
        // entry names it.
        if (h.used && h.device == Device::file) {
            flush_out(h);
            give_back_reserve(h);
            h.backend->abandon(h.file, {h.written, h.time_set, h.date, h.time, false});
        }
        h = Handle{};
    }
    g_files.size_limit = -1;
    folder_backend().close_all();
    image_backend().close_all();
}

void dos_write_held() {
    write_held();
}

int dos_open_handle_count() {
    int n = 0;
    for (const Handle& h : g_files.handles) n += h.used ? 1 : 0;
    return n;
}

DosError dos_open(const char* path, int mode, int* handle) {
    return dos_error(open_common(path, mode, OpenKind::open, 0, handle));
}

DosError dos_create(const char* path, int attributes, int* handle, int flags) {
    return dos_error(open_common(path, DOS_READ_WRITE | (flags & DOS_TEXT), OpenKind::create,
                                 attributes, handle));
}

DosError dos_create_new(const char* path, int attributes, int* handle, int flags) {
    return dos_error(open_common(path, DOS_READ_WRITE | (flags & DOS_TEXT), OpenKind::create_new,
                                 attributes, handle));
}

// The walk a handle's file was found by (its folder and name there), for the receipt's looks.
static HostPath walk_of(const Handle& h) {
    HostPath r;
    r.host = r.name_host = h.record.host;
    r.dir = r.name_dir = h.file.dir;
    r.entry = r.name_entry = h.file.entry;
    r.exists = true;
    return r;
}

DosError dos_close(int handle) {
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    bool failed = guard_step(DriveOp::close) != FaultOutcome::none;
    int rc = 0;
    // A date set through the handle is written at the close: a protected medium refuses it
    // there (on a handle that only read, nothing else would reach the medium).
    if (h->device == Device::file && h->time_set) {
        if (int ready = drive_ready(h->drive, true)) {
            h->time_set = false;
            rc = ready;
        }
    }
    // A date set through a handle opened only for reading changes the file too.
    bool dated = guard_dated(h->record, h->time_set);
    if (h->device == Device::file) {
        settle(*h);
        int flushed = h->held_error ? h->held_error : flush_out(*h);
        if (rc == 0) rc = flushed;
        give_back_reserve(*h);
        HostPath walked = walk_of(*h);
        const HostPath* found = h->file.dir ? &walked : nullptr;
        bool through_walk =
            guard_close_before(h->record, found, h->time_set, h->access == DOS_READ, dated);
        int closed =
            h->backend->close(h->file, {h->written, h->time_set, h->date, h->time, through_walk});
        if (rc == 0) rc = closed;
        guard_close_after(h->record, found, dated);
    }
    *h = Handle{};
    return dos_error(failed ? DOS_EGENERAL : rc);
}

DosError dos_read(int handle, void* buffer, size_t count, size_t* done) {
    size_t ignored;
    if (!done) done = &ignored;
    *done = 0;
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (h->access == DOS_WRITE) return DOS_EACCES;
    if (DosError fault = guard_check(DriveOp::read)) return fault;
    if (h->device == Device::nul) return DOS_OK;
    if (h->device == Device::con) {
        size_t got = 0;
        char* dst = static_cast<char*>(buffer);
        while (got < count) {
            int c = con_read_key();
            if (c < 0) break;
            dst[got++] = static_cast<char>(c);
            if (c == '\n') break;
        }
        *done = got;
        return DOS_OK;
    }
    settle(*h);
    if (int rc = flush_out(*h)) return dos_error(rc);
    char* dst = static_cast<char*>(buffer);
    if (!h->text) return dos_error(binary_read(*h, dst, count, done));
    int error = 0;
    size_t got = 0;
    while (got < count) {
        int r = text_byte(*h, dst + got, &error);
        if (r <= 0) break;
        ++got;
    }
    *done = got;
    return dos_error(error);
}

DosError dos_read_line(int handle, char* buffer, size_t size, size_t* length) {
    size_t ignored;
    if (!length) length = &ignored;
    *length = 0;
    if (size == 0) return DOS_EINVAL_FUNCTION;
    buffer[0] = 0;
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (h->access == DOS_WRITE) return DOS_EACCES;
    if (DosError fault = guard_check(DriveOp::read_line)) return fault;
    if (h->device != Device::file) return DOS_ENMFILE;
    settle(*h);
    if (int rc = flush_out(*h)) return dos_error(rc);
    int error = 0;
    size_t got = 0;
    while (got + 1 < size) {
        char c;
        int r;
        if (h->text) {
            r = text_byte(*h, &c, &error);
        } else {
            if (h->in_pos == h->in_len && !fill(*h, &error))
                r = error ? -1 : 0;
            else {
                c = h->in[h->in_pos++];
                r = 1;
            }
        }
        if (r <= 0) break;
        buffer[got++] = c;
        if (c == '\n') break;
    }
    buffer[got] = 0;
    *length = got;
    if (error) return dos_error(error);
    return got == 0 ? DOS_ENMFILE : DOS_OK;
}

DosError dos_write(int handle, const void* buffer, size_t count, size_t* done) {
    size_t ignored;
    if (!done) done = &ignored;
    *done = 0;
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (h->access == DOS_READ) return DOS_EACCES;
    FaultOutcome fault = guard_step(DriveOp::write);
    if (fault == FaultOutcome::fail) return DOS_EGENERAL;
    if (fault == FaultOutcome::disk_full || guard_disk_full()) return DOS_OK;
    if (fault == FaultOutcome::short_write) count /= 2;
    const char* src = static_cast<const char*>(buffer);
    if (h->device == Device::nul) {
        *done = count;
        return DOS_OK;
    }
    if (h->device == Device::con) {
        con_write(src, count);
        *done = count;
        return DOS_OK;
    }
    if (g_files.held != handle) settle(*h);
    drop_read_ahead(*h);
    drop_others_read_ahead(*h);
    h->ctrl_z = false;
    if (count > 0) h->written = true;
    if (!h->text) {
        if (int rc = flush_out(*h)) return dos_error(rc);
        if (h->held_error) {
            int rc = h->held_error;
            h->held_error = 0;
            return dos_error(rc);
        }
        if (hold_write(*h, handle, src, count)) {
            *done = count;
            return DOS_OK;
        }
        if (g_files.held == handle && write_held() != 0) {
            h->held_error = 0;
            return DOS_EGENERAL;
        }
        int rc = write_all(*h, src, count, done);
        h->straight += *done;
        return dos_error(rc);
    }
    for (size_t i = 0; i < count; ++i) {
        if (src[i] == '\n') h->out += '\r';
        h->out += src[i];
    }
    *done = count;
    if (h->out.size() >= kBufferSize) return dos_error(flush_out(*h));
    return DOS_OK;
}

DosError dos_write_text(int handle, const char* text) {
    size_t len = std::strlen(text);
    size_t done = 0;
    int rc = dos_write(handle, text, len, &done);
    if (rc == 0 && done != len) return DOS_EGENERAL;
    return dos_error(rc);
}

DosError dos_seek(int handle, int64_t offset, int origin, uint32_t* position) {
    uint32_t ignored;
    if (!position) position = &ignored;
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (DosError fault = guard_check(DriveOp::seek)) return fault;
    if (h->device != Device::file) {
        *position = 0;
        return DOS_OK;
    }
    settle(*h);
    if (int rc = flush_out(*h)) return dos_error(rc);
    drop_read_ahead(*h);
    int whence = origin == DOS_SEEK_SET ? SEEK_SET : origin == DOS_SEEK_CUR ? SEEK_CUR : SEEK_END;
    if (origin < DOS_SEEK_SET || origin > DOS_SEEK_END) return DOS_EINVAL_FUNCTION;
    off_t at = io_seek(*h, static_cast<off_t>(offset), whence);
    if (at < 0) return DOS_EINVAL_FUNCTION;
    h->ctrl_z = false;
    *position = at > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(at);
    return DOS_OK;
}

DosError dos_truncate(int handle) {
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (h->access == DOS_READ) return DOS_EACCES;
    if (DosError fault = guard_check(DriveOp::truncate)) return fault;
    if (h->device != Device::file) return DOS_OK;
    settle(*h);
    if (int rc = flush_out(*h)) return dos_error(rc);
    drop_read_ahead(*h);
    drop_others_read_ahead(*h);
    off_t at = io_seek(*h, 0, SEEK_CUR);
    if (at < 0 || io_truncate(*h, at) != 0) return DOS_EGENERAL;
    forget_reserves(*h);
    if (h->reserved_most > at) h->reserved_most = 0;
    h->written = true;
    return DOS_OK;
}

DosError dos_commit(int handle) {
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (DosError fault = guard_check(DriveOp::commit)) return fault;
    if (h->device != Device::file) return DOS_OK;
    settle(*h);
    if (h->held_error) {
        int rc = h->held_error;
        h->held_error = 0;
        return dos_error(rc);
    }
    if (int rc = flush_out(*h)) return dos_error(rc);
    return dos_error(h->backend->commit(h->file, h->access == DOS_READ));
}

DosError dos_get_file_time(int handle, uint16_t* date, uint16_t* time) {
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (DosError fault = guard_check(DriveOp::get_time)) return fault;
    if (h->time_set) {
        *date = h->date;
        *time = h->time;
        return DOS_OK;
    }
    if (h->device != Device::file) {
        host_to_dos_time(::time(nullptr), date, time);
        return DOS_OK;
    }
    settle(*h);
    return dos_error(h->backend->file_time(h->file, date, time));
}

DosError dos_set_file_time(int handle, uint16_t date, uint16_t time) {
    Handle* h = lookup(handle);
    if (!h) return DOS_EBADF;
    if (DosError fault = guard_check(DriveOp::set_time)) return fault;
    h->time_set = true;
    h->date = date;
    h->time = time;
    return DOS_OK;
}

DosError dos_fopen(const char* path, const char* mode, int* handle) {
    if (!mode || !*mode) return DOS_EINVAL_ACCESS;
    bool plus = std::strchr(mode, '+') != nullptr;
    int text = std::strchr(mode, 'b') ? 0 : DOS_TEXT;
    int rc;
    switch (mode[0]) {
        case 'r':
            return dos_open(path, (plus ? DOS_READ_WRITE : DOS_READ) | text, handle);
        case 'w':
            return dos_create(path, DOS_ATTR_NORMAL, handle, text);
        case 'a': {
            rc = dos_open(path, (plus ? DOS_READ_WRITE : DOS_WRITE) | text, handle);
            if (rc == DOS_ENOFILE) return dos_create(path, DOS_ATTR_NORMAL, handle, text);
            if (rc) return dos_error(rc);
            uint32_t end = 0;
            if ((rc = dos_seek(*handle, 0, DOS_SEEK_END, &end))) return dos_error(rc);
            // "a+" in text mode drops a Ctrl-Z that ends the file before appending.
            if (plus && text && end > 0) {
                char last = 0;
                size_t got = 0;
                uint32_t at = 0;
                (void)dos_seek(*handle, -1, DOS_SEEK_END, &at);
                Handle* h = lookup(*handle);
                h->text = false;
                (void)dos_read(*handle, &last, 1, &got);
                h->text = true;
                if (got == 1 && static_cast<unsigned char>(last) == kCtrlZ) {
                    (void)dos_seek(*handle, -1, DOS_SEEK_END, &at);
                    (void)dos_truncate(*handle);
                } else {
                    (void)dos_seek(*handle, 0, DOS_SEEK_END, &at);
                }
            }
            return DOS_OK;
        }
        default:
            return DOS_EINVAL_ACCESS;
    }
}
