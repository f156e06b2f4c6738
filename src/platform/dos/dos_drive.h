#pragma once
// Drive queries: what kind each letter is, as DOS's tables and IOCTL calls tell it; whether a
// directory can take changes at all.

#include <string>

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

// Whether changes can be made in the DOS directory `dir` (which need not exist yet: the nearest
// existing folder above it counts), asked before a program's first change so that it can refuse
// once with the real cause instead of failing at every file. 0, or why not:
//   DOS_ENOT_READY      no disk in the drive
//   DOS_EWRITE_PROTECT  the medium is write-protected
//   DOS_EACCES          the drive's host folder or file system is read-only, or its disk image
//                       is read-only or held by another program
//   DOS_EDISK_FULL      the drive has no free space left
//   DOS_EDRIVE          no such drive
// with the cause in words, for the user, in *why (one line, no end of line). Nothing is written
// and no critical error is raised; a refusal is also told once a drive on standard error.
int dos_dir_writable(const char* dir, std::string* why);
