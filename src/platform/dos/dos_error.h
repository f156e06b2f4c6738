#pragma once
// DOS error codes as the DOS services return them (0 is success).

enum DosError : int {
    DOS_OK = 0,
    DOS_EINVAL_FUNCTION = 1,
    DOS_ENOFILE = 2,  // file not found
    DOS_ENOPATH = 3,  // path not found (also what a failed critical-error call returns)
    DOS_EMFILE = 4,   // too many open files
    DOS_EACCES = 5,   // access denied
    DOS_EBADF = 6,    // invalid handle
    DOS_ENOMEM = 8,   // insufficient memory
    DOS_EINVAL_ACCESS = 12,
    DOS_EDRIVE = 15,          // invalid drive
    DOS_ECURDIR = 16,         // attempt to remove the current directory
    DOS_ENOTSAME = 17,        // not the same device
    DOS_ENMFILE = 18,         // no more files
    DOS_EWRITE_PROTECT = 19,  // the medium is write-protected
    DOS_ENOT_READY = 21,      // drive not ready: no disk in the drive
    DOS_EGENERAL = 31,        // general failure
    DOS_EDISK_FULL = 39,      // the disk is full
    DOS_EEXIST = 80,          // file exists
};

// A status from a host or image call below the services, which report theirs as plain int.
constexpr DosError dos_error(int rc) {
    return static_cast<DosError>(rc);
}
