// The receipt: each state before a change reaches the receipt's folder before the change, and
// each state after follows it.

#include "receipt/receipt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "platform/base/exit.h"
#include "platform/base/sha256.h"
#include "platform/dos/change_hook.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/internal/host_path.h"
#include "receipt/internal/receipt_state.h"
#include "receipt/plan.h"

namespace {

[[noreturn]] void receipt_failed(const std::string& dos) {
    std::fprintf(stderr,
                 "kvinstall: the receipt in %s cannot be written (%s): the run stops before "
                 "changing %s; the receipt holds everything done up to here\n",
                 g_receipt.folder.c_str(), std::strerror(errno), dos.c_str());
    platform_exit(0);
}

// A state before reaches the host at once, before its change, so a killed run leaves it; it is
// flushed to the medium when it keeps bytes that the change is about to replace (a power cut
// must not lose them), and a line that only says a path was absent goes to the medium with the
// next flushed one. The "after" lines wait, and go in the same host write as the next line: a
// run killed in between leaves its last change without one, which an uninstall takes as a
// change the run was stopped in (puts it back), as it does after a power cut.
bool append_line(const std::string& line, bool flush = true) {
    std::string& pending = g_receipt.pending;
    bool ok;
    if (pending.empty()) {
        ok = write_whole(g_receipt.fd, line.data(), line.size());
    } else {
        pending += line;
        ok = write_whole(g_receipt.fd, pending.data(), pending.size());
        pending.clear();
    }
    return ok && (!flush || flush_fd(g_receipt.fd));
}

// A line that is written with the next one.
void append_later(const std::string& line) {
    g_receipt.pending += line;
}

WriteHash* write_hash(int fd) {
    for (WriteHash& w : g_receipt.writes)
        if (w.fd == fd) return &w;
    return nullptr;
}

}  // namespace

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
    g_receipt.folder = path;
    g_receipt.fd = fd;
    g_receipt.seen.clear();
    g_receipt.next_blob = 1;
    std::string text = "installation receipt\nprogram: " + head.program +
                       "\nmachine: " + head.machine + "\npacking list: " +
                       (head.packing_list.empty() ? "unknown" : "sha256 " + head.packing_list) +
                       "\nstarted: " + local_text(::time(nullptr)) + "\nchanges:\n";
    if (!append_line(text) || !flush_folder(path)) {
        *error = "cannot write " + receipt + ": " + std::strerror(errno);
        ::close(fd);
        g_receipt.fd = -1;
        return 1;
    }
    receipt_hook_register();
    change_hook_recording(true);
    return 0;
}

int change_receipt_note(const char* key, const std::string& value) {
    if (g_receipt.fd < 0) return 1;
    return append_line(std::string(key) + ": " + value + "\n") ? 0 : 1;
}

bool change_receipt_active() {
    return g_receipt.fd >= 0;
}

void change_receipt_finish(const std::string& outcome, int exit_code,
                           const std::vector<std::string>& failures) {
    durable_settle();
    if (g_receipt.fd < 0) return;
    std::string lines = "outcome: " + outcome + "\n";
    for (const std::string& f : failures) lines += "failure: " + f + "\n";
    append_line(lines + "exit code: " + std::to_string(exit_code) +
                "\nended: " + local_text(::time(nullptr)) + "\n");
    ::close(g_receipt.fd);
    g_receipt.fd = -1;
    g_receipt.writes.clear();
    change_hook_recording(false);
}

