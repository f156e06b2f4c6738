// Directory services: searches, delete, rename, folders, attributes, free space.

#include "platform/dos/dos_directory.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

// Carries out DOS searches, changes to files and folders, and free-space queries by resolving a
// DOS path to a HostPath, testing it against DOS rules and handing it to the backend of its drive.
// The path services ask guard_check first, so a fault ends a call before the path is even looked
// at. Those that change something then call drive_ready and keep a ChangeScope open around the
// backend call. A search is collected whole into this state by dos_find_first and dos_find_next
// only steps through it; copies of one DosFind share the state and so the position.
struct DosFindState {
    std::vector<FoundEntry> entries;
    // Index of the entry to hand out next, so it is 1 once dos_find_first has succeeded.
    size_t next = 0;
};

namespace {

// One side (name or extension) of a DOS wildcard match.
bool match_side(const char* p, size_t plen, const char* n, size_t nlen) {
    size_t i = 0, j = 0;
    for (; i < plen; ++i) {
        char pc = p[i];
        // Whatever follows the star is not looked at: "A*B" also finds "AXC". The star accepts an
        // empty rest too.
        if (pc == '*') return true;
        if (j == nlen) {
            // "?" also matches the end of a name: "A?" finds "A".
            if (pc == '?') continue;
            return false;
        }
        if (pc != '?' && ascii_upper(pc) != ascii_upper(n[j])) return false;
        ++j;
    }
    // Name characters left over fail the match: "AB" does not find "ABC", and an empty pattern
    // side matches only an empty name side.
    return j == nlen;
}

// "A.B.C" gives "A.B" and "C". A name without a dot gets an empty extension, just like one that
// ends in a dot.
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

// An entry must remain at next: dos_find_next tests for that, while dos_find_first takes a zero
// from the backend's find to mean at least one entry.
void fill_find(DosFind* find) {
    const FoundEntry& e = find->state->entries[find->state->next++];
    find->attributes = e.attributes;
    find->date = e.date;
    find->time = e.time;
    find->size = e.size;
    // A name longer than 255 bytes is cut to leave room for the NUL.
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

// The comparison is exact, so dos must have the form built here, such as "C:\GAMES\SAVE". A folder
// above a current one is not matched.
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
    // "*.*" becomes a star on each side and so also finds "README", whose extension is empty. A
    // lone "*" has an empty extension side and does not find "A.TXT".
    return match_side(pb.data(), pb.size(), nb.data(), nb.size()) &&
           match_side(pe.data(), pe.size(), ne.data(), ne.size());
}

DosError dos_find_first(const char* pattern, int attribute_mask, DosFind* find) {
    // Dropped before anything can fail, so that dos_find_next after a failed search reports no
    // more files instead of going on with an older one.
    find->state.reset();
    if (DosError fault = guard_check(DriveOp::find_first)) return fault;
    HostPath r;
    if (int rc = host_resolve(pattern, &r, true))
        return dos_error(rc == DOS_EACCES ? DOS_ENOFILE : rc);
    auto state = std::make_shared<DosFindState>();
    if (int rc = drive_backend(r).find(r, attribute_mask, &state->entries)) return dos_error(rc);
    find->state = state;
    fill_find(find);
    return DOS_OK;
}

DosError dos_find_next(DosFind* find) {
    if (DosError fault = guard_check(DriveOp::find_next)) return fault;
    // At the end next stays where it is, so repeated calls give the same answer, and the caller's
    // fields keep the last entry found.
    if (!find->state || find->state->next >= find->state->entries.size()) return DOS_ENMFILE;
    fill_find(find);
    return DOS_OK;
}

DosError dos_delete(const char* path) {
    if (DosError fault = guard_check(DriveOp::remove)) return fault;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    if (r.is_dir) return DOS_EACCES;
    // Asked only after the name has been checked, so a missing file or a folder is reported as
    // such whatever the state of the medium.
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    DriveBackend& backend = drive_backend(r);
    if (backend.refuses_as_read_only(r)) return DOS_EACCES;
    ChangeScope change(r, r.name_host, "delete");
    int rc = backend.remove(r);
    change.done();
    return dos_error(rc);
}

DosError dos_rename(const char* from, const char* to) {
    if (DosError fault = guard_check(DriveOp::rename)) return fault;
    HostPath a, b;
    if (int rc = resolve_for_change(from, &a)) return dos_error(rc);
    if (!a.exists) return DOS_ENOFILE;
    // The source's drive is known to exist by now, so a target on an unmapped letter counts as
    // another drive: C:\A.TXT to Q:\A.TXT without a Q: gives 17, not 15.
    if (int rc = resolve_for_change(to, &b)) return dos_error(rc == DOS_EDRIVE ? DOS_ENOTSAME : rc);
    if (a.drive != b.drive) return DOS_ENOTSAME;
    if (a.is_root || b.is_root) return DOS_EACCES;
    // A rename does not replace anything: the target name must be free.
    if (b.exists) return DOS_EACCES;
    DriveBackend& backend = drive_backend(a);
    if (int rc = backend.rename_check(a, b)) return dos_error(rc);
    if (int rc = drive_ready(a.drive, true)) return dos_error(rc);
    ChangeScope change(a, a.name_host, "rename");
    // Both names join the scope before the backend touches either of them.
    change.also(b, b.host, "rename to");
    int rc = backend.rename(a, b);
    change.done();
    return dos_error(rc);
}

DosError dos_make_dir(const char* path) {
    if (DosError fault = guard_check(DriveOp::make_dir)) return fault;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (r.exists || r.is_root) return DOS_EACCES;
    // A full disk shows as access denied here, as it does when open_common creates a file.
    if (guard_disk_full()) return DOS_EACCES;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    ChangeScope change(r, r.host, "make folder");
    int rc = drive_backend(r).make_dir(r);
    change.done();
    return dos_error(rc);
}

DosError dos_remove_dir(const char* path) {
    if (DosError fault = guard_check(DriveOp::remove_dir)) return fault;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    // A plain file gives path not found too, not access denied.
    if (!r.exists || !r.is_dir) return DOS_ENOPATH;
    if (r.is_root) return DOS_EACCES;
    if (is_current_dir_of_any_drive(r.dos)) return DOS_ECURDIR;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    ChangeScope change(r, r.name_host, "remove folder");
    // Emptiness is not tested in this function; that rule rests on the backend's result.
    int rc = drive_backend(r).remove_dir(r);
    change.done();
    return dos_error(rc);
}

DosError dos_get_attributes(const char* path, uint8_t* attributes) {
    if (DosError fault = guard_check(DriveOp::get_attributes)) return fault;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    return dos_error(drive_backend(r).get_attributes(r, attributes));
}

DosError dos_set_attributes(const char* path, uint8_t attributes) {
    if (DosError fault = guard_check(DriveOp::set_attributes)) return fault;
    HostPath r;
    if (int rc = resolve_for_change(path, &r)) return dos_error(rc);
    if (!r.exists) return DOS_ENOFILE;
    if (r.is_root) return DOS_EACCES;
    if (attributes & DOS_ATTR_VOLUME) return DOS_EACCES;
    // A folder may be given its directory bit, so attributes read from it can be written back; a
    // file cannot gain the bit.
    if (!r.is_dir && (attributes & DOS_ATTR_DIRECTORY)) return DOS_EACCES;
    if (int rc = drive_ready(r.drive, true)) return dos_error(rc);
    ChangeScope change(r, r.host, "attributes");
    int rc = drive_backend(r).set_attributes(r, attributes);
    change.done();
    return dos_error(rc);
}

DosError dos_disk_free(int drive_number, DosDiskFree* out) {
    MachineState& m = machine_state();
    int drive = drive_number == 0 ? m.current_drive : drive_number - 1;
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    if (int rc = drive_ready(drive, false)) return dos_error(rc);
    unsigned long long free_bytes = 0, total_bytes = 0;
    // Stays 0 unless the backend fills in a cluster size, and 0 is taken below to mean that the
    // drive is not an image.
    unsigned image_cluster = 0;
    if (int rc = drive_backend(drive).disk_free(drive, &free_bytes, &total_bytes, &image_cluster))
        return dos_error(rc);
    const DriveState& d = m.drives[drive];
    // A negative free_kib means that no figure was given, so the backend's own count stands.
    if (d.free_kib >= 0) {
        unsigned long long given = static_cast<unsigned long long>(d.free_kib) * 1024;
        // An image cannot take more than it has room for, whatever the description says.
        free_bytes = image_cluster ? std::min(free_bytes, given) : given;
    }
    // Comes after the described figure so that a simulated full disk overrides it.
    if (guard_disk_full()) free_bytes = 0;
    // A described free space may exceed the real total; the total is raised so that free never
    // exceeds it.
    if (total_bytes < free_bytes) total_bytes = free_bytes;
    // The cluster is as small as lets the free space fit 65535 clusters, at most 32 KiB, as a
    // DOS of the time would report it.
    // An image reports its own clusters where their count fits.
    unsigned spc = image_cluster >= 512 ? std::min(64u, image_cluster / 512) : 1;
    while (spc < 64 && free_bytes / (512ull * spc) > 65535) spc *= 2;
    // With 100 MiB free and no image, 512-byte clusters would number 204800, so spc doubles to 4
    // and the 2048-byte clusters number 51200.
    unsigned long long cluster = 512ull * spc;
    out->bytes_per_sector = 512;
    out->sectors_per_cluster = static_cast<uint16_t>(spc);
    // The limit must come before the cast, which would wrap: 10 GiB free is 327680 clusters even
    // at 32 KiB and is reported as 65535.
    out->free_clusters =
        static_cast<uint16_t>(std::min<unsigned long long>(65535, free_bytes / cluster));
    // The cluster size follows the free space alone, so the total may hit the limit by itself: 10
    // GiB with 100 MiB free reports 51200 of 65535 clusters.
    out->total_clusters =
        static_cast<uint16_t>(std::min<unsigned long long>(65535, total_bytes / cluster));
    return DOS_OK;
}
