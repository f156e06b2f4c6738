#pragma once
// Private to the platform: a FAT12, FAT16 or FAT32 file system inside an image file (a whole
// floppy or partition, or one partition of a hard-disk image).
//
// Every change is ordered so that a kill at any point leaves a readable file system with at
// worst lost clusters: data clusters first, then the FAT (every copy), then the directory
// entry. Freeing goes the other way: the entry first, then the FAT. A power cut needs more: a
// barrier (a flush of the image) between a write and the writes that depend on it. The barrier
// is made when the first such write comes, so that a run of writes that depend on nothing
// (data and marks of clusters no entry leads to yet) shares one. Within the
// FAT a cluster is marked used before any entry leads to it, and freed after none does. Nothing is
// ever read or written outside the volume's own bytes of the image, however damaged it is:
// chains out of range or in a loop and entries that point outside give DOS errors.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// One entry of a directory as the volume holds it.
struct FatEntry {
    uint8_t name[11] = {};  // the 8.3 name as stored: base and extension, blank-padded
    uint8_t attributes = 0;
    uint16_t time = 0;
    uint16_t date = 0;
    uint32_t cluster = 0;  // first cluster, 0 for an empty file
    uint32_t size = 0;
    uint64_t offset = 0;              // where the 32-byte entry lies in the image
    std::vector<uint64_t> long_name;  // the long-name entries that belong to it (other systems')
};

// The file or folder a DOS path names on a volume, or where a new one goes.
struct FatLocation {
    bool is_root = false;
    bool exists = false;
    uint32_t parent = 0;    // first cluster of the folder that holds it (0: the root)
    uint8_t name[11] = {};  // the last component in stored form
    FatEntry entry;         // when it exists
};

// A file open on a volume: one per entry, shared by every handle of it, as DOS handles share
// one view of a file.
struct FatNode {
    uint64_t entry_offset = 0;
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
    std::vector<uint32_t> chain;  // its clusters, in order
    bool dirty = false;           // data or size changed since the entry was written
    bool fresh = false;           // a new entry: its first commit also dates its creation
    bool deleted = false;         // its entry is gone; the clusters go with its last handle
};

class FatVolume {
  public:
    // Opens the FAT file system of an image: partition 0 takes the first FAT partition of a
    // partition table (the primary ones first, then the logical ones), or the whole file when it
    // has none; 1 to 4 name a primary partition, 5 and on a logical one of the extended
    // partition, in the order of its chain.
    // Read-only when !writable. nullptr with *error when there is no FAT file system there.
    static std::unique_ptr<FatVolume> open(const std::string& path, int partition, bool writable,
                                           std::string* error);
    // Whether a volume could be opened there: its partition and boot sector, without reading
    // its FAT. "" or why not.
    static std::string check(const std::string& path, int partition);
    ~FatVolume();
    FatVolume(const FatVolume&) = delete;
    FatVolume& operator=(const FatVolume&) = delete;

    int fat_bits() const { return bits_; }
    uint32_t cluster_bytes() const { return cluster_bytes_; }
    uint32_t cluster_count() const { return count_; }
    uint32_t free_clusters() const { return free_; }
    uint32_t sector_bytes() const { return bps_; }
    // Whether changes may be made: the image opened for writing and no other program holds it.
    bool writable() const { return writable_ && !locked_out_; }
    // Why changes cannot be made ("" when they can).
    const std::string& refusal() const { return refusal_; }
    // Called before every change: takes the image's lock (refused while another program holds
    // it). 0, or DOS_EACCES.
    int prepare_write();

    // Directory walks. `dir` is a folder's first cluster (0: the root). Deleted entries,
    // long-name entries and (unless `with_label`) the volume label are left out; "." and ".."
    // are kept. 0 or a DosError.
    int list(uint32_t dir, std::vector<FatEntry>* out, bool with_label = false);
    // Resolves upper-case components: all but the last must be folders (DOS_ENOPATH otherwise).
    int locate(const std::vector<std::string>& parts, FatLocation* out);
    // The volume label (from the root's label entry, else the boot sector's), "" when none.
    std::string label();

    // Files. Nodes stay valid while held.
    std::shared_ptr<FatNode> node(const FatEntry& entry, int* rc);
    int read(FatNode& n, uint32_t offset, void* buffer, size_t count, size_t* done);
    // Writes at `offset`, growing the file (a gap is filled with zero bytes); *done is short
    // when the volume is full.
    int write(FatNode& n, uint32_t offset, const void* buffer, size_t count, size_t* done);
    int truncate(FatNode& n, uint32_t size);
    // Writes what a handle holds back: data, then the FAT, then the entry, each on the disk
    // before the next depends on it.
    int commit(FatNode& n);
    // Puts everything written so far on the disk (a program's commit, a flush of a folder; the
    // volume's end does it too).
    int flush();
    // The last handle of a node lets go: a file deleted while open frees its clusters now.
    int release(FatNode& n);

