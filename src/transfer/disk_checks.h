#pragma once
// Making sure that the right disk is in the drive: the first source disk, the target disk (by
// its marker file, written at the first check) and the source disk that the next file entry
// names. Where a drive has several media, a key shown in the legend line puts the next one in;
// with the machine's autoload on, a disk whose marker lies on exactly one medium of the drive is
// put in without asking.

// The kinds of check_disk.
enum DiskCheckKind : int {
    DISK_FIRST_SOURCE = 3,  // "DISK1" in source_dir, tested a few times without asking
    DISK_TARGET = 4,        // the target marker in target_dir
    DISK_NAMED_SOURCE = 5,  // disk_name in source_dir, asked for until it comes
};

// 0 when the disk is there, -1 when not; the target check also answers 5 when its directory
// cannot be made absolute for lack of access. Other kinds answer 0 at once.
int check_disk(int kind);
// The disk that DISK_NAMED_SOURCE asks for: "Disk" + the entry's disk number. 0, or 1 when the
// name does not fit (the name is left as it was).
int set_disk_name(const char* disk_number);

// The title of the disk request (a variable message, so that the form can show it).
constexpr int DISK_REQUEST_TITLE = -40;
