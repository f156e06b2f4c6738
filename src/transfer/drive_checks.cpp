#include "transfer/drive_checks.h"

#include "installer/settings/install_settings.h"
#include "platform/base/ascii.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_system.h"

int drive_kind(int drive) {
    if (drive < 0 || drive > 25) return DRIVE_NONE;
    unsigned flags = dos_drive_flags(drive);
    // Network, substituted and joined letters are settled first, so the device query below runs
    // just for plain physical drives.
    if (flags & DOS_CDS_NETWORK) return DRIVE_NETWORK;
    if (flags & DOS_CDS_SUBST) return DRIVE_SUBST;
    if (flags & DOS_CDS_JOINED) return DRIVE_JOINED;
    if (!(flags & DOS_CDS_PHYSICAL)) return DRIVE_NONE;
    int answer = 1;
    // A device that cannot answer the query counts as fixed here, whereas is_fixed answers 0 for
    // it.
    if (dos_ioctl_removable(drive + 1, &answer) != 0) return DRIVE_FIXED;
    return answer == 0 ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

int is_removable(int drive) {
    if (drive < 0 || drive > 25) return 0;
    int answer = 1;
    return dos_ioctl_removable(drive + 1, &answer) == 0 && answer == 0 ? 1 : 0;
}

int is_fixed(int drive) {
    if (drive < 0 || drive > 25) return 0;
    int answer = 0;
    return dos_ioctl_removable(drive + 1, &answer) == 0 && answer == 1 ? 1 : 0;
}

int drive_letter_owner(int drive) {
    if (drive < 0 || drive > 25) return DOS_EDRIVE;
    int answer = 0;
    if (int rc = dos_ioctl_logical_map(drive + 1, &answer)) return rc;
    // For A (index 0), an answer of 0 or 1 gives 0; an answer of 2 means B is in use and gives 1.
    return answer == 0 || answer == drive + 1 ? 0 : 1;
}

char boot_drive_letter() {
    int boot = install_settings().boot_drive;
    if (boot != -1) return static_cast<char>('A' + boot);
    return static_cast<char>('A' + dos_boot_drive() - 1);
}

uint32_t free_kb(int drive_number) {
    DosDiskFree f;
    if (dos_disk_free(drive_number, &f) != 0) return 0;
    // Widening the first factor keeps the whole product in 64 bits, so it cannot wrap before the
    // division.
    uint64_t bytes = uint64_t{f.free_clusters} * f.sectors_per_cluster * f.bytes_per_sector;
    return static_cast<uint32_t>(bytes / 1024);
}

int path_drive(const char* path) {
    if (!path) return -1;
    char c = ascii_upper(path[0]);
    return c >= 'A' && c <= 'Z' ? c - 'A' : -1;
}
