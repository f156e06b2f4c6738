// Receipts, plans and their undo, at the door of every change to the DOS machine.

#include "platform/dos/change_layer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/console.h"
#include "platform/base/exit.h"
#include "platform/base/sha256.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"
#include "platform/image/internal/fat_image.h"
#include "platform/image/internal/image_drive.h"

bool g_change_recording = false;
bool g_plan_unfilled = false;
bool g_plan_images = false;

namespace {

constexpr const char* kReceiptName = "RECEIPT.TXT";
constexpr size_t kPlanBytesLimit = 1 << 20;

struct Swap {
    std::string original;
    std::string copy;
    int drive;
};

// A folder of a plan's copy not yet filled: the drive's folder it stands for. Once a name is
// looked up in it, the drive's folder is listed and each name goes to the copy the first time
// it is looked up (a folder the run only looks through holds no second names of the rest);
// a listing, removal or move of the folder gives it all that still waits.
struct Unfilled {
    std::string from;
    bool listed = false;
    mode_t mode = 0;  // the drive's folder's permissions and date
    struct timespec times[2] = {};
    // The names still waiting, by their DOS upper-case form: host name and listing type.
    std::map<std::string, std::vector<std::pair<std::string, unsigned char>>> waiting;
};

// A file a handle writes while a receipt is kept, hashed as its bytes go to the host: the hash
// holds the file's bytes while every write followed on from the last, from position 0, and no
// other handle wrote the file.
struct WriteHash {
    int fd = -1;  // the handle's host descriptor; -1 once closed
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t length = 0;  // bytes hashed: the handle's position
    bool good = true;
    Sha256 sha;
    // A small file is followed whole instead, write by write at the handle's position, from
    // the bytes it was known to hold at the open (none for a new or cut file).
    bool small = false;
    uint64_t at = 0;
    std::string bytes;
};

// The largest file whose bytes the receipt keeps in memory while a handle writes it, and the
// last few such files' bytes as their states after found them (a file rewritten a line at a
// time, as the copy engine's notes, needs no read then).
constexpr size_t kSmallFile = 4096;
struct KnownBytes {
    dev_t device;
    ino_t inode;
    struct timespec modified, changed;
    std::string bytes;
};

struct ChangeLayerState {
    std::string folder;             // the receipt's host folder
    int fd = -1;                    // RECEIPT.TXT, open for appending
    std::string pending;            // "after" lines not yet written: they go with the next line
    std::vector<WriteHash> writes;  // files written through handles, open or closed not yet seen
    std::vector<KnownBytes> known;  // small files' bytes at their last state after
    std::unordered_set<std::string> seen;
    int next_blob = 1;
    std::string plan_root;  // the private copy's folder
    std::vector<Swap> swaps;
    bool plan = false;
    // Folders of the copy made but not yet filled (or filled in part), by their host path.
    std::unordered_map<std::string, Unfilled> unfilled;
    // Folders filled in part whose date the names given to them moved: put back when their
    // own folder is listed.
    std::set<std::string> undated;
    // Disk images the plan changed: the image's host path and its private copy.
    std::map<std::string, std::string> image_copies;
    // The last file hashed: a file renamed after its close is not read a second time.
    dev_t hashed_device = 0;
    ino_t hashed_inode = 0;
    int64_t hashed_sec = 0;
    long hashed_nsec = 0;
    uint64_t hashed_size = 0;
    std::string hashed_sha;
};

ChangeLayerState g_layer;

// One state of a host path, as the receipt writes it.
struct HostState {
    enum Kind { absent, file, folder } kind = absent;
    std::string sha;
    uint64_t size = 0;
    uint8_t attr = 0;
    int64_t sec = 0;
    long nsec = 0;
    std::string blob;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {};  // the host's change time (no user can set it back)
    // On a disk image: the entry's DOS date and time stand for the host's time.
    bool on_image = false;
    uint16_t date = 0, time = 0;
    // A before-state on a folder drive: the host permission bits, and whether the attribute
    // record user.DOSATTRIB existed (without it the attributes come from the permissions);
    // -1 when unknown (an after-state, or a receipt written before they were kept).
    int mode = -1;
    int has_record = -1;
};

bool flush_fd(int fd) {
    return !fault_host_flushes_on() || fdatasync(fd) == 0;
}

bool flush_folder(const std::string& folder) {
    if (!fault_host_flushes_on()) return true;
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ::close(fd);
    return ok;
}

bool write_whole(int fd, const char* data, size_t count) {
    while (count) {
        ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

std::string local_text(int64_t sec) {
    time_t t = static_cast<time_t>(sec);
    struct tm tm;
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
    return text;
}

// Copies a host file to `to` (made new), hashing it on the way; the copy is flushed.
bool copy_hashing(const std::string& from, const std::string& to, std::string* sha,
                  bool flush = true) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    Sha256 s;
    sha256_start(&s);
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
    if (::close(out) != 0) ok = false;
    if (sha) *sha = sha256_hex(&s);
    return ok;
}

// The state of a host path; `host_bits` adds its permissions and whether it keeps an attribute
// record, which a before-state needs to be put back exactly.
HostState host_state(const std::string& host, bool host_bits = false) {
    HostState st;
    struct stat sb;
    if (lstat(host.c_str(), &sb) != 0) return st;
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
        st.has_record = getxattr(host.c_str(), "user.DOSATTRIB", nullptr, 0) >= 0 ? 1 : 0;
    }
    return st;
}

// The state of the drive file open as `fd` (O_PATH): false when it cannot be looked at.
bool state_of(int fd, bool host_bits, HostState* st) {
    struct stat sb;
    if (fd < 0 || fstat(fd, &sb) != 0 || S_ISLNK(sb.st_mode)) return false;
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

// The state of the drive file a DOS path names, read through descriptors of a walk from the
// drive's root (the service's own, `found`, or one made here), so that a folder on the way
// swapped for a link since can never lead the look, or the read that follows, out of the
// drive. *fd gets a descriptor of the very file (O_PATH, -1 when absent): its bytes are read
// through it. False when the file cannot be looked at.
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
    if (*fd < 0) return errno == ENOENT;
    return state_of(*fd, host_bits, st);
}

// The state of the folder that holds what a walk found (`host` is its host path: the link's
// folder for a link's own name).
bool drive_folder_state(const std::string& folder, const std::string& host, const HostPath* found,
                        HostState* st) {
    int fd = -1;
    if (!found || found->entry.empty()) {
        bool ok = drive_state(folder, nullptr, true, st, &fd);
        if (fd >= 0) ::close(fd);
        return ok;
    }
    *st = HostState{};
    const HostDirRef& dir = host == found->name_host ? found->name_dir : found->dir;
    fd = dir ? openat(dir->fd, ".", O_PATH | O_CLOEXEC) : -1;
    bool ok = state_of(fd, true, st);
    if (fd >= 0) ::close(fd);
    return ok;
}

std::string state_text(const HostState& st) {
    if (st.kind == HostState::absent) return "absent";
    char attr[8];
    std::snprintf(attr, sizeof attr, "0x%02x", st.attr);
    std::string time =
        std::to_string(st.sec) + "." + std::to_string(st.nsec) + " (" + local_text(st.sec) + ")";
    if (st.on_image) {
        char dos[64];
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

// The state of a DOS path on a disk image, read through the image services; its bytes are
// hashed when `hash`, and copied to the host file `copy_to` when given. False when the bytes
// cannot be read or copied.
bool image_state(const std::string& dos, bool hash, const std::string& copy_to, HostState* st) {
    *st = HostState{};
    st->on_image = true;
    HostPath r;
    if (host_resolve(dos.c_str(), &r) != 0 || !r.exists) return true;
    if (r.is_root) {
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
    if (st->kind == HostState::folder || (!hash && copy_to.empty())) return true;
    std::shared_ptr<ImageFile> file;
    if (image_open(r, ImageOpen::open, 0, 0, &file) != 0) return false;
    int out = copy_to.empty()
                  ? -1
                  : ::open(copy_to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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

[[noreturn]] void receipt_failed(const std::string& dos) {
    std::fprintf(stderr,
                 "kvinstall: the receipt in %s cannot be written (%s): the run stops before "
                 "changing %s; the receipt holds everything done up to here\n",
                 g_layer.folder.c_str(), std::strerror(errno), dos.c_str());
    platform_exit(0);
}

// A state before reaches the host at once, before its change, so a killed run leaves it; it is
// flushed to the medium when it keeps bytes that the change is about to replace (a power cut
// must not lose them), and a line that only says a path was absent goes to the medium with the
// next flushed one. The "after" lines wait, and go in the same host write as the next line: a
// run killed in between leaves its last change without one, which an uninstall takes as a
// change the run was stopped in (puts it back), as it does after a power cut.
bool append_line(const std::string& line, bool flush = true) {
    std::string& pending = g_layer.pending;
    bool ok;
    if (pending.empty()) {
        ok = write_whole(g_layer.fd, line.data(), line.size());
    } else {
        pending += line;
        ok = write_whole(g_layer.fd, pending.data(), pending.size());
        pending.clear();
    }
    return ok && (!flush || flush_fd(g_layer.fd));
}

// A line that is written with the next one.
void append_later(const std::string& line) {
    g_layer.pending += line;
}

WriteHash* write_hash(int fd) {
    for (WriteHash& w : g_layer.writes)
        if (w.fd == fd) return &w;
    return nullptr;
}

// ---- the private copy of a plan ----

bool copy_attributes(const std::string& from, const std::string& to) {
    char value[64];
    ssize_t n = getxattr(from.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (n > 0 && setxattr(to.c_str(), "user.DOSATTRIB", value, static_cast<size_t>(n), 0) != 0)
        return false;
    return true;
}

void copy_times(const struct stat& sb, const std::string& to) {
    struct timespec times[2] = {sb.st_atim, sb.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Makes `to` stand for the drive's folder `from` in the copy: made with the folder's
// attributes, permissions and date, but filled only when a DOS call first looks into it.
bool make_unfilled(const std::string& from, const struct stat& sb, const std::string& to,
                   std::string* error) {
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = to + ": " + std::strerror(errno);
        return false;
    }
    copy_attributes(from, to);
    chmod(to.c_str(), sb.st_mode & 07777);
    copy_times(sb, to);
    Unfilled& u = g_layer.unfilled[to];
    u.from = from;
    u.mode = sb.st_mode & 07777;
    u.times[0] = sb.st_atim;
    u.times[1] = sb.st_mtim;
    g_plan_unfilled = true;
    return true;
}

// One entry of a folder being filled: a file as a second name of the drive's own, a folder made
// empty and unfilled, a link as a link.
bool copy_entry(const std::string& from, const std::string& to, std::string* error) {
    struct stat sb;
    if (lstat(from.c_str(), &sb) != 0) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(sb.st_mode)) {
        char target[4096];
        ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
        if (n < 0) return true;
        target[n] = 0;
        if (symlink(target, to.c_str()) != 0) {
            *error = to + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (S_ISREG(sb.st_mode)) {
        // Files are shared with the drive until the plan changes them (plan_break_link); where
        // the private folder is on another file system they are copied.
        if (link(from.c_str(), to.c_str()) == 0) return true;
        if (!copy_hashing(from, to, nullptr, false) || !copy_attributes(from, to) ||
            chmod(to.c_str(), sb.st_mode & 07777) != 0) {
            *error = "cannot copy " + from + ": " + std::strerror(errno);
            return false;
        }
        copy_times(sb, to);
        return true;
    }
    if (!S_ISDIR(sb.st_mode)) return true;
    return make_unfilled(from, sb, to, error);
}

// Fills an unfilled folder of the copy from the drive's own, keeping its permissions and date.
// A file the folder listing says is one gets its second name straight away, relative to the two
// folders (no look at it, no walk of their paths); anything else goes through copy_entry.
bool fill_folder(const std::string& from, const std::string& to, std::string* error) {
    struct stat sb;
    DIR* d = lstat(from.c_str(), &sb) == 0 ? opendir(from.c_str()) : nullptr;
    if (!d) {
        *error = from + ": " + std::strerror(errno);
        return false;
    }
    chmod(to.c_str(), (sb.st_mode & 07777) | 0700);
    int into = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = true;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        if (e->d_type == DT_REG && into >= 0 &&
            linkat(dirfd(d), e->d_name, into, e->d_name, 0) == 0)
            continue;
        if (!(ok = copy_entry(from + "/" + e->d_name, to + "/" + e->d_name, error))) break;
    }
    closedir(d);
    if (into >= 0) ::close(into);
    chmod(to.c_str(), sb.st_mode & 07777);
    copy_times(sb, to);
    return ok;
}

// A folder of the copy and every folder below it filled (before the folder moves).
void fill_below(const std::string& folder) {
    change_plan_fill(folder);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    for (const std::string& n : names) {
        struct stat sb;
        std::string path = folder + "/" + n;
        if (lstat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) fill_below(path);
    }
}

// Empties the folder open as `fd` (closed here) and what it holds, relative to it: a name as
// the listing says (a folder's permissions opened up only when they keep it shut).
void remove_inside(int fd) {
    DIR* d = fdopendir(fd);
    if (!d) {
        ::close(fd);
        return;
    }
    bool opened = false;
    while (dirent* e = readdir(d)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        int flag = e->d_type == DT_DIR ? AT_REMOVEDIR : 0;
        if (e->d_type == DT_UNKNOWN) {
            struct stat sb;
            if (fstatat(dirfd(d), e->d_name, &sb, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(sb.st_mode))
                flag = AT_REMOVEDIR;
        }
        if (unlinkat(dirfd(d), e->d_name, flag) == 0) continue;
        if (errno == EACCES && !opened) {
            opened = fchmod(dirfd(d), 0700) == 0;
            if (unlinkat(dirfd(d), e->d_name, flag) == 0) continue;
        }
        if (flag != AT_REMOVEDIR) continue;
        int inner = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0 && errno == EACCES && fchmodat(dirfd(d), e->d_name, 0700, 0) == 0)
            inner = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        remove_inside(inner);
        unlinkat(dirfd(d), e->d_name, AT_REMOVEDIR);
    }
    closedir(d);
}

void remove_tree(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && chmod(path.c_str(), 0700) == 0)
        fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        unlink(path.c_str());
        return;
    }
    remove_inside(fd);
    rmdir(path.c_str());
}

// DOS upper-case name -> host name; *files gets the inode of each name that is a plain file
// (by the listing, so that a file still shared with the drive needs no look of its own).
std::map<std::string, std::string> list_folder(const std::string& folder,
                                               std::map<std::string, ino_t>* files = nullptr) {
    std::map<std::string, std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..") continue;
            std::string key = dos_upper(host_dos_name(n));
            if (names.count(key) && !(n < names[key])) continue;
            names[key] = n;
            if (files) {
                if (e->d_type == DT_REG)
                    (*files)[key] = e->d_ino;
                else
                    files->erase(key);
            }
        }
        closedir(d);
    }
    return names;
}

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

void compare_trees(const std::string& dos, const std::string& before, const std::string& after,
                   std::vector<PlanChange>* out, const Unfilled* part = nullptr);

// A folder of the copy against the drive's: one never looked into is the drive's own as it
// was, and in one filled in part the names still waiting are.
void compare_folder(const std::string& dos, const std::string& before, const std::string& after,
                    std::vector<PlanChange>* out) {
    auto u = g_layer.unfilled.find(after);
    if (u == g_layer.unfilled.end())
        compare_trees(dos, before, after, out);
    else if (u->second.listed)
        compare_trees(dos, before, after, out, &u->second);
}

void compare_trees(const std::string& dos, const std::string& before, const std::string& after,
                   std::vector<PlanChange>* out, const Unfilled* part) {
    std::map<std::string, ino_t> files_a, files_b;
    std::map<std::string, std::string> a = list_folder(before, &files_a),
                                       b = list_folder(after, &files_b);
    struct stat fa, fb;
    // A listing's inode numbers are the files' own on one file system (an overlay may give
    // others: there each name is looked at).
    struct statfs fs;
    bool one_device = stat(before.c_str(), &fa) == 0 && stat(after.c_str(), &fb) == 0 &&
                      fa.st_dev == fb.st_dev && statfs(before.c_str(), &fs) == 0 &&
                      fs.f_type != 0x794c7630;
    std::set<std::string> keys;
    for (auto& [k, v] : a) keys.insert(k);
    for (auto& [k, v] : b) keys.insert(k);
    for (const std::string& key : keys) {
        if (part && part->waiting.count(key)) continue;
        std::string dpath =
            dos_last_backslash(dos) + 1 == dos.size() ? dos + key : dos + "\\" + key;
        auto ia = files_a.find(key), ib = files_b.find(key);
        if (one_device && ia != files_a.end() && ib != files_b.end() && ia->second == ib->second)
            continue;  // still the drive's own file under a second name
        if (a.count(key) && b.count(key)) {
            // Still the drive's own file under a second name: untouched, no more to look at.
            struct stat la, lb;
            if (lstat((before + "/" + a[key]).c_str(), &la) == 0 &&
                lstat((after + "/" + b[key]).c_str(), &lb) == 0 && S_ISREG(la.st_mode) &&
                la.st_dev == lb.st_dev && la.st_ino == lb.st_ino)
                continue;
        }
        HostState sa = a.count(key) ? host_state(before + "/" + a[key]) : HostState{};
        HostState sb = b.count(key) ? host_state(after + "/" + b[key]) : HostState{};
        std::string ha = a.count(key) ? before + "/" + a[key] : "";
        std::string hb = b.count(key) ? after + "/" + b[key] : "";
        PlanChange c{};
        c.dos = dpath;
        if (sa.kind == HostState::folder && sb.kind != HostState::folder) {
            std::vector<PlanChange> inner;
            compare_trees(dpath, ha, "/nonexistent-plan-folder", &inner);
            c.kind = PlanChange::folder_removed;
            out->push_back(c);
            out->insert(out->end(), inner.begin(), inner.end());
            if (sb.kind == HostState::absent) continue;
            sa = HostState{};
        }
        if (sb.kind == HostState::folder && sa.kind != HostState::folder) {
            if (sa.kind == HostState::file) {
                c.kind = PlanChange::file_deleted;
                c.size_before = sa.size;
                out->push_back(c);
            }
            c.kind = PlanChange::folder_made;
            out->push_back(c);
            compare_trees(dpath, "/nonexistent-plan-folder", hb, out);
            continue;
        }
        if (sa.kind == HostState::folder && sb.kind == HostState::folder) {
            compare_folder(dpath, ha, hb, out);
            continue;
        }
        if (sa.kind == HostState::absent && sb.kind == HostState::absent) continue;
        c.size_before = sa.size;
        c.size_after = sb.size;
        c.attr_before = sa.attr;
        c.attr_after = sb.attr;
        if (sa.kind == HostState::absent) {
            c.kind = PlanChange::file_created;
        } else if (sb.kind == HostState::absent) {
            c.kind = PlanChange::file_deleted;
        } else if (sa.device == sb.device && sa.inode == sb.inode) {
            continue;  // still the drive's own file: untouched
        } else {
            c.kind = PlanChange::file_changed;
            c.bytes_differ =
                sa.size != sb.size || sha256_of_host_file(ha) != sha256_of_host_file(hb);
            c.time_differs = sa.sec != sb.sec;
            if (!c.bytes_differ && !c.time_differs && sa.attr == sb.attr) continue;
            if (c.bytes_differ) {
                c.bytes_before = read_limited(ha, sa.size);
                c.bytes_after = read_limited(hb, sb.size);
            }
        }
        out->push_back(c);
    }
}

// ---- the plan's copies of disk images ----

struct VolumeEntry {
    FatEntry entry;
    bool folder = false;
};

std::map<std::string, VolumeEntry> list_volume(FatVolume& v, uint32_t dir) {
    std::map<std::string, VolumeEntry> out;
    std::vector<FatEntry> entries;
    if (v.list(dir, &entries) != 0) return out;
    for (const FatEntry& e : entries) {
        std::string name = FatVolume::shown_name(e.name);
        if (name == "." || name == "..") continue;
        out[name] = {e, (e.attributes & 0x10) != 0};
    }
    return out;
}

std::string volume_bytes(FatVolume& v, const FatEntry& e, uint64_t limit) {
    std::string bytes;
    if (e.size > limit) return bytes;
    int rc = 0;
    auto node = v.node(e, &rc);
    if (!node) return bytes;
    bytes.resize(e.size);
    size_t done = 0;
    if (v.read(*node, 0, bytes.data(), bytes.size(), &done) != 0) done = 0;
    bytes.resize(done);
    return bytes;
}

bool same_volume_bytes(FatVolume& a, const FatEntry& ea, FatVolume& b, const FatEntry& eb) {
    if (ea.size != eb.size) return false;
    int rc = 0;
    auto na = a.node(ea, &rc), nb = b.node(eb, &rc);
    if (!na || !nb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (uint32_t at = 0; at < ea.size;) {
        size_t n = std::min<size_t>(ba.size(), ea.size - at), ga = 0, gb = 0;
        if (a.read(*na, at, ba.data(), n, &ga) != 0 || b.read(*nb, at, bb.data(), n, &gb) != 0 ||
            ga != n || gb != n || std::memcmp(ba.data(), bb.data(), n) != 0)
            return false;
        at += static_cast<uint32_t>(n);
    }
    return true;
}

// As compare_trees, for the folders of two volumes (`a` the drive's image, `b` the plan's copy).
void compare_volumes(const std::string& dos, FatVolume& a, uint32_t dir_a, FatVolume& b,
                     uint32_t dir_b, std::vector<PlanChange>* out, bool a_exists = true,
                     bool b_exists = true) {
    std::map<std::string, VolumeEntry> la, lb;
    if (a_exists) la = list_volume(a, dir_a);
    if (b_exists) lb = list_volume(b, dir_b);
    std::set<std::string> keys;
    for (auto& [k, v] : la) keys.insert(k);
    for (auto& [k, v] : lb) keys.insert(k);
    for (const std::string& key : keys) {
        std::string dpath =
            dos_last_backslash(dos) + 1 == dos.size() ? dos + key : dos + "\\" + key;
        const VolumeEntry* ea = la.count(key) ? &la[key] : nullptr;
        const VolumeEntry* eb = lb.count(key) ? &lb[key] : nullptr;
        PlanChange c{};
        c.dos = dpath;
        if (ea && ea->folder && !(eb && eb->folder)) {
            c.kind = PlanChange::folder_removed;
            out->push_back(c);
            compare_volumes(dpath, a, ea->entry.cluster, b, 0, out, true, false);
            ea = nullptr;
        }
        if (eb && eb->folder && !(ea && ea->folder)) {
            if (ea) {
                c.kind = PlanChange::file_deleted;
                c.size_before = ea->entry.size;
                out->push_back(c);
            }
            c.kind = PlanChange::folder_made;
            out->push_back(c);
            compare_volumes(dpath, a, 0, b, eb->entry.cluster, out, false, true);
            continue;
        }
        if (ea && eb && ea->folder && eb->folder) {
            compare_volumes(dpath, a, ea->entry.cluster, b, eb->entry.cluster, out);
            continue;
        }
        if (!ea && !eb) continue;
        if (eb && eb->folder) continue;
        c.size_before = ea ? ea->entry.size : 0;
        c.size_after = eb ? eb->entry.size : 0;
        c.attr_before = ea ? ea->entry.attributes : 0;
        c.attr_after = eb ? eb->entry.attributes : 0;
        if (!ea) {
            c.kind = PlanChange::file_created;
        } else if (!eb) {
            c.kind = PlanChange::file_deleted;
        } else {
            c.kind = PlanChange::file_changed;
            c.bytes_differ = !same_volume_bytes(a, ea->entry, b, eb->entry);
            c.time_differs = ea->entry.date != eb->entry.date || ea->entry.time != eb->entry.time;
            if (!c.bytes_differ && !c.time_differs && c.attr_before == c.attr_after) continue;
            if (c.bytes_differ) {
                c.bytes_before = volume_bytes(a, ea->entry, kPlanBytesLimit);
                c.bytes_after = volume_bytes(b, eb->entry, kPlanBytesLimit);
            }
        }
        out->push_back(c);
    }
}

}  // namespace

// ---- receipts ----

int change_receipt_start(const char* folder, const ReceiptHead& head, std::string* error) {
    std::string path = folder;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    for (size_t at = 1; at <= path.size(); ++at)
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
                *error = "cannot make the receipt folder " + part + ": " + std::strerror(errno);
                return 1;
            }
        }
    std::string receipt = path + "/" + kReceiptName;
    int fd = ::open(receipt.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        *error = errno == EEXIST ? path + " already holds a receipt; give a new folder"
                                 : "cannot write " + receipt + ": " + std::strerror(errno);
        return 1;
    }
    g_layer.folder = path;
    g_layer.fd = fd;
    g_layer.seen.clear();
    g_layer.next_blob = 1;
    std::string text = "installation receipt\nprogram: " + head.program +
                       "\nmachine: " + head.machine + "\npacking list: " +
                       (head.packing_list.empty() ? "unknown" : "sha256 " + head.packing_list) +
                       "\nstarted: " + local_text(::time(nullptr)) + "\nchanges:\n";
    if (!append_line(text) || !flush_folder(path)) {
        *error = "cannot write " + receipt + ": " + std::strerror(errno);
        ::close(fd);
        g_layer.fd = -1;
        return 1;
    }
    g_change_recording = true;
    return 0;
}

int change_receipt_note(const char* key, const std::string& value) {
    if (g_layer.fd < 0) return 1;
    return append_line(std::string(key) + ": " + value + "\n") ? 0 : 1;
}

bool change_receipt_active() {
    return g_layer.fd >= 0;
}

void change_receipt_finish(const std::string& outcome, int exit_code,
                           const std::vector<std::string>& failures) {
    durable_settle();
    if (g_layer.fd < 0) return;
    std::string lines = "outcome: " + outcome + "\n";
    for (const std::string& f : failures) lines += "failure: " + f + "\n";
    append_line(lines + "exit code: " + std::to_string(exit_code) +
                "\nended: " + local_text(::time(nullptr)) + "\n");
    ::close(g_layer.fd);
    g_layer.fd = -1;
    g_layer.writes.clear();
    g_change_recording = false;
}

// A file of the plan's copy that is still the drive's own (a second name of it) gets bytes of
// its own before its bytes, attributes or date change.
void plan_break_link(const std::string& host) {
    struct stat sb;
    if (lstat(host.c_str(), &sb) != 0 || !S_ISREG(sb.st_mode) || sb.st_nlink < 2) return;
    std::string temp = host + ".kvplan";
    unlink(temp.c_str());
    if (copy_hashing(host, temp, nullptr, false) && copy_attributes(host, temp) &&
        chmod(temp.c_str(), sb.st_mode & 07777) == 0) {
        copy_times(sb, temp);
        if (rename(temp.c_str(), host.c_str()) == 0) return;
    }
    unlink(temp.c_str());
    std::fprintf(stderr, "kvinstall: the plan cannot copy %s: %s\n", host.c_str(),
                 std::strerror(errno));
    platform_exit(1);
}

int change_plan_image_copy(const std::string& image) {
    auto known = g_layer.image_copies.find(image);
    if (known != g_layer.image_copies.end())
        return ::open(known->second.c_str(), O_RDWR | O_CLOEXEC);
    std::string copy =
        g_layer.plan_root + "/image" + std::to_string(g_layer.image_copies.size() + 1) + ".img";
    if (!copy_hashing(image, copy, nullptr, false)) {
        std::fprintf(stderr, "kvinstall: the plan cannot copy the disk image %s: %s\n",
                     image.c_str(), std::strerror(errno));
        unlink(copy.c_str());
        return -1;
    }
    g_layer.image_copies[image] = copy;
    return ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
}

[[noreturn]] void plan_copy_failed(const std::string& error) {
    std::fprintf(stderr, "kvinstall: the plan cannot copy %s\n", error.c_str());
    platform_exit(1);
}

// Gives the copy's folder `to` the waiting names `names` of the drive's folder.
void give_names(const std::string& to, const Unfilled& u,
                const std::vector<std::pair<std::string, unsigned char>>& names) {
    bool shut = (u.mode & 0700) != 0700;
    if (shut) chmod(to.c_str(), u.mode | 0700);
    std::string error;
    for (const auto& [name, type] : names) {
        std::string from = u.from + "/" + name, into = to + "/" + name;
        if (type == DT_REG && link(from.c_str(), into.c_str()) == 0) continue;
        if (!copy_entry(from, into, &error)) plan_copy_failed(error);
    }
    if (shut) chmod(to.c_str(), u.mode);
}

void put_date_back(const std::string& folder, const Unfilled& u) {
    utimensat(AT_FDCWD, folder.c_str(), u.times, AT_SYMLINK_NOFOLLOW);
}

void change_plan_fill(const std::string& folder) {
    // The folders it holds show their dates in its listing.
    for (auto d = g_layer.undated.begin(); d != g_layer.undated.end();) {
        auto u = g_layer.unfilled.find(*d);
        if (u == g_layer.unfilled.end() || d->compare(0, folder.size() + 1, folder + "/") != 0 ||
            d->find('/', folder.size() + 1) != std::string::npos) {
            ++d;
            continue;
        }
        put_date_back(*d, u->second);
        d = g_layer.undated.erase(d);
    }
    auto at = g_layer.unfilled.find(folder);
    if (at == g_layer.unfilled.end()) return;
    Unfilled u = std::move(at->second);
    g_layer.unfilled.erase(at);
    g_layer.undated.erase(folder);
    if (u.listed) {
        for (const auto& [key, names] : u.waiting) give_names(folder, u, names);
        put_date_back(folder, u);
    } else {
        std::string error;
        if (!fill_folder(u.from, folder, &error)) plan_copy_failed(error);
    }
    g_plan_unfilled = !g_layer.unfilled.empty();
}

void change_plan_look(const std::string& folder, const std::string& upper) {
    auto at = g_layer.unfilled.find(folder);
    if (at == g_layer.unfilled.end()) return;
    Unfilled& u = at->second;
    if (!u.listed) {
        DIR* d = opendir(u.from.c_str());
        if (!d) plan_copy_failed(u.from + ": " + std::strerror(errno));
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                u.waiting[dos_upper(dos_spelling(e->d_name))].emplace_back(e->d_name, e->d_type);
        closedir(d);
        u.listed = true;
    }
    auto names = u.waiting.find(upper);
    if (names != u.waiting.end()) {
        give_names(folder, u, names->second);
        u.waiting.erase(names);
        g_layer.undated.insert(folder);
    }
    if (u.waiting.empty()) change_plan_fill(folder);
}

static void record_before(const std::string& dos, const std::string& host, const char* what,
                          bool on_image, const HostPath* found = nullptr);

void change_before(const std::string& dos, const std::string& host, const char* what,
                   const HostPath* found) {
    if (g_layer.plan) {
        // A folder that moves takes what it holds along: it is filled, and what it holds, first.
        if (std::strcmp(what, "rename") == 0) {
            struct stat sb;
            if (lstat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) fill_below(host);
        }
        if (std::strcmp(what, "write") == 0 || std::strcmp(what, "create") == 0 ||
            std::strcmp(what, "attributes") == 0 || std::strcmp(what, "date") == 0)
            plan_break_link(host);
        return;
    }
    record_before(dos, host, what, false, found);
}

void change_image_before(const std::string& dos, const char* what) {
    record_before(dos, "", what, true);
}

static void record_before(const std::string& dos, const std::string& host, const char* what,
                          bool on_image, const HostPath* found) {
    if (g_layer.fd < 0) return;
    // A change in a folder gives the folder a new date: the folder's is kept too, so that an
    // uninstall gives it back.
    size_t cut = dos_last_backslash(dos), host_cut = host.rfind('/');
    if (cut != std::string::npos && (on_image || host_cut != std::string::npos) &&
        cut + 1 < dos.size()) {
        std::string folder = cut == 2 ? dos.substr(0, 3) : dos.substr(0, cut);
        if (!g_layer.seen.count(folder)) {
            g_layer.seen.insert(folder);
            HostState st;
            if (on_image)
                image_state(folder, false, "", &st);
            else if (!drive_folder_state(folder, host, found, &st))
                receipt_failed(dos);
            append_later(folder + "\tfolder of\tbefore " + state_text(st) + "\n");
        }
    }
    std::string line = dos + "\t" + what + "\tbefore ";
    bool keeps_bytes = false;
    if (g_layer.seen.count(dos)) {
        line += "seen\n";
    } else {
        HostState st;
        int fd = -1;
        if (on_image)
            image_state(dos, false, "", &st);
        else if (!drive_state(dos, found, true, &st, &fd))
            receipt_failed(dos);
        if (st.kind == HostState::file) {
            char name[16];
            std::snprintf(name, sizeof name, "B%04d.DAT", g_layer.next_blob++);
            std::string blob = g_layer.folder + "/" + name;
            unlink(blob.c_str());
            bool copied = on_image ? image_state(dos, true, blob, &st)
                                   : copy_hashing(host_fd_path(fd), blob, &st.sha);
            if (!copied) receipt_failed(dos);
            st.blob = name;
        }
        if (fd >= 0) ::close(fd);
        line += state_text(st) + "\n";
        g_layer.seen.insert(dos);
        keeps_bytes = st.kind == HostState::file;
        if (keeps_bytes && !flush_folder(g_layer.folder)) receipt_failed(dos);
    }
    if (!append_line(line, keeps_bytes)) receipt_failed(dos);
}

void change_image_after(const std::string& dos) {
    if (g_layer.fd < 0) return;
    HostState st;
    image_state(dos, true, "", &st);
    append_later(dos + "\tafter\t" + state_text(st) + "\n");
}

static bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void change_write_open(int fd, const struct stat& st) {
    if (g_layer.fd < 0) return;
    WriteHash w;
    w.fd = fd;
    w.device = st.st_dev;
    w.inode = st.st_ino;
    sha256_start(&w.sha);
    w.small = st.st_size == 0;
    for (const KnownBytes& k : g_layer.known)
        if (k.device == st.st_dev && k.inode == st.st_ino &&
            k.bytes.size() == static_cast<uint64_t>(st.st_size) &&
            same_time(k.modified, st.st_mtim) && same_time(k.changed, st.st_ctim)) {
            w.small = true;
            w.bytes = k.bytes;
        }
    // Two handles that write one file: neither follows its bytes.
    for (WriteHash& other : g_layer.writes)
        if (other.device == w.device && other.inode == w.inode)
            other.good = other.small = w.good = w.small = false;
    // Hashes of closed files that no state after took (the file was gone) are dropped.
    auto closed = std::count_if(g_layer.writes.begin(), g_layer.writes.end(),
                                [](const WriteHash& o) { return o.fd < 0; });
    if (closed > 8)
        g_layer.writes.erase(std::find_if(g_layer.writes.begin(), g_layer.writes.end(),
                                          [](const WriteHash& o) { return o.fd < 0; }));
    g_layer.writes.push_back(std::move(w));
}

void change_written(int fd, const void* bytes, size_t count) {
    WriteHash* w = write_hash(fd);
    if (!w) return;
    if (w->good) {
        sha256_add(&w->sha, bytes, count);
        w->length += count;
    }
    if (w->small && w->at + count > kSmallFile) w->small = false;
    if (w->small) {
        if (w->bytes.size() < w->at + count) w->bytes.resize(w->at + count);
        std::memcpy(w->bytes.data() + w->at, bytes, count);
    }
    w->at += count;
}

void change_write_moved(int fd, int64_t at) {
    WriteHash* w = write_hash(fd);
    if (!w) return;
    if (at < 0 || static_cast<uint64_t>(at) != w->length) w->good = false;
    if (at < 0)
        w->small = false;
    else
        w->at = static_cast<uint64_t>(at);
}

void change_write_cut(int fd, int64_t at) {
    WriteHash* w = write_hash(fd);
    if (!w) return;
    if (at < 0 || static_cast<uint64_t>(at) != w->length) w->good = false;
    if (at < 0 || static_cast<uint64_t>(at) > kSmallFile)
        w->small = false;
    else if (w->small)
        w->bytes.resize(static_cast<size_t>(at));
}

void change_write_closed(int fd) {
    if (WriteHash* w = write_hash(fd)) w->fd = -1;
}

// A small file's bytes as its state after found them, for the next handle that writes it.
static void keep_bytes(const HostState& st, std::string bytes) {
    auto& known = g_layer.known;
    known.erase(std::remove_if(known.begin(), known.end(),
                               [&](const KnownBytes& k) {
                                   return k.device == st.device && k.inode == st.inode;
                               }),
                known.end());
    if (known.size() >= 32) known.erase(known.begin());
    known.push_back({st.device, st.inode, {st.sec, st.nsec}, st.changed, std::move(bytes)});
}

// The hash of a closed file's bytes as a handle wrote them, when that is all of the file; "".
static std::string written_hash(const HostState& st) {
    std::string sha;
    auto& writes = g_layer.writes;
    for (auto w = writes.begin(); w != writes.end();) {
        if (w->fd >= 0 || w->device != st.device || w->inode != st.inode) {
            ++w;
            continue;
        }
        if (w->small && w->bytes.size() == st.size) {
            sha = sha256_of(w->bytes);
            keep_bytes(st, std::move(w->bytes));
        } else if (w->good && w->length == st.size) {
            sha = sha256_hex(&w->sha);
        }
        w = writes.erase(w);
    }
    return sha;
}

void change_after(const std::string& dos, const std::string&, const HostPath* found) {
    if (g_layer.fd < 0) return;  // a plan needs nothing after a change
    HostState st;
    int fd = -1;
    // A path that no longer leads to a file of the drive is taken as absent.
    if (!drive_state(dos, found, false, &st, &fd)) st = HostState{};
    const std::string host = fd >= 0 ? host_fd_path(fd) : "";
    if (st.kind == HostState::file) {
        ChangeLayerState& l = g_layer;
        if (!l.hashed_sha.empty() && l.hashed_device == st.device && l.hashed_inode == st.inode &&
            l.hashed_sec == st.sec && l.hashed_nsec == st.nsec && l.hashed_size == st.size) {
            st.sha = l.hashed_sha;
        } else {
            st.sha = written_hash(st);
            if (st.sha.empty() && st.size <= kSmallFile) {
                std::string bytes = read_limited(host, st.size);
                if (bytes.size() == st.size) {
                    st.sha = sha256_of(bytes);
                    keep_bytes(st, std::move(bytes));
                }
            }
            if (st.sha.empty()) st.sha = sha256_of_host_file(host);
            l.hashed_device = st.device;
            l.hashed_inode = st.inode;
            l.hashed_sec = st.sec;
            l.hashed_nsec = st.nsec;
            l.hashed_size = st.size;
            l.hashed_sha = st.sha;
        }
    }
    if (fd >= 0) ::close(fd);
    append_later(dos + "\tafter\t" + state_text(st) + "\n");
}

// ---- plans ----

int change_plan_start(std::string* error) {
    const char* tmp = std::getenv("TMPDIR");
    std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvplan.XXXXXX";
    std::vector<char> name(base.begin(), base.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        *error = "cannot make a private folder for the plan: " + std::string(std::strerror(errno));
        return 1;
    }
    // Host paths of the copy are compared as strings with the folders a lookup reaches, which
    // are the real paths of the links it follows.
    char real[PATH_MAX];
    g_layer.plan_root = realpath(name.data(), real) ? real : name.data();
    std::map<std::string, std::string> copies;
    int count = 0;
    MachineState& m = machine_state();
    for (int d = 0; d < 26; ++d) {
        for (Medium& medium : m.drives[d].media) {
            // A protected medium takes no change: it needs no copy. An image gets its copy
            // when its first change comes.
            if (!medium.image.empty() && !medium.write_protected) g_plan_images = true;
            if (medium.folder.empty() || medium.write_protected) continue;
            auto known = copies.find(medium.folder);
            if (known == copies.end()) {
                std::string copy = g_layer.plan_root + "/" + std::to_string(++count);
                struct stat sb;
                if (stat(medium.folder.c_str(), &sb) != 0) {
                    *error = medium.folder + ": " + std::strerror(errno);
                    change_plan_end();
                    return 1;
                }
                if (!make_unfilled(medium.folder, sb, copy, error)) {
                    change_plan_end();
                    return 1;
                }
                known = copies.emplace(medium.folder, copy).first;
                g_layer.swaps.push_back({medium.folder, copy, d});
            }
            medium.folder = known->second;
        }
    }
    g_layer.plan = true;
    g_change_recording = true;
    return 0;
}

bool change_plan_active() {
    return g_layer.plan;
}

std::vector<PlanChange> change_plan_changes() {
    durable_settle();
    std::vector<PlanChange> out;
    for (const Swap& s : g_layer.swaps)
        compare_folder(std::string(1, char('A' + s.drive)) + ":\\", s.original, s.copy, &out);
    // Each changed image by its volumes, under the first drive that holds it.
    std::set<std::pair<std::string, int>> compared;
    for (int d = 0; d < 26; ++d)
        for (const Medium& medium : machine_state().drives[d].media) {
            auto copy = g_layer.image_copies.find(medium.image);
            if (copy == g_layer.image_copies.end() ||
                !compared.insert({medium.image, medium.partition}).second)
                continue;
            std::string error;
            auto before = FatVolume::open(medium.image, medium.partition, false, &error);
            auto after = FatVolume::open(copy->second, medium.partition, false, &error);
            if (before && after)
                compare_volumes(std::string(1, char('A' + d)) + ":\\", *before, 0, *after, 0, &out);
        }
    return out;
}

const std::string& change_plan_original(const std::string& folder) {
    for (const Swap& s : g_layer.swaps)
        if (s.copy == folder) return s.original;
    return folder;
}

void change_plan_end() {
    MachineState& m = machine_state();
    for (const Swap& s : g_layer.swaps)
        for (DriveState& d : m.drives)
            for (Medium& medium : d.media)
                if (medium.folder == s.copy) medium.folder = s.original;
    // The volumes that worked on private copies of images are opened anew on the images.
    if (!g_layer.image_copies.empty()) image_close_all();
    if (!g_layer.plan_root.empty()) remove_tree(g_layer.plan_root);
    g_layer.plan_root.clear();
    g_layer.image_copies.clear();
    g_plan_images = false;
    g_layer.swaps.clear();
    g_layer.unfilled.clear();
    g_layer.undated.clear();
    g_plan_unfilled = false;
    g_layer.plan = false;
    g_change_recording = g_layer.fd >= 0;
}

void change_layer_reset() {
    if (g_layer.fd >= 0) ::close(g_layer.fd);
    if (g_layer.plan) change_plan_end();
    g_layer = ChangeLayerState{};
    g_change_recording = false;
    g_plan_unfilled = false;
    g_plan_images = false;
}

// ---- undo ----

namespace {

struct Recorded {
    std::string dos;
    size_t first = 0;  // line of the first change
    HostState before;
    bool after_known = false;
    HostState after;
};

bool same_file(const HostState& st, const std::string& host, const HostState& want) {
    if (st.kind != want.kind) return false;
    if (st.kind != HostState::file) return true;
    return st.size == want.size && sha256_of_host_file(host) == want.sha;
}

// Gives a host path the attributes of its state before; where the receipt kept them, also its
// permission bits and the attribute record it had or had not.
bool put_attributes(const std::string& host, const HostState& before) {
    uint8_t want =
        static_cast<uint8_t>(before.kind == HostState::folder ? before.attr & ~0x10 : before.attr);
    if (before.has_record == 0) {
        if (removexattr(host.c_str(), "user.DOSATTRIB") != 0 && errno != ENODATA &&
            errno != ENOTSUP)
            return false;
    } else if (before.has_record == 1 || host_get_attributes(host) != before.attr) {
        if (host_set_attributes(host, want) != 0) return false;
    }
    return before.mode < 0 || chmod(host.c_str(), static_cast<mode_t>(before.mode)) == 0;
}

bool read_receipt(const std::string& folder, std::vector<std::string>* lines) {
    std::string path = folder + "/" + kReceiptName;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    char buffer[8192];
    std::string line;
    while (std::fgets(buffer, sizeof buffer, f)) {
        line += buffer;
        if (line.back() != '\n') continue;
        line.pop_back();
        lines->push_back(line);
        line.clear();
    }
    if (!line.empty()) lines->push_back(line);
    std::fclose(f);
    return true;
}

}  // namespace

std::string change_receipt_machine(const char* folder) {
    std::vector<std::string> lines;
    if (!read_receipt(folder, &lines)) return "";
    for (const std::string& l : lines)
        if (l.rfind("machine: ", 0) == 0) return l.substr(9);
    return "";
}

namespace {

// Puts one recorded path of a disk image back, through the DOS services (an image has no host
// file of its own to work on). False when it was kept or failed.
bool undo_on_image(const Recorded& r, const std::string& receipt, bool force, bool dry_run,
                   UndoStep* step) {
    const char* dos = r.dos.c_str();
    HostState now;
    image_state(r.dos, false, "", &now);
    auto same = [&](const HostState& want) {
        if (now.kind != want.kind) return false;
        if (now.kind != HostState::file) return true;
        HostState hashed;
        return now.size == want.size && image_state(r.dos, true, "", &hashed) &&
               hashed.sha == want.sha;
    };
    auto kept = [&](const std::string& why) {
        step->kept = true;
        step->why = why;
        return false;
    };
    step->action = "nothing";
    if (same(r.before) &&
        (now.kind == HostState::absent ||
         (now.attr == r.before.attr && (now.kind == HostState::folder ||
                                        (now.date == r.before.date && now.time == r.before.time)))))
        return true;
    if (r.after_known && !force && !same(r.after)) return kept("changed since the installation");
    // A file in the way goes first (its read-only bit with it).
    auto remove_now = [&]() {
        if (now.kind == HostState::folder) return dos_remove_dir(dos) == 0;
        if (now.kind == HostState::file)
            return (now.attr & 0x01 ? dos_set_attributes(dos, 0) : 0) == 0 && dos_delete(dos) == 0;
        return true;
    };
    if (r.before.kind == HostState::absent) {
        step->action = now.kind == HostState::folder ? "remove folder" : "delete";
        if (!dry_run && !remove_now())
            return kept(now.kind == HostState::folder ? "the folder is not empty"
                                                      : "cannot delete it");
        return true;
    }
    if (r.before.kind == HostState::folder) {
        step->action = now.kind == HostState::folder ? "restore" : "make folder";
        if (dry_run) return true;
        if (now.kind == HostState::file && !remove_now())
            return kept("cannot delete the file in its place");
        if (now.kind != HostState::folder && dos_make_dir(dos) != 0)
            return kept("cannot make the folder");
        if ((r.before.attr & ~0x10) != (now.attr & ~0x10) &&
            dos_set_attributes(dos, static_cast<uint8_t>(r.before.attr & ~0x10)) != 0)
            return kept("cannot set its attributes");
        return true;
    }
    step->action = "restore";
    if (dry_run) return true;
    if (r.before.blob.empty()) return kept("the receipt holds no copy of it");
    // The bytes go to a temporary name beside the file, are checked, then take its place.
    std::string temp = r.dos.substr(0, dos_last_backslash(r.dos) + 1) + "KVUNDO.$$$";
    (void)dos_set_attributes(temp.c_str(), 0);
    (void)dos_delete(temp.c_str());
    int handle = -1;
    bool ok = dos_create(temp.c_str(), 0, &handle) == 0;
    std::string bytes = ok ? read_limited(receipt + "/" + r.before.blob, r.before.size) : "";
    size_t done = 0;
    ok = ok && bytes.size() == r.before.size && sha256_of(bytes) == r.before.sha &&
         dos_write(handle, bytes.data(), bytes.size(), &done) == 0 && done == bytes.size();
    if (handle >= 0) {
        if (ok) ok = dos_set_file_time(handle, r.before.date, r.before.time) == 0;
        if (dos_close(handle) != 0) ok = false;
    }
    ok = ok && remove_now() && dos_rename(temp.c_str(), dos) == 0 &&
         dos_set_attributes(dos, static_cast<uint8_t>(r.before.attr & 0x27)) == 0;
    if (!ok) {
        (void)dos_delete(temp.c_str());
        return kept("cannot put it back");
    }
    return true;
}

}  // namespace

std::string change_receipt_outcome(const char* folder) {
    std::vector<std::string> lines;
    if (!read_receipt(folder, &lines) || lines.empty()) return "";
    std::string text;
    for (const std::string& l : lines) {
        if (l.rfind("outcome: ", 0) == 0)
            text = l.substr(9);
        else if (!text.empty() && l.rfind("failure: ", 0) == 0)
            text += "\n" + l.substr(9);
    }
    return text.empty() ? "interrupted" : text;
}

int change_undo(const char* folder, bool force, bool dry_run, std::vector<UndoStep>* steps,
                std::string* error) {
    std::vector<std::string> lines;
    std::string dir = folder;
    if (!read_receipt(dir, &lines) || lines.empty() || lines[0] != "installation receipt") {
        *error = dir + " holds no installation receipt (" + kReceiptName + ")";
        return 2;
    }
    std::vector<Recorded> paths;
    std::map<std::string, size_t> index;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        size_t t1 = l.find('\t');
        if (t1 == std::string::npos) continue;
        size_t t2 = l.find('\t', t1 + 1);
        if (t2 == std::string::npos) continue;
        std::string dos = l.substr(0, t1), op = l.substr(t1 + 1, t2 - t1 - 1),
                    state = l.substr(t2 + 1);
        auto at = index.find(dos);
        if (op == "after") {
            if (at == index.end()) continue;
            paths[at->second].after_known = true;
            paths[at->second].after = parse_state(state);
            continue;
        }
        if (at == index.end()) {
            if (state.rfind("before ", 0) != 0 || state == "before seen") continue;
            index[dos] = paths.size();
            Recorded r;
            r.dos = dos;
            r.first = i;
            r.before = parse_state(state.substr(7));
            paths.push_back(r);
        } else {
            // A change begun after the last state after was written: what it left is unknown.
            paths[at->second].after_known = false;
        }
    }
    // Folders the installation removed come back first, shallow ones before deep ones, so that
    // what they held can be put back into them.
    std::vector<const Recorded*> folders;
    for (const Recorded& r : paths)
        if (r.before.kind == HostState::folder) folders.push_back(&r);
    std::stable_sort(folders.begin(), folders.end(), [](const Recorded* a, const Recorded* b) {
        return a->dos.size() < b->dos.size();
    });
    for (const Recorded* r : folders) {
        HostPath hp;
        if (dry_run || host_resolve(r->dos.c_str(), &hp) != 0 || hp.exists) continue;
        if (hp.image)
            (void)dos_make_dir(r->dos.c_str());
        else
            mkdir(hp.host.c_str(), 0777);
    }
    int result = 0;
    for (size_t k = paths.size(); k-- > 0;) {
        const Recorded& r = paths[k];
        UndoStep step;
        step.dos = r.dos;
        HostPath hp;
        int resolved = host_resolve(r.dos.c_str(), &hp);
        if (resolved == DOS_ENOPATH && r.before.kind == HostState::absent) {
            step.action = "nothing";
            steps->push_back(step);
            continue;
        }
        if (int rc = resolved) {
            step.action = "nothing";
            step.kept = true;
            step.why =
                "the path cannot be reached on this machine (DOS error " + std::to_string(rc) + ")";
            steps->push_back(step);
            result = 1;
            continue;
        }
        if (hp.image) {
            if (!undo_on_image(r, dir, force, dry_run, &step)) result = 1;
            steps->push_back(step);
            continue;
        }
        const std::string& host = hp.host;
        HostState now = host_state(host, true);
        bool is_before =
            same_file(now, host, r.before) &&
            (now.kind == HostState::absent ||
             (now.attr == r.before.attr && (r.before.mode < 0 || now.mode == r.before.mode) &&
              (r.before.has_record < 0 || now.has_record == r.before.has_record) &&
              now.sec == r.before.sec && now.nsec == r.before.nsec));
        if (is_before) {
            step.action = "nothing";
            steps->push_back(step);
            continue;
        }
        if (r.after_known && !force && !same_file(now, host, r.after)) {
            step.action = "nothing";
            step.kept = true;
            step.why = "changed since the installation";
            steps->push_back(step);
            result = 1;
            continue;
        }
        if (r.before.kind == HostState::absent) {
            step.action = now.kind == HostState::folder ? "remove folder" : "delete";
            if (!dry_run) {
                bool ok = now.kind == HostState::folder ? rmdir(host.c_str()) == 0
                                                        : unlink(hp.name_host.c_str()) == 0;
                if (!ok) {
                    step.kept = true;
                    step.why =
                        now.kind == HostState::folder && (errno == ENOTEMPTY || errno == EEXIST)
                            ? "the folder is not empty"
                            : std::strerror(errno);
                    result = 1;
                }
            }
        } else if (r.before.kind == HostState::folder) {
            step.action = now.kind == HostState::folder ? "restore" : "make folder";
            if (!dry_run) {
                bool ok = true;
                if (now.kind == HostState::file) ok = unlink(host.c_str()) == 0;
                if (ok && now.kind != HostState::folder) ok = mkdir(host.c_str(), 0777) == 0;
                if (ok) ok = put_attributes(host, r.before);
                struct timespec times[2] = {{r.before.sec, r.before.nsec},
                                            {r.before.sec, r.before.nsec}};
                if (ok) utimensat(AT_FDCWD, host.c_str(), times, 0);
                if (!ok) {
                    step.kept = true;
                    step.why = std::strerror(errno);
                    result = 1;
                }
            }
        } else {
            step.action = "restore";
            if (!dry_run) {
                std::string blob = dir + "/" + r.before.blob;
                std::string temp = host + ".kvundo";
                bool ok = !r.before.blob.empty();
                if (ok && now.kind == HostState::folder) ok = rmdir(host.c_str()) == 0;
                unlink(temp.c_str());
                std::string sha;
                if (ok) ok = copy_hashing(blob, temp, &sha) && sha == r.before.sha;
                if (ok) ok = rename(temp.c_str(), host.c_str()) == 0;
                if (ok) ok = put_attributes(host, r.before);
                struct timespec times[2] = {{r.before.sec, r.before.nsec},
                                            {r.before.sec, r.before.nsec}};
                if (ok) ok = utimensat(AT_FDCWD, host.c_str(), times, 0) == 0;
                if (!ok) {
                    unlink(temp.c_str());
                    step.kept = true;
                    step.why = r.before.blob.empty()
                                   ? "the receipt holds no copy of it"
                                   : "cannot put it back: " + std::string(std::strerror(errno));
                    result = 1;
                }
            }
        }
        steps->push_back(step);
    }
    return result;
}
