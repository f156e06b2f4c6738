// Drive kinds and the IOCTL queries, from the machine description.

#include "platform/dos/dos_drive.h"

#include <unistd.h>

#include <cstdio>
#include <set>

#include "platform/base/ascii.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

// Answers what a drive letter is and whether a directory on it can take changes, from the drive
// table in machine_state. The queries turn their argument into an index with A as 0 and refuse
// unmapped letters before reading an entry. The write test goes from the medium to the backend and
// last to the free space, and the first obstacle found is the one reported.
const DriveState* drive_at(int drive) {
    if (!drive_mapped(drive)) return nullptr;
    return &machine_state().drives[drive];
}

int drive_from_number(int drive_number) {
    return drive_number == 0 ? machine_state().current_drive : drive_number - 1;
}

}  // namespace

unsigned dos_drive_flags(int drive) {
    const DriveState* d = drive_at(drive);
    if (!d) return 0;
    switch (d->kind) {
        case DriveKind::network:
            // The kinds combine to 0xC000 for network, 0x5000 for subst, 0x6000 for joined and
            // 0x4000 for a plain drive.
            return DOS_CDS_NETWORK | DOS_CDS_PHYSICAL;
        case DriveKind::subst:
            return DOS_CDS_SUBST | DOS_CDS_PHYSICAL;
        case DriveKind::joined:
            return DOS_CDS_JOINED | DOS_CDS_PHYSICAL;
        case DriveKind::fixed:
        case DriveKind::removable:
            return DOS_CDS_PHYSICAL;
        case DriveKind::none:
            break;
    }
    return 0;
}

int dos_ioctl_removable(int drive_number, int* answer) {
    const DriveState* d = drive_at(drive_from_number(drive_number));
    if (!d) return DOS_EDRIVE;
    // On an error return *answer is left untouched.
    if (d->kind == DriveKind::network) return DOS_EINVAL_FUNCTION;
    *answer = d->kind == DriveKind::removable ? 0 : 1;
    return 0;
}

int dos_ioctl_logical_map(int drive_number, int* answer) {
    int drive = drive_from_number(drive_number);
    const DriveState* d = drive_at(drive);
    if (!d) return DOS_EDRIVE;
    if (d->kind == DriveKind::network) return DOS_EINVAL_FUNCTION;
    *answer = d->last_used_as >= 0 ? d->last_used_as + 1 : 0;
    return 0;
}

int dos_last_drive() {
    // Gaps count: with only A: and H: mapped the result is 8, with only A: and C: it is 5.
    int last = 5;
    for (int d = 0; d < 26; ++d)
        if (drive_mapped(d) && d + 1 > last) last = d + 1;
    return last;
}

int drive_refuse(int drive, int rc, std::string* why, const std::string& text) {
    // Keyed by the drive alone: a second refusal for that drive, even for another cause, reaches
    // the caller through *why but is not printed again.
    static std::set<int> told;
    *why = text;
    if (told.insert(drive).second) std::fprintf(stderr, "%s\n", text.c_str());
    return rc;
}

int dos_dir_writable(const char* dir, std::string* why) {
    why->clear();
    if (!dir || !dir[0] || dir[1] != ':') return DOS_EDRIVE;
    int drive = ascii_upper(static_cast<unsigned char>(dir[0])) - 'A';
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    const DriveState* d = &machine_state().drives[drive];
    // A letter that shares another's device takes its medium from that entry, while messages and
    // the backend keep the letter asked for.
    if (d->same_as >= 0) d = &machine_state().drives[d->same_as];
    if (d->media.empty()) return DOS_EDRIVE;
    const Medium& m = d->media[d->inserted];
    std::string letter(1, static_cast<char>('A' + drive));
    if (m.empty)
        return drive_refuse(drive, DOS_ENOT_READY, why,
                            "there is no disk in drive " + letter + ":");
    if (m.write_protected)
        return drive_refuse(drive, DOS_EWRITE_PROTECT, why,
                            "the disk in drive " + letter + ": is write-protected");
    // Here the backend gets why itself, to give its own cause.
    if (int rc = drive_backend(drive).writable(drive, dir, why)) return rc;
    DosDiskFree free;
    // dos_disk_free counts from A as 1, hence the + 1. Its clusters are rounded down, so less than
    // one whole cluster counts as full; if the query itself fails, the directory is not refused
    // for that.
    if (dos_disk_free(drive + 1, &free) == 0 && free.free_clusters == 0)
        return drive_refuse(drive, DOS_EDISK_FULL, why,
                            "drive " + letter + ": has no free space left");
    return 0;
}
