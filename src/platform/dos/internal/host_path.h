#pragma once
// Private to the platform: from DOS paths to host files, confined to the mapped folders.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_names.h"

// An open host folder (an O_PATH descriptor), shared by the paths resolved through it.
struct HostDir {
    int fd = -1;
    explicit HostDir(int descriptor) : fd(descriptor) {}
    ~HostDir();
    HostDir(const HostDir&) = delete;
    HostDir& operator=(const HostDir&) = delete;
};
using HostDirRef = std::shared_ptr<HostDir>;

// Every use of a resolved host file goes through descriptors: the path is walked from the
// drive's root folder one component at a time (a folder opened without following links), so
// that a folder swapped for a link meanwhile can never lead a check and its use apart. The
// `host` texts only name the files (receipts, plans, messages).
struct HostPath {
    std::string dos;        // absolute DOS form ("C:\DIR\NAME")
    int drive = -1;         // A = 0
    std::string host;       // host path of the whole DOS path (for a missing leaf: where it goes;
                            // for a link: the file or folder it leads to)
    std::string name_host;  // host path of the name itself: the link for a link, else `host`
    std::string leaf;       // last DOS component, upper-case ("" at the root)
    bool is_root = false;
    bool exists = false;  // the whole path names an existing host file or folder
    bool is_dir = false;
    bool is_device = false;   // leaf is a DOS device name
    bool is_link = false;     // the leaf is a symbolic link (inside the drive)
    bool is_special = false;  // the leaf is neither a file nor a folder (a pipe, a host device)
    bool image = false;       // on a drive whose medium is a disk image: `host` only stands for
                              // the file (a name in the image's host folder, one per image folder)
                              // and the image services take the path from here
    // On a folder drive: the folder that holds the name and its host spelling there (the link
    // itself for a link; for a missing leaf, where it goes); "" for the root itself.
    HostDirRef name_dir;
    std::string name_entry;
    // What the name stands for: the same, or for a link the folder and name of its target.
    HostDirRef dir;
    std::string entry;
    // For an existing folder: the folder itself.
    HostDirRef self;
};

// "/proc/self/fd/N": a host path that names the very file a descriptor is open on, for the calls
// that take only paths (extended attributes, permissions).
std::string host_fd_path(int fd);
// A host path through the folder's descriptor: what `entry` names in that very folder, whatever
// became of the folder's own path ("" for the folder itself). For reads of attributes.
std::string host_at_path(const HostDirRef& dir, const std::string& entry);
// Opens what (dir, entry) names, never following a link there ("" names the folder itself).
// -1 with errno when it cannot.
int host_open_at(const HostDirRef& dir, const std::string& entry, int flags);
// The same for what a resolved path stands for (its final file or folder), as O_PATH.
int host_open_final(const HostPath& r);

// Resolves a DOS path. Every component but the last must be an existing folder (else
// DOS_ENOPATH); the last may be missing. A component that names no host entry takes DOS's 8.3
// form (`dos` holds it); one DOS could not store gives DOS_ENOPATH. A symbolic link that leads out
// of the drive's folder, or nowhere, is refused with DOS_EACCES. Wildcards in the last component
// give DOS_ENOPATH unless allow_wildcards. Returns 0 or a DosError.
int host_resolve(const char* dos_path, HostPath* out, bool allow_wildcards = false);

// Whether the host folder `root` (a medium's) holds a file whose DOS name is `name`
// (upper-case), directly or by a link that stays inside it.
bool host_root_holds_file(const std::string& root, const std::string& name);

// The DOS path of the file a name finally stands for: for a link inside the drive, its target's;
// else the path as given. 0, DOS_EACCES when the target has no DOS path that leads back to it,
// DOS_ENOPATH when the result does not fit. `out` may be `dos_path`.
int host_final_path(const char* dos_path, char* out, size_t size);

// The drive (A = 0) and upper-case components of a DOS path's absolute form. 0 or a DosError.
int dos_split_path(const char* path, int* drive, std::vector<std::string>* parts);

// Characters of the absolute DOS form of a path, however long (0 when it is no DOS path).
size_t dos_path_length(const char* path);

// True when `path` (canonical) is `root` or lies inside it, compared component by component.
bool host_inside(const std::string& root, const std::string& path);
