// The folder drive's backend: host files and folders, each reached through the descriptors of
// the path walk that found it.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

bool folder_is_empty(const HostPath& r) {
    guard_fill(r.host);
    int list = r.self ? openat(r.self->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    DIR* d = list >= 0 ? fdopendir(list) : nullptr;
    if (!d) {
        if (list >= 0) ::close(list);
        return false;
    }
    bool empty = true;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") empty = false;
    }
    closedir(d);
    return empty;
}

bool wanted(uint8_t attributes, int mask) {
    uint8_t special = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    return (special & ~mask) == 0;
}

// The host folder of the deepest existing DOS folder along `dir` ("" when none resolves).
std::string existing_host_folder(std::string dir) {
    for (;;) {
        HostPath r;
        if (host_resolve(dir.c_str(), &r) == 0 && r.exists && r.is_dir) return r.host;
        size_t cut = dos_last_backslash(dir.size() > 1 ? dir.substr(0, dir.size() - 1) : dir);
        if (cut == std::string::npos || cut < 2) {
            if (dir.size() > 3) {
                dir = dir.substr(0, 3);
                continue;
            }
            return "";
        }
        dir = dir.substr(0, cut + 1);
    }
}

// The stamp DOS gives a written file at its close, from its own clock.
void clock_stamp(uint16_t* date, uint16_t* time) {
    DosDateTime t = dos_get_date_time();
    *date = dos_pack_date(t.year < 1980 ? 1980 : t.year > 2107 ? 2107 : t.year, t.month, t.day);
    *time = dos_pack_time(t.hour, t.minute, t.second);
}

