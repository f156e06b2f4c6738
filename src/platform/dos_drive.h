#pragma once
// Drive queries: what kind each letter is, as DOS's tables and IOCTL calls tell it.

// Bits of the flags word of a drive's entry in DOS's current-directory table.
enum DosDriveFlags : unsigned {
    DOS_CDS_NETWORK = 0x8000,
    DOS_CDS_PHYSICAL = 0x4000,
    DOS_CDS_JOINED = 0x2000,
    DOS_CDS_SUBST = 0x1000,
};

// The flags word of the current-directory table entry of a drive (A = 0); 0 for no drive.
unsigned dos_drive_flags(int drive);

// IOCTL 4408h, "is the device removable", for drive_number (0 = current, 1 = A): *answer 0 for
// removable, 1 for fixed. DOS_EDRIVE for no drive; DOS_EINVAL_FUNCTION for network drives, which
// do not answer it.
int dos_ioctl_removable(int drive_number, int* answer);

// IOCTL 440Eh, the logical drive map, for drive_number (1 = A): *answer 0 when the device has
// only one letter, else the number (1 = A) of the letter it was last used under. DOS_EDRIVE for
// no drive.
int dos_ioctl_logical_map(int drive_number, int* answer);

// Number of drives DOS reports as the last drive (function 0Eh): the highest letter mapped + 1,
// at least 5 as with the LASTDRIVE default.
int dos_last_drive();
