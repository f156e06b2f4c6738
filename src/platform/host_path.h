#pragma once
// Private to the platform: from DOS paths to host files, confined to the mapped folders.

#include <string>

struct HostPath {
    std::string dos;        // absolute DOS form ("C:\DIR\NAME")
    int drive = -1;         // A = 0
    std::string host;       // host path of the whole DOS path (for a missing leaf: where it goes)
    std::string leaf;       // last DOS component, upper-case ("" at the root)
    bool is_root = false;
    bool exists = false;    // the whole path names an existing host file or folder
    bool is_dir = false;
    bool is_device = false; // leaf is a DOS device name
};

// Resolves a DOS path. Every component but the last must be an existing folder (else
// DOS_ENOPATH); the last may be missing. A symbolic link that leads out of the drive's folder,
// or nowhere, is refused with DOS_EACCES. Wildcards in the last component give DOS_ENOPATH
// unless allow_wildcards. Returns 0 or a DosError.
int host_resolve(const char* dos_path, HostPath* out, bool allow_wildcards = false);

// Whether the host folder `root` (a medium's) holds a file whose DOS name is `name`
// (upper-case), directly or by a link that stays inside it.
bool host_root_holds_file(const std::string& root, const std::string& name);

// True when `path` (canonical) is `root` or lies inside it, compared component by component.
bool host_inside(const std::string& root, const std::string& path);

// The DOS name of a host entry: 8.3 names upper-cased, other names as they are.
std::string host_dos_name(const std::string& host_name);
bool is_short_name(const std::string& name);
std::string dos_upper(std::string s);