class FolderBackend final : public DriveBackend {
  public:
    int resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards,
                HostPath* out) override {
        return folder_resolve(drive, parts, allow_wildcards, out);
    }

    int true_name(int drive, std::vector<std::string>* parts) override {
        return folder_true_name(drive, parts);
    }

    bool refuses_as_read_only(const HostPath& r) override {
        return host_is_read_only(host_at_path(r.dir, r.entry));
    }

    int open(const HostPath& r, BackendOpen kind, int access, int attributes, bool changes,
             BackendFile* out) override {
        // Never waits in the open: one swapped in meanwhile is refused by its type below.
        int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
        bool cut = false;
        if (kind == BackendOpen::open) {
            flags |= access == DOS_READ ? O_RDONLY : access == DOS_WRITE ? O_WRONLY : O_RDWR;
        } else if (r.exists) {
            // Cut only once the open file is known to be this drive's alone (below).
            flags |= O_RDWR;
            cut = true;
        } else {
            flags |= O_RDWR | O_CREAT | O_EXCL;
        }
        // Through the folder's descriptor: the folder the path was resolved to, never one that
        // a link put in its place since.
        int fd = r.dir ? openat(r.dir->fd, r.entry.c_str(), flags, 0666) : -1;
        if (!r.dir) errno = ENOENT;
        if (fd < 0) return errno == ENOENT ? DOS_ENOFILE : DOS_EACCES;
        struct stat st;
        // A file with another host name (a hard link) may be a file outside the drive: it is
        // never changed in place, as a symbolic link out of the drive is never followed.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (changes && st.st_nlink > 1) ||
            fcntl(fd, F_SETFL, 0) != 0 || (cut && ftruncate(fd, 0) != 0)) {
            ::close(fd);
            return DOS_EACCES;
        }
        if (changes) guard_write_open(fd, st);
        if (kind != BackendOpen::open) {
            // A create gives the file the attributes asked for, always with the archive bit; a
            // file cut to length 0 loses what it had.
            uint8_t asked = static_cast<uint8_t>(
                (attributes & (DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) |
                DOS_ATTR_ARCHIVE);
            std::string opened = host_fd_path(fd);
            if (asked != DOS_ATTR_ARCHIVE ||
                (r.exists && host_get_attributes(opened) != DOS_ATTR_ARCHIVE))
                host_set_attributes(opened, asked);
        }
        out->fd = fd;
        out->dir = r.dir;
        out->entry = r.entry;
        // A created file is stamped at its close too.
        out->stamp_at_close = kind != BackendOpen::open;
        return 0;
    }

    ssize_t read(BackendFile& f, void* buffer, size_t count) override {
        ssize_t got = ::read(f.fd, buffer, count);
        if (got > 0) guard_write_moved(f.fd, -1);
        return got;
    }

    ssize_t write(BackendFile& f, const void* buffer, size_t count) override {
        ssize_t done = ::write(f.fd, buffer, count);
        if (done > 0) guard_written(f.fd, buffer, static_cast<size_t>(done));
        return done;
    }

    off_t seek(BackendFile& f, off_t offset, int whence) override {
        off_t at = lseek(f.fd, offset, whence);
        guard_write_moved(f.fd, at);
        return at;
    }

    int truncate(BackendFile& f, off_t at) override {
        guard_write_cut(f.fd, at);
        return ftruncate(f.fd, at);
    }

    int commit(BackendFile& f, bool read_only) override {
        if (!read_only && fault_host_flushes_on() && fdatasync(f.fd) != 0) return DOS_EGENERAL;
        return 0;
    }

    int file_time(BackendFile& f, uint16_t* date, uint16_t* time) override {
        struct stat st;
        if (fstat(f.fd, &st) != 0) return DOS_EGENERAL;
        host_to_dos_time(st.st_mtime, date, time);
        return 0;
    }

    int close(BackendFile& f, const BackendClose& how) override {
        bool time_set = how.time_set;
        uint16_t date = how.date, time = how.time;
        // DOS stamps a written file with its own clock at the close; the host did so already
        // when the two clocks agree.
        if (!time_set && how.written && !dos_clock_follows_host()) {
            time_set = true;
            clock_stamp(&date, &time);
        }
        if (time_set) {
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = dos_to_host_time(date, time);
            times[0].tv_nsec = times[1].tv_nsec = 0;
            if (how.through_walk) {
                if (f.dir) utimensat(f.dir->fd, f.entry.c_str(), times, AT_SYMLINK_NOFOLLOW);
            } else {
                futimens(f.fd, times);
            }
        }
        if (how.written) {
            std::string opened = host_fd_path(f.fd);
            uint8_t attributes = host_get_attributes(opened);
            if (!(attributes & DOS_ATTR_ARCHIVE))
                host_set_attributes(opened, static_cast<uint8_t>(attributes | DOS_ATTR_ARCHIVE));
        }
        guard_write_closed(f.fd);
        int rc = ::close(f.fd) != 0 ? DOS_EGENERAL : 0;
        f.fd = -1;
        return rc;
    }

    void abandon(BackendFile& f, const BackendClose&) override {
        ::close(f.fd);
        f.fd = -1;
    }

    bool same_file(BackendFile& a, BackendFile& b) override {
        for (BackendFile* f : {&a, &b}) {
            if (f->identity_known) continue;
            struct stat st;
            if (fstat(f->fd, &st) != 0) return true;  // unknown: take it as the same file
            f->identity_known = true;
            f->device_id = st.st_dev;
            f->inode = st.st_ino;
        }
        return a.device_id == b.device_id && a.inode == b.inode;
    }

    bool holds_writes() const override { return true; }

    int find(const HostPath& r, int attribute_mask, std::vector<FoundEntry>* out) override {
        if (attribute_mask == DOS_ATTR_VOLUME) return DOS_ENOFILE;  // host drives have no label
        if (r.is_root) return DOS_ENOFILE;
        std::string leaf = r.leaf;
        // The folder itself was resolved through its parent: find its host path again.
        std::string dir_dos = r.dos.substr(0, dos_last_backslash(r.dos));
        if (dir_dos.size() == 2) dir_dos += '\\';
        HostPath dir;
        if (int rc = host_resolve(dir_dos.c_str(), &dir)) return rc;
        if (!dir.exists || !dir.is_dir) return DOS_ENOPATH;
        const std::string root = *drive_root(dir.drive);
        std::vector<FoundEntry>& entries = *out;
        guard_fill(dir.host);
        // The folder as it was resolved, through its descriptor.
        int list = dir.self ? openat(dir.self->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        DIR* d = list >= 0 ? fdopendir(list) : nullptr;
        if (!d) {
            if (list >= 0) ::close(list);
            return DOS_ENOPATH;
        }
        std::string listed = host_fd_path(dir.self->fd);
        std::vector<std::string> names;
        while (dirent* e = readdir(d)) {
            std::string host_name = e->d_name;
            if (host_name != "." && host_name != "..") names.push_back(host_name);
        }
        // Of names that differ only in case, DOS sees one: the first in byte order, which is
        // the one spelled all in upper case where there is one (as a path lookup picks it).
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
            std::string ua = dos_upper(a), ub = dos_upper(b);
            return ua != ub ? ua < ub : a < b;
        });
        for (size_t i = 0; i < names.size(); ++i) {
            const std::string& host_name = names[i];
            if (i > 0 && dos_upper(names[i - 1]) == dos_upper(host_name)) continue;
            std::string dos_name = host_dos_name(host_name);
            if (!dos_wildcard_match(leaf.c_str(), dos_name.c_str())) continue;
            std::string full = listed + "/" + host_name;
            struct stat st;
            if (fstatat(list, host_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            int linked = -1;
            if (S_ISLNK(st.st_mode)) {
                // Links that lead out of the drive, or nowhere, are not there for DOS: the host
                // follows the link, and the descriptor says where it ended.
                linked = openat(list, host_name.c_str(), O_PATH | O_CLOEXEC);
                char target[PATH_MAX];
                ssize_t n = linked >= 0
                                ? readlink(host_fd_path(linked).c_str(), target, sizeof target - 1)
                                : -1;
                if (n <= 0 || !host_inside(root, std::string(target, static_cast<size_t>(n))) ||
                    fstat(linked, &st) != 0) {
                    if (linked >= 0) ::close(linked);
                    continue;
                }
                full = host_fd_path(linked);
            }
            if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
            FoundEntry entry;
            entry.name = dos_name;
            entry.key = dos_upper(host_name);
            entry.attributes = host_get_attributes(full);
            if (linked >= 0) ::close(linked);
            if (!wanted(entry.attributes, attribute_mask)) continue;
            host_to_dos_time(st.st_mtime, &entry.date, &entry.time);
            entry.size = S_ISDIR(st.st_mode)         ? 0
                         : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                     : static_cast<uint32_t>(st.st_size);
            entries.push_back(entry);
        }
        closedir(d);
        // Below the root DOS lists "." and ".." first when folders are asked for.
        if (!dir.is_root && (attribute_mask & DOS_ATTR_DIRECTORY)) {
            struct stat st;
            uint16_t date = 0, time = 0;
            if (fstat(dir.self->fd, &st) == 0) host_to_dos_time(st.st_mtime, &date, &time);
            std::vector<FoundEntry> dots;
            for (const char* n : {".", ".."})
                if (dos_wildcard_match(leaf.c_str(), n))
                    dots.push_back({n, n, DOS_ATTR_DIRECTORY, date, time, 0});
            entries.insert(entries.begin(), dots.begin(), dots.end());
        }
        return entries.empty() ? DOS_ENOFILE : 0;
    }

    int remove(const HostPath& r) override {
        // A link goes, never the file it leads to.
        return unlinkat(r.name_dir->fd, r.name_entry.c_str(), 0) != 0
                   ? (errno == ENOENT ? DOS_ENOFILE : DOS_EACCES)
                   : 0;
    }

    int rename_check(const HostPath& a, const HostPath& b) override {
        if (!a.is_dir && host_is_read_only(host_at_path(a.dir, a.entry))) return DOS_EACCES;
        if (machine_state().drives[a.drive].no_rename) return DOS_EACCES;
        // A folder cannot move into itself.
        if (a.is_dir && !a.is_link && host_inside(a.host, b.host)) return DOS_EACCES;
        return 0;
    }

    int rename(const HostPath& a, const HostPath& b) override {
        // A link moves as a link, never the file it leads to. Both names through their
        // folders' descriptors; b is new, so its name is where it goes.
        return !b.name_dir || renameat(a.name_dir->fd, a.name_entry.c_str(), b.name_dir->fd,
                                       b.name_entry.c_str()) != 0
                   ? DOS_EACCES
                   : 0;
    }

    int make_dir(const HostPath& r) override {
        return !r.name_dir ? DOS_ENOPATH
               : mkdirat(r.name_dir->fd, r.name_entry.c_str(), 0777) != 0
                   ? (errno == ENOENT ? DOS_ENOPATH : DOS_EACCES)
                   : 0;
    }

    int remove_dir(const HostPath& r) override {
        if (r.is_link) {
            // The name goes, as DOS removes only an empty folder; the folder it led to stays.
            if (!folder_is_empty(r)) return DOS_EACCES;
            return unlinkat(r.name_dir->fd, r.name_entry.c_str(), 0) == 0 ? 0 : DOS_EACCES;
        }
        guard_fill(r.host);
        if (unlinkat(r.name_dir->fd, r.name_entry.c_str(), AT_REMOVEDIR) != 0) return DOS_EACCES;
        return 0;
    }

    int get_attributes(const HostPath& r, uint8_t* attributes) override {
        *attributes =
            host_get_attributes(r.self ? host_at_path(r.self, "") : host_at_path(r.dir, r.entry));
        return 0;
    }

    int set_attributes(const HostPath& r, uint8_t attributes) override {
        // On the file or folder itself, opened without following a link put in its place.
        int fd = host_open_final(r);
        int rc = fd < 0
                     ? DOS_ENOFILE
                     : host_set_attributes(host_fd_path(fd),
                                           static_cast<uint8_t>(attributes & ~DOS_ATTR_DIRECTORY));
        if (fd >= 0) ::close(fd);
        return rc;
    }

    int disk_free(int drive, unsigned long long* free_bytes, unsigned long long* total_bytes,
                  unsigned*) override {
        struct statvfs vfs;
        if (statvfs(guard_original(*drive_root(drive)).c_str(), &vfs) == 0) {
            *free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
            *total_bytes = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
        }
        return 0;
    }

    bool replaces_in_one_step() const override { return true; }

    int flush_file(const HostPath& r) override {
        int fd = host_open_at(r.dir, r.entry, O_RDONLY | O_NONBLOCK);
        if (fd < 0) return DOS_EACCES;
        int rc = ::fdatasync(fd);
        ::close(fd);
        return rc != 0 ? DOS_EGENERAL : 0;
    }

    int replace(const HostPath& a, const HostPath& b) override {
        // Through the folders' descriptors: the temporary file's name onto the file's own.
        bool moved =
            a.name_dir && b.dir &&
            renameat(a.name_dir->fd, a.name_entry.c_str(), b.dir->fd, b.entry.c_str()) == 0;
        return moved ? 0 : DOS_EACCES;
    }

    // Folders that cannot be flushed (some shared folders refuse it) are taken as they are.
    int flush_folder(int, const std::string& folder) override {
        if (!fault_host_flushes_on()) return 0;
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return DOS_EGENERAL;
        int rc = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP ? 0 : DOS_EGENERAL;
        ::close(fd);
        return rc;
    }

    int writable(int drive, const std::string& dir, std::string* why) override {
        std::string letter(1, static_cast<char>('A' + drive));
        std::string folder = existing_host_folder(dir);
        // A plan works on a private copy of the drive: the drive's own folder is the one asked.
        const std::string& root = *drive_root(drive);
        if (guard_plan_active() && folder.compare(0, root.size(), root) == 0 &&
            (folder.size() == root.size() || folder[root.size()] == '/'))
            folder = guard_original(root) + folder.substr(root.size());
        struct statvfs fs {};
        if (!folder.empty() && statvfs(folder.c_str(), &fs) == 0 && (fs.f_flag & ST_RDONLY))
            return drive_refuse(
                drive, DOS_EACCES, why,
                "drive " + letter + ": is on a read-only host file system (" + folder + ")");
        if (!folder.empty() && access(folder.c_str(), W_OK) != 0)
            return drive_refuse(
                drive, DOS_EACCES, why,
                "the host folder " + folder + " of drive " + letter + ": is read-only");
        return 0;
    }

    void close_all() override {}
};

}  // namespace

