// Directory services: searches, delete, rename, folders, attributes, free space.

#include "platform/dos/dos_directory.h"

#include "platform/dos/internal/change_hook_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_attributes.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"
#include "platform/image/internal/image_drive.h"

struct DosFindState {
    struct Entry {
        std::string name;
        std::string key;  // upper-case name: the order of the listing
        uint8_t attributes;
        uint16_t date;
        uint16_t time;
        uint32_t size;
    };
    std::vector<Entry> entries;
    size_t next = 0;
};

namespace {

char upper_char(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// One side (name or extension) of a DOS wildcard match.
bool match_side(const char* p, size_t plen, const char* n, size_t nlen) {
    size_t i = 0, j = 0;
    for (; i < plen; ++i) {
        char pc = p[i];
        if (pc == '*') return true;
        if (j == nlen) {
            // "?" also matches the end of a name: "A?" finds "A".
            if (pc == '?') continue;
            return false;
        }
        if (pc != '?' && upper_char(pc) != upper_char(n[j])) return false;
        ++j;
    }
    return j == nlen;
}

void split_ext(const std::string& s, std::string* base, std::string* ext) {
    size_t dot = s.rfind('.');
    if (dot == std::string::npos || s == "." || s == "..") {
        *base = s;
        ext->clear();
    } else {
        *base = s.substr(0, dot);
        *ext = s.substr(dot + 1);
    }
}

void pack_time(time_t t, uint16_t* date, uint16_t* time) {
    struct tm tm;
    localtime_r(&t, &tm);
    int year = tm.tm_year + 1900;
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

bool wanted(uint8_t attributes, int mask) {
    uint8_t special = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    return (special & ~mask) == 0;
}

void fill_find(DosFind* find) {
    const DosFindState::Entry& e = find->state->entries[find->state->next++];
    find->attributes = e.attributes;
    find->date = e.date;
    find->time = e.time;
    find->size = e.size;
    std::snprintf(find->name, sizeof find->name, "%s", e.name.c_str());
}

// Resolves a path for a change (delete, rename, make or remove a folder): it must lie on a
// mapped drive, hold no wildcards and not name a device or a host file that is neither a file
// nor a folder.
int resolve_for_change(const char* path, HostPath* r) {
    if (!path || !*path) return DOS_ENOFILE;
    if (int rc = host_resolve(path, r)) return rc;
    // A pipe or a host device is nothing DOS could change (a search does not show it).
    if (r->is_device || (r->exists && r->is_special)) return DOS_EACCES;
    return 0;
}

bool folder_is_empty(const HostPath& r) {
    if (g_plan_unfilled) change_hook_fill(r.host);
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

bool is_current_dir_of_any_drive(const std::string& dos) {
    MachineState& m = machine_state();
    for (int d = 0; d < 26; ++d) {
        if (!drive_mapped(d)) continue;
        std::string cur =
            std::string(1, static_cast<char>('A' + d)) + ":\\" + m.drives[d].current_dir;
        if (cur == dos) return true;
    }
    return false;
}

}  // namespace

bool dos_wildcard_match(const char* pattern, const char* name) {
    std::string pb, pe, nb, ne;
    std::string p = pattern, n = name;
    if (n == "." || n == "..") {
        // The two folder entries are found by "*.*", "*" and by their own names.
        return p == n || p == "*.*" || p == "*" || p == "????????.???";
    }
    split_ext(p, &pb, &pe);
    split_ext(n, &nb, &ne);
    return match_side(pb.data(), pb.size(), nb.data(), nb.size()) &&
           match_side(pe.data(), pe.size(), ne.data(), ne.size());
}

DosError dos_find_first(const char* pattern, int attribute_mask, DosFind* find) {
    find->state.reset();
    if (fault_step() != FaultOutcome::none) return DOS_ENOPATH;
    HostPath r;
    if (int rc = host_resolve(pattern, &r, true))
        return dos_error(rc == DOS_EACCES ? DOS_ENOFILE : rc);
    if (r.image) {
        std::vector<ImageListed> found;
        if (int rc = image_find(r, attribute_mask, &found)) return dos_error(rc);
        auto state = std::make_shared<DosFindState>();
        for (const ImageListed& f : found)
            state->entries.push_back({f.name, f.name, f.attributes, f.date, f.time, f.size});
        find->state = state;
        fill_find(find);
        return DOS_OK;
    }
    if (attribute_mask == DOS_ATTR_VOLUME) return DOS_ENOFILE;  // host drives have no label
    if (r.is_root) return DOS_ENOFILE;
    std::string leaf = r.leaf;
    // The folder itself was resolved through its parent: find its host path again.
    std::string dir_dos = r.dos.substr(0, dos_last_backslash(r.dos));
    if (dir_dos.size() == 2) dir_dos += '\\';
    HostPath dir;
    if (int rc = host_resolve(dir_dos.c_str(), &dir)) return dos_error(rc);
    if (!dir.exists || !dir.is_dir) return DOS_ENOPATH;
    const std::string root = *drive_root(dir.drive);
    auto state = std::make_shared<DosFindState>();
    if (g_plan_unfilled) change_hook_fill(dir.host);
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
    // Of names that differ only in case, DOS sees one: the first in byte order, which is the
    // one spelled all in upper case where there is one (as a path lookup picks it).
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
        DosFindState::Entry entry;
        entry.name = dos_name;
        entry.key = dos_upper(host_name);
        entry.attributes = host_get_attributes(full);
        if (linked >= 0) ::close(linked);
        if (!wanted(entry.attributes, attribute_mask)) continue;
        pack_time(st.st_mtime, &entry.date, &entry.time);
        entry.size = S_ISDIR(st.st_mode)         ? 0
                     : st.st_size > 0xFFFFFFFFLL ? 0xFFFFFFFFu
                                                 : static_cast<uint32_t>(st.st_size);
        state->entries.push_back(entry);
    }
    closedir(d);
    // Below the root DOS lists "." and ".." first when folders are asked for.
    if (!dir.is_root && (attribute_mask & DOS_ATTR_DIRECTORY)) {
        struct stat st;
        uint16_t date = 0, time = 0;
        if (fstat(dir.self->fd, &st) == 0) pack_time(st.st_mtime, &date, &time);
        std::vector<DosFindState::Entry> dots;
        for (const char* n : {".", ".."})
            if (dos_wildcard_match(leaf.c_str(), n))
                dots.push_back({n, n, DOS_ATTR_DIRECTORY, date, time, 0});
        state->entries.insert(state->entries.begin(), dots.begin(), dots.end());
    }
    if (state->entries.empty()) return DOS_ENOFILE;
    find->state = state;
    fill_find(find);
    return DOS_OK;
}

DosError dos_find_next(DosFind* find) {
    if (fault_step() != FaultOutcome::none) return DOS_ENMFILE;
    if (!find->state || find->state->next >= find->state->entries.size()) return DOS_ENMFILE;
    fill_find(find);
    return DOS_OK;
}

DosError dos_delete(const char* path) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    if (r.is_dir) return DOS_EACCES;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    if (r.image) {
        if (g_change_recording) change_image_before(r.dos, "delete");
        int rc = image_delete(r);
        if (g_change_recording) change_image_after(r.dos);
        return dos_error(rc);
    }
    if (host_is_read_only(host_at_path(r.dir, r.entry))) return DOS_EACCES;
    // A link goes, never the file it leads to.
    if (g_change_recording) change_before(r.dos, r.name_host, "delete", &r);
    int rc = unlinkat(r.name_dir->fd, r.name_entry.c_str(), 0) != 0
                 ? (errno == ENOENT ? DOS_ENOFILE : DOS_EACCES)
                 : 0;
    if (g_change_recording) change_after(r.dos, r.name_host, &r);
    return dos_error(rc);
}

DosError dos_rename(const char* from, const char* to) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath a, b;
    if (int rc = resolve_for_change(from, &a)) return dos_error(rc);
    if (!a.exists) return DOS_ENOFILE;
    if (int rc = resolve_for_change(to, &b)) return dos_error(rc == DOS_EDRIVE ? DOS_ENOTSAME : rc);
    if (a.drive != b.drive) return DOS_ENOTSAME;
    if (a.is_root || b.is_root) return DOS_EACCES;
    if (b.exists) return DOS_EACCES;
    if (a.image || b.image) {
        if (int rc = drive_ready(a.drive, true)) return dos_error(rc);
        if (g_change_recording) {
            change_image_before(a.dos, "rename");
            change_image_before(b.dos, "rename to");
        }
        int rc = image_rename(a, b);
        if (g_change_recording) {
            change_image_after(a.dos);
            change_image_after(b.dos);
        }
        return dos_error(rc);
    }
    if (!a.is_dir && host_is_read_only(host_at_path(a.dir, a.entry))) return DOS_EACCES;
    if (machine_state().drives[a.drive].no_rename) return DOS_EACCES;
    // A folder cannot move into itself.
    if (a.is_dir && !a.is_link && host_inside(a.host, b.host)) return DOS_EACCES;
    if (int rc = drive_ready(a.drive, true)) return dos_error(rc);
    // A link moves as a link, never the file it leads to.
    if (g_change_recording) {
        change_before(a.dos, a.name_host, "rename", &a);
        change_before(b.dos, b.host, "rename to", &b);
    }
    // Both names through their folders' descriptors; b is new, so its name is where it goes.
    int rc = !b.name_dir || renameat(a.name_dir->fd, a.name_entry.c_str(), b.name_dir->fd,
                                     b.name_entry.c_str()) != 0
                 ? DOS_EACCES
                 : 0;
    if (g_change_recording) {
        change_after(a.dos, a.name_host, &a);
        change_after(b.dos, b.host, &b);
    }
    return dos_error(rc);
}

