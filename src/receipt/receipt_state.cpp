// The state the receipt, the plan and the undo share, the host reads and writes they all use,
// and the hook through which the DOS services reach them.

#include "receipt/internal/receipt_state.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "platform/base/sha256.h"
#include "platform/dos/change_hook.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "platform/image/internal/image_drive.h"

// Reads the state of a file or folder, from a host folder or from a disk image, into a HostState
// and turns that state into receipt text and back. This one global ties the parts together: a
// descriptor of 0 or more in it means a receipt is being kept, and a set plan sends the "before"
// call to the plan. The copy, write and flush helpers put the saved bytes into the receipt's
// folder, and the hook set up at the end lets the DOS services call in here around each change.
ReceiptState g_receipt;

// With host flushes switched off this reports success without touching the descriptor. fdatasync
// is enough because it also writes the metadata needed to read the data back, such as a new size.
bool flush_fd(int fd) {
    return !fault_host_flushes_on() || fdatasync(fd) == 0;
}

// A newly made file's own flush need not cover its name, so the folder is flushed as well;
// record_before does this before the line that names the blob is written.
bool flush_folder(const std::string& folder) {
    if (!fault_host_flushes_on()) return true;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // EINVAL means that this kind of descriptor cannot be synced, which counts as success. errno
    // is tested before close, which could change it.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

// write may take fewer bytes than asked, so the loop moves on by what was taken. On false, a first
// part of the data may already be in the file.
bool write_whole(int fd, const char* data, size_t count) {
    while (count) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as a failure, since trying again could loop for ever.
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Local time for the human reader only: parse_state takes the time from the numbers and skips the
// words in parentheses.
std::string local_text(int64_t sec) {
    time_t t = static_cast<time_t>(sec);
    struct tm tm;
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Hashes the very bytes it writes, in one pass, so the hash and the copy cannot differ. The target
// must not exist yet, which is why record_before unlinks the blob name first. After a failed read
// or write a partial target stays and *sha is still set, so the result must be checked before
// either is used.
bool copy_hashing(const std::string& from, const std::string& to, std::string* sha, bool flush) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    Sha256 s;
    sha256_start(&s);
    // One buffer serves each call, so two copies must not run at the same time.
    static char buffer[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        sha256_add(&s, buffer, static_cast<size_t>(n));
        if (!write_whole(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ok = ok && (!flush || flush_fd(out));
    ::close(in);
    // close can be the first to report a write error, so its result counts too.
    if (::close(out) != 0) ok = false;
    if (sha) *sha = sha256_hex(&s);
    return ok;
}

HostState host_state(const std::string& host, bool host_bits) {
    HostState st;
    struct stat sb;
    if (lstat(host.c_str(), &sb) != 0) return st;
    // A link is described by what it leads to; one that leads nowhere is reported as absent.
    if (S_ISLNK(sb.st_mode) && stat(host.c_str(), &sb) != 0) return st;
    st.kind = S_ISDIR(sb.st_mode) ? HostState::folder : HostState::file;
    st.attr = host_attributes_of(host, sb);
    st.sec = sb.st_mtim.tv_sec;
    st.nsec = sb.st_mtim.tv_nsec;
    st.device = sb.st_dev;
    st.inode = sb.st_ino;
    st.changed = sb.st_ctim;
    if (st.kind == HostState::file) st.size = static_cast<uint64_t>(sb.st_size);
    if (host_bits) {
        st.mode = static_cast<int>(sb.st_mode & 07777);
        // A null buffer of size 0 asks only for the length, so a record of length 0 still counts
        // as present.
        st.has_record = getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0) >= 0 ? 1 : 0;
    }
    return st;
}

namespace {

// The state of the drive file open as `fd` (O_PATH): false when it cannot be looked at.
bool state_of(int fd, bool host_bits, HostState* st) {
    struct stat sb;
    // Opened with O_PATH and O_NOFOLLOW, a link yields a descriptor of the link itself, so it is
    // turned away here.
    if (fd < 0 || fstat(fd, &sb) != 0 || S_ISLNK(sb.st_mode)) return false;
    // fgetxattr does not work on an O_PATH descriptor, so the attributes are read through a path
    // that names the open file.
    std::string named = host_fd_path(fd);
    st->kind = S_ISDIR(sb.st_mode) ? HostState::folder : HostState::file;
    st->attr = host_attributes_of(named, sb);
    st->sec = sb.st_mtim.tv_sec;
    st->nsec = sb.st_mtim.tv_nsec;
    st->device = sb.st_dev;
    st->inode = sb.st_ino;
    st->changed = sb.st_ctim;
    if (st->kind == HostState::file) st->size = static_cast<uint64_t>(sb.st_size);
    if (host_bits) {
        st->mode = static_cast<int>(sb.st_mode & 07777);
        st->has_record = getxattr(named.c_str(), "user.DOSATTRIB", nullptr, 0) >= 0 ? 1 : 0;
    }
    return true;
}

}  // namespace

// False covers both a name that is absent and one that cannot be looked at; *st is then the absent
// state.
bool state_at(int dir, const std::string& name, HostState* st) {
    *st = HostState{};
    int fd = openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    bool ok = state_of(fd, false, st);
    if (fd >= 0) ::close(fd);
    if (!ok) *st = HostState{};
    return ok;
}

// True with an absent *st means that nothing is there; false means that the state could not be
// found out, and record_before then stops the run. *fd may be open even after false, and the
// caller closes it.
bool drive_state(const std::string& dos, const HostPath* found, bool host_bits, HostState* st,
                 int* fd) {
    *st = HostState{};
    *fd = -1;
    HostPath walked;
    if (!found) {
        if (host_resolve(dos.c_str(), &walked) != 0) return false;
        if (!walked.exists) return true;
        found = &walked;
    }
    // The name as it is now, in the folder the walk found (the file the walk found may have
    // gone, or been made, since).
    *fd = found->entry.empty() ? host_open_final(*found)
                               : host_open_at(found->dir, found->entry, O_PATH);
    // A file that vanished since the walk is simply absent; another error leaves the state
    // unknown.
    if (*fd < 0) return errno == ENOENT;
    return state_of(*fd, host_bits, st);
}

bool drive_folder_state(const std::string& folder, const std::string& host, const HostPath* found,
                        HostState* st) {
    int fd = -1;
    if (!found || found->entry.empty()) {
        bool ok = drive_state(folder, nullptr, true, st, &fd);
        if (fd >= 0) ::close(fd);
        return ok;
    }
    *st = HostState{};
    // The walk result holds two folders, and the host path tells which of them the change is in.
    const HostDirRef& dir = host == found->name_host ? found->name_dir : found->dir;
    // Opening "." gives a separate descriptor of the same folder without looking up its name
    // again, so closing it leaves the walk's own one open.
    fd = dir ? openat(dir->fd, ".", O_PATH | O_CLOEXEC) : -1;
    bool ok = state_of(fd, true, st);
    if (fd >= 0) ::close(fd);
    return ok;
}

// The words and their order are what parse_state reads back, so the two must change together.
std::string state_text(const HostState& st) {
    if (st.kind == HostState::absent) return "absent";
    char attr[8];
    std::snprintf(attr, sizeof attr, "0x%02x", st.attr);
    // The nanoseconds are a plain integer without leading zeros: 12.5000 is 12 s and 5000 ns, not
    // 12.5 s.
    std::string time =
        std::to_string(st.sec) + "." + std::to_string(st.nsec) + " (" + local_text(st.sec) + ")";
    if (st.on_image) {
        char dos[64];
        // Date 0x1c65 gives 14, 3 and 5, so 1994-03-05; time 0x48a0 gives 09:05:00. Seconds are
        // stored halved, hence the doubling.
        std::snprintf(dos, sizeof dos, "0x%04x 0x%04x (%04d-%02d-%02d %02d:%02d:%02d)", st.date,
                      st.time, 1980 + (st.date >> 9), (st.date >> 5) & 15, st.date & 31,
                      st.time >> 11, (st.time >> 5) & 63, (st.time & 31) * 2);
        time = dos;
    }
    std::string key = st.on_image ? " dos " : " time ";
    if (st.mode >= 0) {
        char bits[40];
        std::snprintf(bits, sizeof bits, " mode %04o dosattrib %s", st.mode,
                      st.has_record ? "yes" : "no");
        key = bits + key;
    }
    if (st.kind == HostState::folder) return std::string("folder attr ") + attr + key + time;
    std::string text = "file ";
    if (!st.blob.empty()) text += st.blob + " ";
    return text + "sha256 " + st.sha + " size " + std::to_string(st.size) + " attr " + attr + key +
           time;
}

// Works by keyword, so words it does not know are skipped, and a keyword without its value at the
// end is ignored. Empty text reads as absent. A blob name is taken only as the second word, where
// state_text puts it.
HostState parse_state(const std::string& text) {
    HostState st;
    std::vector<std::string> words;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty() || words[0] == "absent") return st;
    st.kind = words[0] == "folder" ? HostState::folder : HostState::file;
    for (size_t i = 1; i < words.size(); ++i) {
        const std::string& w = words[i];
        bool has_next = i + 1 < words.size();
        if (w == "sha256" && has_next)
            st.sha = words[++i];
        else if (w == "size" && has_next)
            st.size = std::strtoull(words[++i].c_str(), nullptr, 10);
        else if (w == "attr" && has_next)
            st.attr = static_cast<uint8_t>(std::strtoul(words[++i].c_str(), nullptr, 16));
        else if (w == "mode" && has_next)
            st.mode = static_cast<int>(std::strtoul(words[++i].c_str(), nullptr, 8) & 07777);
        else if (w == "dosattrib" && has_next)
            st.has_record = words[++i] == "yes";
        else if (w == "time" && has_next) {
            const std::string& t = words[++i];
            st.sec = std::strtoll(t.c_str(), nullptr, 10);
            size_t dot = t.find('.');
            // Read as a whole number, to match the way state_text prints it.
            st.nsec = dot == std::string::npos ? 0 : std::strtol(t.c_str() + dot + 1, nullptr, 10);
        } else if (w == "dos" && i + 2 < words.size()) {
            st.on_image = true;
            st.date = static_cast<uint16_t>(std::strtoul(words[++i].c_str(), nullptr, 16));
            st.time = static_cast<uint16_t>(std::strtoul(words[++i].c_str(), nullptr, 16));
        } else if (i == 1 && w.size() > 4 && w[0] == 'B')
            st.blob = w;
    }
    return st;
}

// A path that cannot be resolved or found gives true and an absent state; false comes only once
// the file's bytes are wanted and opening, reading or copying them fails. As in copy_hashing, the
// copy's target must not exist yet.
bool image_state(const std::string& dos, bool hash, const std::string& copy_to, HostState* st) {
    *st = HostState{};
    st->on_image = true;
    HostPath r;
    if (host_resolve(dos.c_str(), &r) != 0 || !r.exists) return true;
    if (r.is_root) {
        // The root has no directory entry of its own to read, so its state is filled in by hand,
        // without a date.
        st->kind = HostState::folder;
        st->attr = 0x10;
        return true;
    }
    std::vector<ImageListed> found;
    if (image_find(r, 0x16, &found) != 0 || found.empty()) return true;
    const ImageListed& e = found[0];
    st->kind = e.attributes & 0x10 ? HostState::folder : HostState::file;
    st->attr = e.attributes;
    st->date = e.date;
    st->time = e.time;
    st->size = e.size;
    // The entry alone answers for a folder, or when neither hash nor copy is wanted, so the file
    // is not opened.
    if (st->kind == HostState::folder || (!hash && copy_to.empty())) return true;
    std::shared_ptr<ImageFile> file;
    if (image_open(r, ImageOpen::open, 0, 0, &file) != 0) return false;
    int out = copy_to.empty()
                  ? -1
                  : ::open(copy_to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // When the copy cannot be made, the loop is skipped but the image file is still closed below.
    bool ok = copy_to.empty() || out >= 0;
    Sha256 s;
    sha256_start(&s);
    static char buffer[65536];
    for (uint32_t at = 0; ok;) {
        size_t got = 0;
        if (image_file_read(*file, at, buffer, sizeof buffer, &got) != 0) ok = false;
        if (!ok || got == 0) break;
        sha256_add(&s, buffer, got);
        if (out >= 0 && !write_whole(out, buffer, got)) ok = false;
        at += static_cast<uint32_t>(got);
    }
    image_file_close(*file, false, false, 0, 0);
    if (out >= 0) {
        ok = ok && flush_fd(out);
        if (::close(out) != 0) ok = false;
    }
    st->sha = sha256_hex(&s);
    return ok;
}

// The result is shorter than asked, or empty, when the file is too large, cannot be opened or ends
// early. receipt_after therefore compares the length before it trusts the bytes.
std::string read_limited(const std::string& host, uint64_t size) {
    if (size > kPlanBytesLimit) return "";
    std::string bytes;
    int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    bytes.resize(size);
    size_t got = 0;
    while (got < size) {
        ssize_t n = ::read(fd, bytes.data() + got, size - got);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    bytes.resize(got);
    ::close(fd);
    return bytes;
}

namespace {

// A plan takes what stands before a change first (a receipt kept beside it records nothing).
void hook_before(const std::string& dos, const std::string& host, const char* what,
                 const HostPath* found) {
    if (g_receipt.plan)
        plan_before(host, what);
    else
        receipt_before(dos, host, what, found);
}

}  // namespace

// Called before recording is switched on. The receipt's functions check for an open receipt or a
// followed handle themselves, so they do nothing once the receipt has ended.
void receipt_hook_register() {
    ChangeHook hook{};
    hook.before = hook_before;
    hook.after = receipt_after;
    hook.image_before = receipt_image_before;
    hook.image_after = receipt_image_after;
    hook.write_open = receipt_write_open;
    hook.written = receipt_written;
    hook.write_moved = receipt_write_moved;
    hook.write_cut = receipt_write_cut;
    hook.write_closed = receipt_write_closed;
    hook.fill = plan_fill;
    hook.look = plan_look;
    hook.image_copy = plan_image_copy;
    hook.original = change_plan_original;
    change_hook_register(hook);
}