    // Changes to entries. `name` is the stored 11-byte form.
    int create(uint32_t dir, const uint8_t name[11], uint8_t attributes, uint16_t date,
               uint16_t time, FatEntry* out);
    int make_dir(uint32_t dir, const uint8_t name[11], uint16_t date, uint16_t time);
    // Removes an entry with its long-name entries, then frees its clusters.
    int remove(const FatEntry& entry);
    // Gives an entry a new name and folder (the long name goes: it no longer fits).
    int rename(const FatEntry& entry, uint32_t from_dir, uint32_t to_dir, const uint8_t name[11]);
    int set_attributes(const FatEntry& entry, uint8_t attributes);
    // Dates a folder: its entry, and its "." and ".." as a new folder has them.
    int set_dir_time(const FatEntry& entry, uint16_t date, uint16_t time);
    // Cuts an existing file to length 0 (a create over it).
    int empty_file(FatEntry* entry, uint8_t attributes, uint16_t date, uint16_t time);
    // Writes a whole file under `name` in folder `dir` so that a stop at any moment leaves the
    // old file (`old`, or none when nullptr) or the new one, with at worst lost clusters: the
    // bytes that `read` gives (until it gives none) go into clusters no entry names, their chain
    // is written, then one write of the folder names them (the old entry rewritten in place),
    // and the old clusters are freed only then. 0, or a DosError with the old file as it was:
    // *full tells a full disk; a failure of `read` is returned as it is.
    int write_whole(uint32_t dir, const uint8_t name[11], const FatEntry* old, uint8_t attributes,
                    uint16_t date, uint16_t time,
                    const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                    bool* full);
    // Whether a folder holds nothing but "." and "..".
    int dir_is_empty(uint32_t dir, bool* empty);

    // The stored 11-byte form of an upper-case DOS name; false when DOS could not store it.
    static bool stored_name(const std::string& name, uint8_t out[11]);
    // The name as DOS shows it ("NAME.EXT").
    static std::string shown_name(const uint8_t name[11]);

  private:
    FatVolume() = default;
    struct Partition {
        int number;  // 1-4 primary, 5 and on logical
        bool fat;
        uint64_t first_sector;  // from the start of the image
        uint64_t sectors;
    };
    // The partitions of a partition table (its first sector), in DOS's order.
    void list_partitions(const uint8_t* mbr, std::vector<Partition>* out);
    int mount(int partition, bool with_fat, std::string* error);
    int load_fat();
    uint32_t end_mark() const;
    uint32_t fat_get(uint32_t n) const;
    void fat_set(uint32_t n, uint32_t value);
    bool is_end(uint32_t value) const;
    int chain_of(uint32_t first, std::vector<uint32_t>* out);
    int allocate(uint32_t count, uint32_t after, std::vector<uint32_t>* out);
    int free_chain(uint32_t first);
    int flush_fat();
    // What was written so far reaches the disk before any later write that depends on it: the
    // flush is owed, and made before the next such write.
    void barrier();
    // Flushes the image when anything was written since the last flush.
    int sync();
    int pread_all(uint64_t at, void* buf, size_t n);
    // `stands_alone`: nothing on the disk leads to these bytes yet, so they need no barrier
    // before them (bytes in clusters newly taken are found so by themselves).
    int pwrite_all(uint64_t at, const void* buf, size_t n, bool stands_alone = false);
    // Whether the bytes lie wholly in clusters taken since the FAT was last written.
    bool in_new_clusters(uint64_t at, size_t n) const;
    uint64_t cluster_offset(uint32_t c) const;
    // The byte ranges of a folder's entries: the fixed root, or its clusters.
    int dir_extents(uint32_t dir, std::vector<std::pair<uint64_t, uint32_t>>* out);
    // A folder's bytes at `at`, read once and kept (writes over them keep them current).
    int dir_bytes(uint64_t at, uint32_t bytes, const std::vector<uint8_t>** out);
    // Visits a folder's entries in order, with the offsets of the long-name entries before
    // each; the visit returns false to stop the walk.
    template <class Visit>
    int walk(uint32_t dir, Visit&& visit);
    // One 32-byte entry, from the folders already read when it lies in one.
    int read_entry(uint64_t at, uint8_t out[32]);
    int free_slot(uint32_t dir, uint64_t* offset);
    int write_entry(const FatEntry& e);
    int mark_deleted(const FatEntry& e);
    int node_write_entry(FatNode& n);
    // The node open on an entry, if a handle holds one.
    std::shared_ptr<FatNode> open_node(uint64_t entry_offset);

    int fd_ = -1;
    bool writable_ = false;
    bool locked_ = false;
    bool locked_out_ = false;
    std::pair<dev_t, ino_t> lock_key_{};  // the image file whose lock this volume shares
    std::string path_;
    std::string refusal_;
    uint64_t base_ = 0;  // the volume's first byte in the image
    uint64_t volume_bytes_ = 0;
    uint32_t bps_ = 512;
    uint32_t spc_ = 1;
    uint32_t cluster_bytes_ = 512;
    uint32_t reserved_ = 1;
    uint32_t fats_ = 2;
    uint32_t fat_sectors_ = 0;
    uint32_t root_entries_ = 0;
    uint64_t root_offset_ = 0;   // FAT12/16: the fixed root folder
    uint32_t root_cluster_ = 0;  // FAT32: the root folder's first cluster
    uint64_t data_offset_ = 0;
    uint32_t count_ = 0;  // data clusters (numbered 2 .. count_ + 1)
    uint32_t free_ = 0;
    uint32_t next_free_ = 2;
    uint32_t fsinfo_sector_ = 0;
    int bits_ = 12;
    std::string boot_label_;
    std::vector<uint8_t> fat_;  // the first FAT copy, as on the image
    bool counted_ = false;      // free_ counts fat_'s free clusters
    std::map<uint32_t, uint32_t>
        fat_before_;                // clusters changed since the last flush: the disk's value
    bool unsynced_ = false;         // written since the last flush
    bool owed_ = false;             // a barrier is owed to the next write that depends on them
    uint64_t unsynced_sector_ = 0;  // the one disk sector they lie in, unless unsynced_many_
    bool unsynced_many_ = false;
    uint64_t syncs_ = 0;           // flushes made
    std::vector<uint8_t> fsinfo_;  // FAT32's free-space hint sector, once read under the lock
    std::map<uint64_t, std::weak_ptr<FatNode>> nodes_;
    std::map<uint64_t, std::vector<uint8_t>> dir_cache_;
    size_t dir_cache_bytes_ = 0;
    uint32_t max_extent_ = 0;
};