DosError dos_make_dir(const char* path) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (r.exists || r.is_root) return DOS_EACCES;
    if (fault_disk_full()) return DOS_EACCES;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    if (r.image) {
        if (g_change_recording) change_image_before(r.dos, "make folder");
        int rc = image_make_dir(r);
        if (g_change_recording) change_image_after(r.dos);
        return dos_error(rc);
    }
    if (g_change_recording) change_before(r.dos, r.host, "make folder", &r);
    int rc = !r.name_dir ? DOS_ENOPATH
             : mkdirat(r.name_dir->fd, r.name_entry.c_str(), 0777) != 0
                 ? (errno == ENOENT ? DOS_ENOPATH : DOS_EACCES)
                 : 0;
    if (g_change_recording) change_after(r.dos, r.host, &r);
    return dos_error(rc);
}

namespace {
int remove_host_dir(const HostPath& r);
}  // namespace

DosError dos_remove_dir(const char* path) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists || !r.is_dir) return DOS_ENOPATH;
    if (r.is_root) return DOS_EACCES;
    if (is_current_dir_of_any_drive(r.dos)) return DOS_ECURDIR;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    if (r.image) {
        if (g_change_recording) change_image_before(r.dos, "remove folder");
        int rc = image_remove_dir(r);
        if (g_change_recording) change_image_after(r.dos);
        return dos_error(rc);
    }
    if (g_change_recording) change_before(r.dos, r.name_host, "remove folder", &r);
    int rc = remove_host_dir(r);
    if (g_change_recording) change_after(r.dos, r.name_host, &r);
    return dos_error(rc);
}