DriveBackend& folder_backend() {
    static FolderBackend backend;
    return backend;
}

DriveBackend& drive_backend(int drive) {
    const Medium* m = drive_medium(drive);
    return m && !m->image.empty() ? image_backend() : folder_backend();
}

DriveBackend& drive_backend(const HostPath& r) {
    return r.image ? image_backend() : folder_backend();
}

void host_to_dos_time(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
    // DOS holds 1980 to 2107.
    if (year < 1980) {
        *date = dos_pack_date(1980, 1, 1);
        *time = 0;
    } else if (year > 2107) {
        *date = dos_pack_date(2107, 12, 31);
        *time = dos_pack_time(23, 59, 58);
    } else {
        *date = dos_pack_date(year, tm.tm_mon + 1, tm.tm_mday);
        *time = dos_pack_time(tm.tm_hour, tm.tm_min, tm.tm_sec);
    }
}

time_t dos_to_host_time(uint16_t date, uint16_t time) {
    struct tm tm = {};
    tm.tm_year = dos_date_year(date) - 1900;
    tm.tm_mon = dos_date_month(date) - 1;
    tm.tm_mday = dos_date_day(date);
    tm.tm_hour = dos_time_hour(time);
    tm.tm_min = dos_time_minute(time);
    tm.tm_sec = dos_time_second(time);
    tm.tm_isdst = -1;
    return mktime(&tm);
}
