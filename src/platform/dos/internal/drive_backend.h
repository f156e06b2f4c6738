#pragma once
// Private to the platform: the one set of operations a drive's medium gives the file services.
// A folder drive does them on host files through the descriptors of its path walks, an image
// drive in its FAT image. The services above them keep handles, text mode, read-ahead and
// write-behind, the devices, argument checks, drive_ready and DOS's rules; they ask the backend
// only where the two media differ.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/internal/host_path.h"

struct ImageFile;

// One file open on a backend.
struct BackendFile {
    int fd = -1;                  // folder: the host file
    HostDirRef dir;               // folder: the folder that holds it, as the path was walked,
    std::string entry;            // and its name there
    bool identity_known = false;  // folder: the host file's device and inode, once asked
    dev_t device_id = 0;
    ino_t inode = 0;
    std::shared_ptr<ImageFile> image;  // image: the file in the image
    uint32_t pos = 0;                  // image: the file position
    bool stamp_at_close = false;       // the open made the file anew: its close dates it as a write
};

enum class BackendOpen { open, create, create_new };

// What a close writes on the file: a date set through the handle, else (for a file written)
// the clock's now, and the archive bit of a written file.
struct BackendClose {
    bool written = false;
    bool time_set = false;
    uint16_t date = 0;
    uint16_t time = 0;
    bool through_walk = false;  // folder: the date goes on through the walked folder, not the fd
};

// One entry a search finds.
struct FoundEntry {
    std::string name;
    std::string key;  // upper-case name: the order of the listing
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
};

// Each operation returns 0 or a DosError unless it says otherwise; reads, writes and seeks
// answer as the host calls do (-1 with errno).
class DriveBackend {
  public:
    virtual ~DriveBackend() = default;

    // Fills what host_resolve gives for the upper-case components of a path on `drive`,
    // turning them into the names the drive holds (the service sets `dos` from them).
    virtual int resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards,
                        HostPath* out) = 0;
    // The components of a path as DOS's truename shows them on `drive`.
    virtual int true_name(int drive, std::vector<std::string>* parts) = 0;

    // Whether the file a resolved path names is refused for changes before any is tried (a
    // backend that checks inside its own calls says no).
    virtual bool refuses_as_read_only(const HostPath& r) = 0;
    // Opens or creates the file; `changes`: the handle may change it.
    virtual int open(const HostPath& r, BackendOpen kind, int access, int attributes, bool changes,
                     BackendFile* out) = 0;
    virtual ssize_t read(BackendFile& f, void* buffer, size_t count) = 0;
    virtual ssize_t write(BackendFile& f, const void* buffer, size_t count) = 0;
    virtual off_t seek(BackendFile& f, off_t offset, int whence) = 0;
    // Cuts the file at `at`: 0 or -1.
    virtual int truncate(BackendFile& f, off_t at) = 0;
    // A program's commit: what was written is on the medium (nothing for a read-only handle).
    virtual int commit(BackendFile& f, bool read_only) = 0;
    virtual int file_time(BackendFile& f, uint16_t* date, uint16_t* time) = 0;
    // Ends the file as DOS's close does; the file is gone even when an error is returned.
    virtual int close(BackendFile& f, const BackendClose& how) = 0;
    // Ends the file as DOS does for a program that ends with it open.
    virtual void abandon(BackendFile& f, const BackendClose& how) = 0;
    // Whether two files of this backend are one (an unknown answer is yes).
    virtual bool same_file(BackendFile& a, BackendFile& b) = 0;
    // Whether small writes may be held back in host space reserved for them (fd, fallocate).
    virtual bool holds_writes() const = 0;

    // The entries the resolved pattern's leaf matches, in DOS's listing order: 0 with at least
    // one, or a DosError.
    virtual int find(const HostPath& pattern, int attribute_mask, std::vector<FoundEntry>* out) = 0;
    virtual int remove(const HostPath& r) = 0;
    // The checks a rename of this backend makes before the drive is asked to be ready.
    virtual int rename_check(const HostPath& from, const HostPath& to) = 0;
    virtual int rename(const HostPath& from, const HostPath& to) = 0;
    virtual int make_dir(const HostPath& r) = 0;
    virtual int remove_dir(const HostPath& r) = 0;
    virtual int get_attributes(const HostPath& r, uint8_t* attributes) = 0;
    virtual int set_attributes(const HostPath& r, uint8_t attributes) = 0;
    // Free and total bytes; `cluster_bytes` stays 0 where the medium has no clusters of its own.
    virtual int disk_free(int drive, unsigned long long* free_bytes,
                          unsigned long long* total_bytes, unsigned* cluster_bytes) = 0;

    // Whether a file can take another's name in one step, the old one going in the same step.
    virtual bool replaces_in_one_step() const = 0;
    // Makes a file's content durable (a replace's temporary file).
    virtual int flush_file(const HostPath& r) = 0;
    // `temp` takes `target`'s name: 0, or DOS_EACCES.
    virtual int replace(const HostPath& temp, const HostPath& target) = 0;
    // Puts the entries of a folder (its host path `host_folder`) on the medium.
    virtual int flush_folder(int drive, const std::string& host_folder) = 0;

    // Whether the drive takes changes in the folder `dir` (a DOS path): 0, or an error with the
    // cause in *why, told once on standard error.
    virtual int writable(int drive, const std::string& dir, std::string* why) = 0;
    // Forgets every open medium (a new machine starts with none).
    virtual void close_all() = 0;
};

DriveBackend& folder_backend();
DriveBackend& image_backend();  // in the image wing
// The backend of a drive's inserted medium: the one place that tells folders and images apart.
DriveBackend& drive_backend(int drive);
DriveBackend& drive_backend(const HostPath& r);

// Tells a drive's refusal of changes once on standard error: returns rc with *why = text.
int drive_refuse(int drive, int rc, std::string* why, const std::string& text);

// The walk of a path on a folder drive (dos_path.cpp).
int folder_resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards, HostPath* out);
int folder_true_name(int drive, std::vector<std::string>* parts);

// Host time and DOS's packed date and time, in the local zone, held to DOS's 1980 to 2107.
void host_to_dos_time(time_t t, uint16_t* date, uint16_t* time);
time_t dos_to_host_time(uint16_t date, uint16_t time);

// The image wing's checks of a medium when a machine is loaded.
// Checks that an image holds a FAT file system: "" or why not.
std::string image_check(const std::string& path, int partition);
// Whether the image's root holds a file of that DOS name (upper-case).
bool image_root_holds_file(const std::string& path, int partition, const std::string& name);