namespace {
int remove_host_dir(const HostPath& r) {
    if (r.is_link) {
        // The name goes, as DOS removes only an empty folder; the folder it led to stays.
        if (!folder_is_empty(r)) return DOS_EACCES;
        return unlinkat(r.name_dir->fd, r.name_entry.c_str(), 0) == 0 ? 0 : DOS_EACCES;
    }
    if (g_plan_unfilled) change_hook_fill(r.host);
    if (unlinkat(r.name_dir->fd, r.name_entry.c_str(), AT_REMOVEDIR) != 0) return DOS_EACCES;
    return 0;
}
}  // namespace

DosError dos_get_attributes(const char* path, uint8_t* attributes) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    if (r.image) return dos_error(image_get_attributes(r, attributes));
    *attributes =
        host_get_attributes(r.self ? host_at_path(r.self, "") : host_at_path(r.dir, r.entry));
    return DOS_OK;
}

DosError dos_set_attributes(const char* path, uint8_t attributes) {
    if (fault_step() != FaultOutcome::none) return DOS_EACCES;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    if (r.is_root) return DOS_EACCES;
    if (attributes & DOS_ATTR_VOLUME) return DOS_EACCES;
    if (!r.is_dir && (attributes & DOS_ATTR_DIRECTORY)) return DOS_EACCES;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    if (r.image) {
        if (g_change_recording) change_image_before(r.dos, "attributes");
        int rc = image_set_attributes(r, attributes);
        if (g_change_recording) change_image_after(r.dos);
        return dos_error(rc);
    }
    if (g_change_recording) change_before(r.dos, r.host, "attributes", &r);
    // On the file or folder itself, opened without following a link put in its place.
    int fd = host_open_final(r);
    int rc = fd < 0 ? DOS_ENOFILE
                    : host_set_attributes(host_fd_path(fd),
                                          static_cast<uint8_t>(attributes & ~DOS_ATTR_DIRECTORY));
    if (fd >= 0) ::close(fd);
    if (g_change_recording) change_after(r.dos, r.host, &r);
    return dos_error(rc);
}

