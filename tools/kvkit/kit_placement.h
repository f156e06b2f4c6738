#pragma once
// Which file of a kit goes on which of its floppy disks.
//
// Each disk is counted as a FAT12 floppy of the kit's size counts it: every file in whole
// clusters, every folder as its entries ("." and ".." included) in whole clusters, and the
// root's fixed number of entries (the markers take one each). So a disk that the placement
// fills is a disk that `kvkit disk build` can write.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// One disk's files and folders as the floppy holds them.
class DiskRoom {
  public:
    explicit DiskRoom(int kib);
    // Whether the file `path` (below the root, "BIN\TOOL.EXE", upper case) of `bytes` bytes
    // would still fit; adding one that is already there always fits.
    bool fits(const std::string& path, uint64_t bytes) const;
    // Adds it (folders along the path too); false when it does not fit (nothing added).
    bool add(const std::string& path, uint64_t bytes);
    bool holds(const std::string& path) const { return files_.count(path) != 0; }
    uint64_t used() const { return used_; }  // data bytes in whole clusters
    uint64_t capacity() const;
    int root_entries() const;
    int kib() const { return kib_; }

  private:
    // Data bytes and root entries with the file added (or as now when it is there).
    void with(const std::string& path, uint64_t bytes, uint64_t* used, int* root) const;

    int kib_;
    uint64_t used_ = 0;
    std::map<std::string, int> folders_;  // "BIN", "BIN\SUB" -> its entries besides . and ..
    std::map<std::string, uint64_t> files_;
};

// One file an installation copies, in the order it copies them.
struct PlacedEntry {
    std::string path;  // below a disk's root, upper case ("KVCLIENT\KVNET.EXE")
    uint64_t bytes;    // as it lies on the disk (its packed form when that is used)
    int pinned = 0;    // the disk the packing list names for it, 0 when it names none
    int disk = 0;      // the placement's answer
};

struct PlacementFailure {
    size_t entry = 0;  // the entry that could not be placed
    std::string text;
};

// Places the entries on disks of `kib` KiB after what `first` (disk 1's own files: what the
// installer reads before its first prompt) already holds. Pinned entries take their room on
// their disks first; the others fill the disks in order, each on the disk the installation is at
// or a later one, so that an installation of every module asks for each disk once (a pinned
// entry is asked for where it comes). The disks are `disks` (disk 1 is disks[0]); false with
// *failure when an entry cannot be placed.
bool place_entries(const DiskRoom& first, std::vector<PlacedEntry>* entries,
                   std::vector<DiskRoom>* disks, PlacementFailure* failure);

// The marker file of disk n, as the installer looks for it: DISK1, Disk2, Disk3, ...
std::string disk_marker(int n);