static void record_before(const std::string& dos, const std::string& host, const char* what,
                          bool on_image, const HostPath* found) {
    if (g_receipt.fd < 0) return;
    // A change in a folder gives the folder a new date: the folder's is kept too, so that an
    // uninstall gives it back.
    size_t cut = dos_last_backslash(dos), host_cut = host.rfind('/');
    if (cut != std::string::npos && (on_image || host_cut != std::string::npos) &&
        cut + 1 < dos.size()) {
        std::string folder = cut == 2 ? dos.substr(0, 3) : dos.substr(0, cut);
        if (!g_receipt.seen.count(folder)) {
            g_receipt.seen.insert(folder);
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
    if (g_receipt.seen.count(dos)) {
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
            std::snprintf(name, sizeof name, "B%04d.DAT", g_receipt.next_blob++);
            std::string blob = g_receipt.folder + "/" + name;
            unlink(blob.c_str());
            bool copied = on_image ? image_state(dos, true, blob, &st)
                                   : copy_hashing(host_fd_path(fd), blob, &st.sha);
            if (!copied) receipt_failed(dos);
            st.blob = name;
        }
        if (fd >= 0) ::close(fd);
        line += state_text(st) + "\n";
        g_receipt.seen.insert(dos);
        keeps_bytes = st.kind == HostState::file;
        if (keeps_bytes && !flush_folder(g_receipt.folder)) receipt_failed(dos);
    }
    if (!append_line(line, keeps_bytes)) receipt_failed(dos);
}

void receipt_before(const std::string& dos, const std::string& host, const char* what,
                    const HostPath* found) {
    record_before(dos, host, what, false, found);
}

void receipt_image_before(const std::string& dos, const char* what) {
    record_before(dos, "", what, true, nullptr);
}

void receipt_image_after(const std::string& dos) {
    if (g_receipt.fd < 0) return;
    HostState st;
    image_state(dos, true, "", &st);
    append_later(dos + "\tafter\t" + state_text(st) + "\n");
}

static bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void receipt_write_open(int fd, const struct stat& st) {
    if (g_receipt.fd < 0) return;
    WriteHash w;
    w.fd = fd;
    w.device = st.st_dev;
    w.inode = st.st_ino;
    sha256_start(&w.sha);
    w.small = st.st_size == 0;
    for (const KnownBytes& k : g_receipt.known)
        if (k.device == st.st_dev && k.inode == st.st_ino &&
            k.bytes.size() == static_cast<uint64_t>(st.st_size) &&
            same_time(k.modified, st.st_mtim) && same_time(k.changed, st.st_ctim)) {
            w.small = true;
            w.bytes = k.bytes;
        }
    // Two handles that write one file: neither follows its bytes.
    for (WriteHash& other : g_receipt.writes)
        if (other.device == w.device && other.inode == w.inode)
            other.good = other.small = w.good = w.small = false;
    // Hashes of closed files that no state after took (the file was gone) are dropped.
    auto closed = std::count_if(g_receipt.writes.begin(), g_receipt.writes.end(),
                                [](const WriteHash& o) { return o.fd < 0; });
    if (closed > 8)
        g_receipt.writes.erase(std::find_if(g_receipt.writes.begin(), g_receipt.writes.end(),
                                            [](const WriteHash& o) { return o.fd < 0; }));
    g_receipt.writes.push_back(std::move(w));
}

void receipt_written(int fd, const void* bytes, size_t count) {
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

void receipt_write_moved(int fd, int64_t at) {
    WriteHash* w = write_hash(fd);
    if (!w) return;
    if (at < 0 || static_cast<uint64_t>(at) != w->length) w->good = false;
    if (at < 0)
        w->small = false;
    else
        w->at = static_cast<uint64_t>(at);
}

void receipt_write_cut(int fd, int64_t at) {
    WriteHash* w = write_hash(fd);
    if (!w) return;
    if (at < 0 || static_cast<uint64_t>(at) != w->length) w->good = false;
    if (at < 0 || static_cast<uint64_t>(at) > kSmallFile)
        w->small = false;
    else if (w->small)
        w->bytes.resize(static_cast<size_t>(at));
}

void receipt_write_closed(int fd) {
    if (WriteHash* w = write_hash(fd)) w->fd = -1;
}

// A small file's bytes as its state after found them, for the next handle that writes it.
static void keep_bytes(const HostState& st, std::string bytes) {
    auto& known = g_receipt.known;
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
    auto& writes = g_receipt.writes;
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

void receipt_after(const std::string& dos, const std::string&, const HostPath* found) {
    if (g_receipt.fd < 0) return;  // a plan needs nothing after a change
    HostState st;
    int fd = -1;
    // A path that no longer leads to a file of the drive is taken as absent.
    if (!drive_state(dos, found, false, &st, &fd)) st = HostState{};
    const std::string host = fd >= 0 ? host_fd_path(fd) : "";
    if (st.kind == HostState::file) {
        ReceiptState& l = g_receipt;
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

void receipt_reset() {
    if (g_receipt.fd >= 0) ::close(g_receipt.fd);
    if (g_receipt.plan) change_plan_end();
    g_receipt = ReceiptState{};
    change_hook_recording(false);
    change_hook_fill_pending(false);
    change_hook_copy_images(false);
}