DosError dos_disk_free(int drive_number, DosDiskFree* out) {
    MachineState& m = machine_state();
    int drive = drive_number == 0 ? m.current_drive : drive_number - 1;
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    if (int rc = drive_ready(drive, false)) return dos_error(rc);
    const std::string* root = drive_root(drive);
    unsigned long long free_bytes = 0, total_bytes = 0;
    unsigned image_cluster = 0;
    struct statvfs vfs;
    if (drive_is_image(drive)) {
        if (int rc = image_disk_free(drive, &free_bytes, &total_bytes, &image_cluster))
            return dos_error(rc);
    } else if (statvfs(change_hook_original(*root).c_str(), &vfs) == 0) {
        free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
        total_bytes = static_cast<unsigned long long>(vfs.f_blocks) * vfs.f_frsize;
    }
    const DriveState& d = m.drives[drive];
    if (d.free_kib >= 0) {
        unsigned long long given = static_cast<unsigned long long>(d.free_kib) * 1024;
        // An image cannot take more than it has room for, whatever the description says.
        free_bytes = image_cluster ? std::min(free_bytes, given) : given;
    }
    if (fault_disk_full()) free_bytes = 0;
    if (total_bytes < free_bytes) total_bytes = free_bytes;
    // The cluster is as small as lets the free space fit 65535 clusters, at most 32 KiB, as a
    // DOS of the time would report it.
    // An image reports its own clusters where their count fits.
    unsigned spc = image_cluster >= 512 ? std::min(64u, image_cluster / 512) : 1;
    while (spc < 64 && free_bytes / (512ull * spc) > 65535) spc *= 2;
    unsigned long long cluster = 512ull * spc;
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = static_cast<uint16_t>(spc);
    out->free_clusters =
        static_cast<uint16_t>(std::min<unsigned long long>(65535, free_bytes / cluster));
    out->total_clusters =
        static_cast<uint16_t>(std::min<unsigned long long>(65535, total_bytes / cluster));
    return DOS_OK;
}
