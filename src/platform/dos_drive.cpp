// Drive kinds and the IOCTL queries, from the machine description.

#include "platform/dos_drive.h"

#include "platform/dos_error.h"
#include "platform/machine_state.h"

namespace {

const DriveState* drive_at(int drive) {
    if (!drive_mapped(drive)) return nullptr;
    return &machine_state().drives[drive];
}

// Turns the 1-based number of the IOCTL calls into the 0-based index that drive_at takes: 3 (C)
// becomes 2, while 0 picks the current drive, already 0-based.
int drive_from_number(int drive_number) {
    return drive_number == 0 ? machine_state().current_drive : drive_number - 1;
}

}  // namespace

// Takes the 0-based index directly, unlike the IOCTL queries below. The physical bit goes with
// each mapped kind, so a network drive gives 0xC000 and a fixed one 0x4000.
unsigned dos_drive_flags(int drive) {
    const DriveState* d = drive_at(drive);
    if (!d) return 0;
    switch (d->kind) {
        case DriveKind::network:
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
    if (d->kind == DriveKind::network) return DOS_EINVAL_FUNCTION;
    *answer = d->kind == DriveKind::removable ? 0 : 1;
    return 0;
}

// last_used_as is 0-based and negative when no letter is recorded, so 1 is answered as 2 (B) and
// -1 as 0. On an error *answer stays untouched.
int dos_ioctl_logical_map(int drive_number, int* answer) {
    int drive = drive_from_number(drive_number);
    const DriveState* d = drive_at(drive);
    if (!d) return DOS_EDRIVE;
    if (d->kind == DriveKind::network) return DOS_EINVAL_FUNCTION;
    *answer = d->last_used_as >= 0 ? d->last_used_as + 1 : 0;
    return 0;
}

// Gaps between letters count too: with only C and H mapped the result is 8, with only C it stays
// 5.
int dos_last_drive() {
    int last = 5;
    for (int d = 0; d < 26; ++d)
        if (drive_mapped(d) && d + 1 > last) last = d + 1;
    return last;
}
