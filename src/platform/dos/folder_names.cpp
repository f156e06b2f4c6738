// Kept names of host folders, current through the kernel's change notices.

#include "platform/dos/internal/folder_names.h"

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/dos/internal/host_path.h"

namespace {

// More kept folders than an installation looks into at once; past it all are forgotten.
constexpr size_t kMaxFolders = 256;
constexpr uint32_t kNotices = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_ONLYDIR;

struct KeptFolder {
    dev_t device = 0;
    ino_t inode = 0;
    std::vector<std::string> paths;
    std::unordered_map<std::string, std::set<std::string>>
        names;  // DOS upper-case form -> host names
};

struct FolderNamesState {
    int fd = -1;
    bool unusable = false;  // no notices to be had: every folder is listed
    bool fork_hook = false;
    std::unordered_map<int, KeptFolder> folders;  // by watch
    std::unordered_map<std::string, int> watch_of;
};

FolderNamesState g_names;

void forget_all() {
    // Closing the instance drops every watch with it.
    if (g_names.fd >= 0) ::close(g_names.fd);
    g_names.fd = -1;
    g_names.folders.clear();
    g_names.watch_of.clear();
}

// A forked process shares its parent's instance: reading its notices would take them from the
// parent. It starts afresh with an instance of its own.
void after_fork() {
    forget_all();
}

void drop(int watch, bool remove_watch) {
    auto it = g_names.folders.find(watch);
    if (it == g_names.folders.end()) return;
    for (const std::string& p : it->second.paths) g_names.watch_of.erase(p);
    g_names.folders.erase(it);
    if (remove_watch) inotify_rm_watch(g_names.fd, watch);
}

// Applies every notice queued since the last look: names made, gone and moved; a folder that
// went or moved itself is forgotten; a queue that overflowed forgets them all.
void take_notices() {
    alignas(inotify_event) char buffer[16384];
    while (g_names.fd >= 0) {
        ssize_t n = ::read(g_names.fd, buffer, sizeof buffer);
        if (n <= 0) return;
        for (char* p = buffer; p < buffer + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(p);
            p += sizeof(inotify_event) + e->len;
            if (e->mask & IN_Q_OVERFLOW) {
                forget_all();
                return;
            }
            auto it = g_names.folders.find(e->wd);
            if (it == g_names.folders.end()) continue;
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                drop(e->wd, !(e->mask & IN_IGNORED));
                continue;
            }
            if (!e->len || !e->name[0]) continue;
            std::string name = e->name;
            std::string upper = dos_upper(dos_spelling(name));
            auto& names = it->second.names;
            if (e->mask & (IN_CREATE | IN_MOVED_TO)) {
                names[upper].insert(name);
            } else if (e->mask & (IN_DELETE | IN_MOVED_FROM)) {
                auto found = names.find(upper);
                if (found != names.end() && found->second.erase(name) && found->second.empty())
                    names.erase(found);
            }
        }
    }
}

// File systems whose notices tell every change made on this host; a network file system's
// would miss the changes other machines make.
bool notices_tell_all(int dir_fd) {
    struct statfs fs;
    if (fstatfs(dir_fd, &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x01021994UL:  // tmpfs
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0xF2F52010UL:  // f2fs
            return true;
        default:
            return false;
    }
}

KeptFolder* keep(const std::string& dir, int dir_fd, const struct stat& st) {
    if (!notices_tell_all(dir_fd)) return nullptr;
    if (g_names.folders.size() >= kMaxFolders) {
        forget_all();
        return nullptr;
    }
    // The watch comes first: a change between it and the listing is in both, which is the same.
    int watch = inotify_add_watch(g_names.fd, host_fd_path(dir_fd).c_str(), kNotices);
    if (watch < 0) return nullptr;
    auto [it, made] = g_names.folders.try_emplace(watch);
    KeptFolder& f = it->second;
    if (made) {
        int list = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* d = list >= 0 ? fdopendir(list) : nullptr;
        if (!d) {
            if (list >= 0) ::close(list);
            drop(watch, true);
            return nullptr;
        }
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                f.names[dos_upper(dos_spelling(e->d_name))].insert(e->d_name);
        closedir(d);
        f.device = st.st_dev;
        f.inode = st.st_ino;
    } else if (f.device != st.st_dev || f.inode != st.st_ino) {
        return nullptr;
    }
    f.paths.push_back(dir);
    g_names.watch_of[dir] = watch;
    return &f;
}

}  // namespace

bool folder_names_find(const std::string& dir, int dir_fd, const std::string& upper,
                       std::string* entry) {
    if (g_names.unusable) return false;
    if (g_names.fd < 0) {
        g_names.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (g_names.fd < 0) {
            g_names.unusable = true;
            return false;
        }
        if (!g_names.fork_hook)
            g_names.fork_hook = pthread_atfork(nullptr, nullptr, after_fork) == 0;
    }
    take_notices();
    if (g_names.fd < 0) return false;
    struct stat st;
    if (fstat(dir_fd, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    KeptFolder* f = nullptr;
    auto known = g_names.watch_of.find(dir);
    if (known != g_names.watch_of.end()) {
        f = &g_names.folders[known->second];
        // The path names another folder now (this one moved with a folder above it).
        if (f->device != st.st_dev || f->inode != st.st_ino) {
            drop(known->second, true);
            f = nullptr;
        }
    }
    if (!f && !(f = keep(dir, dir_fd, st))) return false;
    auto it = f->names.find(upper);
    *entry = it == f->names.end() ? "" : *it->second.begin();
    return true;
}

void folder_names_reset() {
    forget_all();
    g_names.unusable = false;
}
