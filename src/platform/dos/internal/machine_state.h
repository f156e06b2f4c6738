#pragma once
// Private to the platform: the state of the DOS machine, one plain struct.

#include <array>
#include <string>
#include <vector>

#include "platform/dos/dos_clock.h"

enum class DriveKind { none, fixed, removable, network, subst, joined };

// One medium of a drive: a host folder, a FAT disk image, or a slot without a disk.
struct Medium {
    std::string folder;            // canonical absolute host folder ("" when empty or an image)
    std::string image;             // canonical absolute path of a disk image ("" for a folder)
    int partition = 0;             // of an image: 0 the first FAT partition (or the whole file)
    bool empty = false;            // no disk: calls fail as drive not ready
    bool write_protected = false;  // writes fail as write protected
};

struct DriveState {
    DriveKind kind = DriveKind::none;
    std::vector<Medium> media;  // one per medium; a drive other than removable has one
    int inserted = 0;
    std::string current_dir;  // below the root, upper-case, "" or "DIR\SUB"
    long long free_kib = -1;  // -1: ask the host
    bool no_rename = false;   // the folder refuses renames (some shared folders do)
    int same_as = -1;         // another letter of this drive's device
    int last_used_as = -1;    // letter the shared device was last used under
};

struct MachineState {
    std::array<DriveState, 26> drives;
    int current_drive = 0;
    std::vector<std::string> environment;  // "NAME=VALUE"
    std::string program_path;
    int boot_drive = 3;  // 1 = A
    unsigned memory_paragraphs = 0xA000 - 0x1000;
    int country = 1;
    int code_page = 0;  // 0: the country's own page
    std::string link_support;
    std::string machine_type;
    int dos_major = 6;
    int dos_minor = 22;
    bool ctrl_break = true;
    bool autoload = true;  // disk prompts insert the one medium with the marker
    bool described = false;
    // The default machine: the host's root and its current folder as drives of their own. A
    // path that starts with "/" is a host path, and a relative one whose ".." leaves the
    // current folder's drive goes on on the root's.
    int host_root_drive = -1;
    int host_cwd_drive = -1;
    std::vector<std::string>
        host_cwd_parts;  // the current folder below the host root, as DOS names
    bool clock_fixed_start = false;
    DosDateTime clock_start;
};

MachineState& machine_state();

// Whether a letter names a drive of the machine (with or without a disk in it).
bool drive_mapped(int drive);
// The host folder of a drive's inserted medium, or nullptr when the drive is not mapped or has
// no disk in it.
const std::string* drive_root(int drive);
// The inserted medium of a drive, or nullptr when the drive is not mapped or has no disk in it.
const Medium* drive_medium(int drive);
// Whether a call may go on on the drive: 0, or what the critical-error path ends it with (no
// disk; for a write, a protected medium). DOS_EDRIVE for a letter that is not mapped.
int drive_ready(int drive, bool write);

// The clock's start: a fixed time that then runs on, or the host's local time.
void dos_clock_start_at(const DosDateTime& when);
void dos_clock_start_host();
