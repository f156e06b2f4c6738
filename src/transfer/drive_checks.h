#pragma once
// What kind of drive a letter is, which letter a shared device is in use under, the boot drive,
// and the free space of a drive. Drive indexes count A as 0, DOS drive numbers A as 1.

#include <cstdint>

// The kinds drive_kind reports, from the flags of DOS's current-directory table.
enum DriveKindValue : int {
    DRIVE_FIXED = 1,
    DRIVE_JOINED = 2,
    DRIVE_SUBST = 3,
    DRIVE_NETWORK = 4,
    DRIVE_NONE = 6,  // not a physical drive
    DRIVE_REMOVABLE = 0x8001,
};

int drive_kind(int drive);
// 1 when DOS answers that the device is removable; 0 otherwise, errors included.
int is_removable(int drive);
// 1 when DOS answers that the device is fixed.
int is_fixed(int drive);
// 0 when the device has one letter or is in use under this one, 1 when it is in use under
// another letter, or the DOS error of the query.
int drive_letter_owner(int drive);
// The boot drive's letter: the B switch's drive when one was given, else DOS's boot drive.
char boot_drive_letter();
// Free KiB of a drive (1 = A) as DOS reports it; 0 when DOS cannot tell.
uint32_t free_kb(int drive_number);

// The drive index of a path's letter (either case), or -1 when it does not start with one.
int path_drive(const char* path);
