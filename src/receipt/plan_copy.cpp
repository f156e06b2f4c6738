// A plan's private copy of the drives' host folders: made as the run looks into them, and
// compared with the drives at the end.

#include "receipt/plan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/base/exit.h"
#include "platform/base/sha256.h"
#include "platform/dos/change_hook.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/internal/machine_state.h"
#include "platform/image/internal/image_drive.h"
#include "receipt/internal/receipt_state.h"

namespace {

// `from` names the file whose attribute record goes to `to`: for a name in a drive's folder, a
// path through that folder's descriptor (the record of a link is never taken for its target's).
bool copy_attributes(const std::string& from, const std::string& to) {
    char value[64];
    ssize_t n = lgetxattr(from.c_str(), "user.DOSATTRIB", value, sizeof value);
    if (n > 0 && setxattr(to.c_str(), "user.DOSATTRIB", value, static_cast<size_t>(n), 0) != 0)
        return false;
    return true;
}

void copy_times(const struct stat& sb, const std::string& to) {
    struct timespec times[2] = {sb.st_atim, sb.st_mtim};
    utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A path that names `name` in the folder open as `dir`, whatever became of the folder's path.
std::string at_path(int dir, const char* name) {
    return host_fd_path(dir) + "/" + name;
}

// The drive's folder an unfilled folder stands for, walked from the drive's root a folder at a
// time, never following a link, and open with `flags` (O_PATH or O_RDONLY); -1 with errno when
// a folder on the way is gone or is no folder now.
int open_drive_folder(const Unfilled& u, int flags) {
    if (!u.root) {
        errno = ENOENT;
        return -1;
    }
    int fd = openat(u.root->fd, ".", (u.path.empty() ? flags : O_PATH) | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; fd >= 0 && i < u.path.size(); ++i) {
        int mode = i + 1 == u.path.size() ? flags : O_PATH;
        int next = openat(fd, u.path[i].c_str(), mode | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

// Makes `to` stand for the drive's folder `u` in the copy (its attribute record read through
// `attributes`): made with the folder's attributes, permissions and date, but filled only when
// a DOS call first looks into it.
bool make_unfilled(Unfilled u, const std::string& attributes, const struct stat& sb,
                   const std::string& to, std::string* error) {
    if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) {
        *error = to + ": " + std::strerror(errno);
        return false;
    }
    copy_attributes(attributes, to);
    chmod(to.c_str(), sb.st_mode & 07777);
    copy_times(sb, to);
    u.mode = sb.st_mode & 07777;
    u.times[0] = sb.st_atim;
    u.times[1] = sb.st_mtim;
    g_receipt.unfilled[to] = std::move(u);
    change_hook_fill_pending(true);
    return true;
}

// One entry `name` of the drive's folder `from` (open as `dir`) for a folder being filled: a
// file as a second name of the drive's own, a folder made empty and unfilled, a link as a link.
bool copy_entry(int dir, const char* name, const Unfilled& from, const std::string& to,
                std::string* error) {
    std::string host = from.from + "/" + name;
    struct stat sb;
    if (fstatat(dir, name, &sb, AT_SYMLINK_NOFOLLOW) != 0) {
        *error = host + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISLNK(sb.st_mode)) {
        char target[4096];
        ssize_t n = readlinkat(dir, name, target, sizeof target - 1);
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
        if (linkat(dir, name, AT_FDCWD, to.c_str(), 0) == 0) return true;
        int in = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        std::string opened = in >= 0 ? host_fd_path(in) : host;
        bool ok = in >= 0 && copy_hashing(opened, to, nullptr, false) &&
                  copy_attributes(opened, to) && chmod(to.c_str(), sb.st_mode & 07777) == 0;
        int failure = errno;
        if (in >= 0) ::close(in);
        if (!ok) {
            *error = "cannot copy " + host + ": " + std::strerror(failure);
            return false;
        }
        copy_times(sb, to);
        return true;
    }
    if (!S_ISDIR(sb.st_mode)) return true;
    Unfilled inner;
    inner.from = host;
    inner.root = from.root;
    inner.path = from.path;
    inner.path.push_back(name);
    return make_unfilled(std::move(inner), at_path(dir, name), sb, to, error);
}

// Fills an unfilled folder of the copy from the drive's own, keeping its permissions and date.
// A file the folder listing says is one gets its second name straight away, relative to the two
// folders (no look at it, no walk of their paths); anything else goes through copy_entry.
bool fill_folder(const Unfilled& u, const std::string& to, std::string* error) {
    struct stat sb;
    int fd = open_drive_folder(u, O_RDONLY);
    DIR* d = fd >= 0 && fstat(fd, &sb) == 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        *error = u.from + ": " + std::strerror(errno);
        if (fd >= 0) ::close(fd);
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
        if (!(ok = copy_entry(dirfd(d), e->d_name, u, to + "/" + e->d_name, error))) break;
    }
    closedir(d);
    if (into >= 0) ::close(into);
    chmod(to.c_str(), sb.st_mode & 07777);
    copy_times(sb, to);
    return ok;
}

// A folder of the copy and every folder below it filled (before the folder moves).
void fill_below(const std::string& folder) {
    plan_fill(folder);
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

// Removes the private copy in a process of its own that the program does not wait for, so that
// the end of a run costs no removal of the names its copy holds. Where no such process can be
// made, the copy is removed here.
void remove_in_background(const std::string& path) {
    pid_t child = fork();
    if (child == 0) {
        pid_t remover = fork();
        if (remover == 0) {
            // It holds nothing of the program's: no stream a caller waits on, no image lock.
            setsid();
            close_range(3, ~0U, 0);
            int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null >= 0)
                for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
        }
        if (remover <= 0) remove_tree(path);
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) remove_tree(path);
}

// DOS upper-case name -> host name of the folder open as `dir` (-1: none); *files gets the
// inode of each name that is a plain file (by the listing, so that a file still shared with the
// drive needs no look of its own).
std::map<std::string, std::string> list_folder(int dir,
                                               std::map<std::string, ino_t>* files = nullptr) {
    std::map<std::string, std::string> names;
    int fd = dir >= 0 ? dup(dir) : -1;
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0) ::close(fd);
        return names;
    }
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
    return names;
}

// A name of a folder of either side as the comparison sees it. A link is never followed (on the
// drive's side it may have been put in a folder's place since): it is known by its target, and
// two links with one target are one and the same.
struct Looked {
    HostState st;
    bool link = false;
    std::string target;
};

Looked look_at(int dir, const std::string& name) {
    Looked l;
    struct stat sb;
    if (dir < 0 || fstatat(dir, name.c_str(), &sb, AT_SYMLINK_NOFOLLOW) != 0) return l;
    if (!S_ISLNK(sb.st_mode)) {
        state_at(dir, name, &l.st);
        return l;
    }
    char target[4096];
    ssize_t n = readlinkat(dir, name.c_str(), target, sizeof target);
    l.link = true;
    l.target.assign(target, n > 0 ? static_cast<size_t>(n) : 0);
    l.st.kind = HostState::file;
    l.st.size = static_cast<uint64_t>(sb.st_size);
    l.st.sec = sb.st_mtim.tv_sec;
    l.st.nsec = sb.st_mtim.tv_nsec;
    l.st.device = sb.st_dev;
    l.st.inode = sb.st_ino;
    return l;
}

// A subfolder `name` of the folder open as `dir`, open for listing (-1: none, or not a folder).
int open_inner(int dir, const std::string& name) {
    if (dir < 0 || name.empty()) return -1;
    return openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// What a file `name` of the folder open as `dir` holds: its hash, or up to `size` bytes.
std::string hash_at(int dir, const std::string& name) {
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string sha = fd >= 0 ? sha256_of_host_file(host_fd_path(fd)) : "";
    if (fd >= 0) ::close(fd);
    return sha;
}

std::string bytes_at(int dir, const std::string& name, uint64_t size) {
    int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string bytes = fd >= 0 ? read_limited(host_fd_path(fd), size) : "";
    if (fd >= 0) ::close(fd);
    return bytes;
}

// The folders of both sides open for listing, as the comparison goes down: `before` the
// drive's (walked from its root), `after` the copy's, with its host path.
struct Sides {
    int before = -1;
    int after = -1;
    std::string after_path;
};

void compare_trees(const std::string& dos, const Sides& sides, std::vector<PlanChange>* out,
                   const Unfilled* part = nullptr);

// A folder of the copy against the drive's: one never looked into is the drive's own as it
// was, and in one filled in part the names still waiting are.
void compare_folder(const std::string& dos, const Sides& sides, std::vector<PlanChange>* out) {
    auto u = g_receipt.unfilled.find(sides.after_path);
    if (u == g_receipt.unfilled.end())
        compare_trees(dos, sides, out);
    else if (u->second.listed)
        compare_trees(dos, sides, out, &u->second);
}

// The folder `name` of each side (either may be ""), compared.
void compare_inner(const std::string& dos, const Sides& sides, const std::string& a,
                   const std::string& b, std::vector<PlanChange>* out, bool whole) {
    Sides inner;
    inner.before = open_inner(sides.before, a);
    inner.after = open_inner(sides.after, b);
    inner.after_path = b.empty() ? "" : sides.after_path + "/" + b;
    if (whole)
        compare_trees(dos, inner, out);
    else
        compare_folder(dos, inner, out);
    if (inner.before >= 0) ::close(inner.before);
    if (inner.after >= 0) ::close(inner.after);
}

void compare_trees(const std::string& dos, const Sides& sides, std::vector<PlanChange>* out,
                   const Unfilled* part) {
    std::map<std::string, ino_t> files_a, files_b;
    std::map<std::string, std::string> a = list_folder(sides.before, &files_a),
                                       b = list_folder(sides.after, &files_b);
    struct stat fa, fb;
    // A listing's inode numbers are the files' own on one file system (an overlay may give
    // others: there each name is looked at).
    struct statfs fs;
    bool one_device = sides.before >= 0 && sides.after >= 0 && fstat(sides.before, &fa) == 0 &&
                      fstat(sides.after, &fb) == 0 && fa.st_dev == fb.st_dev &&
                      fstatfs(sides.before, &fs) == 0 && fs.f_type != 0x794c7630;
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
        std::string ha = a.count(key) ? a[key] : "", hb = b.count(key) ? b[key] : "";
        Looked la = ha.empty() ? Looked{} : look_at(sides.before, ha);
        Looked lb = hb.empty() ? Looked{} : look_at(sides.after, hb);
        if (la.link && lb.link && la.target == lb.target) continue;
        HostState& sa = la.st;
        HostState& sb = lb.st;
        // Still the drive's own file under a second name: untouched, no more to look at.
        if (sa.kind == HostState::file && !la.link && !lb.link && sa.device == sb.device &&
            sa.inode == sb.inode)
            continue;
        PlanChange c{};
        c.dos = dpath;
        if (sa.kind == HostState::folder && sb.kind != HostState::folder) {
            std::vector<PlanChange> inner;
            compare_inner(dpath, sides, ha, "", &inner, true);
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
            compare_inner(dpath, sides, "", hb, out, true);
            continue;
        }
        if (sa.kind == HostState::folder && sb.kind == HostState::folder) {
            compare_inner(dpath, sides, ha, hb, out, false);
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
        } else {
            c.kind = PlanChange::file_changed;
            c.bytes_differ = sa.size != sb.size || la.link || lb.link ||
                             hash_at(sides.before, ha) != hash_at(sides.after, hb);
            c.time_differs = sa.sec != sb.sec;
            if (!c.bytes_differ && !c.time_differs && sa.attr == sb.attr) continue;
            if (c.bytes_differ) {
                c.bytes_before = la.link ? "" : bytes_at(sides.before, ha, sa.size);
                c.bytes_after = lb.link ? "" : bytes_at(sides.after, hb, sb.size);
            }
        }
        out->push_back(c);
    }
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

[[noreturn]] void plan_copy_failed(const std::string& error) {
    std::fprintf(stderr, "kvinstall: the plan cannot copy %s\n", error.c_str());
    platform_exit(1);
}

// Gives the copy's folder `to` the waiting names `names` of the drive's folder.
void give_names(const std::string& to, const Unfilled& u,
                const std::vector<std::pair<std::string, unsigned char>>& names) {
    int from = open_drive_folder(u, O_PATH);
    if (from < 0) plan_copy_failed(u.from + ": " + std::strerror(errno));
    bool shut = (u.mode & 0700) != 0700;
    if (shut) chmod(to.c_str(), u.mode | 0700);
    std::string error;
    for (const auto& [name, type] : names) {
        std::string into = to + "/" + name;
        if (type == DT_REG && linkat(from, name.c_str(), AT_FDCWD, into.c_str(), 0) == 0) continue;
        if (!copy_entry(from, name.c_str(), u, into, &error)) plan_copy_failed(error);
    }
    ::close(from);
    if (shut) chmod(to.c_str(), u.mode);
}

void put_date_back(const std::string& folder, const Unfilled& u) {
    utimensat(AT_FDCWD, folder.c_str(), u.times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace

void plan_fill(const std::string& folder) {
    // The folders it holds show their dates in its listing.
    for (auto d = g_receipt.undated.begin(); d != g_receipt.undated.end();) {
        auto u = g_receipt.unfilled.find(*d);
        if (u == g_receipt.unfilled.end() || d->compare(0, folder.size() + 1, folder + "/") != 0 ||
            d->find('/', folder.size() + 1) != std::string::npos) {
            ++d;
            continue;
        }
        put_date_back(*d, u->second);
        d = g_receipt.undated.erase(d);
    }
    auto at = g_receipt.unfilled.find(folder);
    if (at == g_receipt.unfilled.end()) return;
    Unfilled u = std::move(at->second);
    g_receipt.unfilled.erase(at);
    g_receipt.undated.erase(folder);
    if (u.listed) {
        for (const auto& [key, names] : u.waiting) give_names(folder, u, names);
        put_date_back(folder, u);
    } else {
        std::string error;
        if (!fill_folder(u, folder, &error)) plan_copy_failed(error);
    }
    change_hook_fill_pending(!g_receipt.unfilled.empty());
}

void plan_look(const std::string& folder, const std::string& upper) {
    auto at = g_receipt.unfilled.find(folder);
    if (at == g_receipt.unfilled.end()) return;
    Unfilled& u = at->second;
    if (!u.listed) {
        int fd = open_drive_folder(u, O_RDONLY);
        DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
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
        g_receipt.undated.insert(folder);
    }
    if (u.waiting.empty()) plan_fill(folder);
}

void plan_before(const std::string& host, const char* what) {
    // A folder that moves takes what it holds along: it is filled, and what it holds, first.
    if (std::strcmp(what, "rename") == 0) {
        struct stat sb;
        if (lstat(host.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode)) fill_below(host);
    }
    if (std::strcmp(what, "write") == 0 || std::strcmp(what, "create") == 0 ||
        std::strcmp(what, "attributes") == 0 || std::strcmp(what, "date") == 0)
        plan_break_link(host);
}

int change_plan_start(std::string* error) {
    receipt_hook_register();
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
    g_receipt.plan_root = realpath(name.data(), real) ? real : name.data();
    std::map<std::string, std::string> copies;
    int count = 0;
    MachineState& m = machine_state();
    for (int d = 0; d < 26; ++d) {
        for (Medium& medium : m.drives[d].media) {
            // A protected medium takes no change: it needs no copy. An image gets its copy
            // when its first change comes.
            if (!medium.image.empty() && !medium.write_protected) change_hook_copy_images(true);
            if (medium.folder.empty() || medium.write_protected) continue;
            auto known = copies.find(medium.folder);
            if (known == copies.end()) {
                std::string copy = g_receipt.plan_root + "/" + std::to_string(++count);
                // Every later read of the drive's folders is walked from this descriptor.
                Unfilled root;
                root.from = medium.folder;
                int fd = ::open(medium.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (fd >= 0) root.root = std::make_shared<HostDir>(fd);
                struct stat sb;
                if (fd < 0 || fstat(fd, &sb) != 0) {
                    *error = medium.folder + ": " + std::strerror(errno);
                    change_plan_end();
                    return 1;
                }
                HostDirRef drive = root.root;
                if (!make_unfilled(std::move(root), medium.folder, sb, copy, error)) {
                    change_plan_end();
                    return 1;
                }
                known = copies.emplace(medium.folder, copy).first;
                g_receipt.swaps.push_back({medium.folder, copy, d, drive});
            }
            medium.folder = known->second;
        }
    }
    g_receipt.plan = true;
    change_hook_plan(true);
    change_hook_recording(true);
    return 0;
}

bool change_plan_active() {
    return g_receipt.plan;
}

std::vector<PlanChange> change_plan_changes() {
    durable_settle();
    std::vector<PlanChange> out;
    for (const Swap& s : g_receipt.swaps) {
        Sides sides;
        sides.before = openat(s.root->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        sides.after = ::open(s.copy.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        sides.after_path = s.copy;
        compare_folder(std::string(1, char('A' + s.drive)) + ":\\", sides, &out);
        if (sides.before >= 0) ::close(sides.before);
        if (sides.after >= 0) ::close(sides.after);
    }
    plan_image_changes(&out);
    return out;
}

const std::string& change_plan_original(const std::string& folder) {
    for (const Swap& s : g_receipt.swaps)
        if (s.copy == folder) return s.original;
    return folder;
}

void change_plan_end(bool background) {
    MachineState& m = machine_state();
    for (const Swap& s : g_receipt.swaps)
        for (DriveState& d : m.drives)
            for (Medium& medium : d.media)
                if (medium.folder == s.copy) medium.folder = s.original;
    // The volumes that worked on private copies of images are opened anew on the images.
    if (!g_receipt.image_copies.empty()) image_close_all();
    if (!g_receipt.plan_root.empty()) {
        if (background)
            remove_in_background(g_receipt.plan_root);
        else
            remove_tree(g_receipt.plan_root);
    }
    g_receipt.plan_root.clear();
    g_receipt.image_copies.clear();
    change_hook_copy_images(false);
    g_receipt.swaps.clear();
    g_receipt.unfilled.clear();
    g_receipt.undated.clear();
    change_hook_fill_pending(false);
    g_receipt.plan = false;
    change_hook_plan(false);
    change_hook_recording(g_receipt.fd >= 0);
}
