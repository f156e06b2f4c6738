#pragma once
// Private to the platform: the guard around every drive's backend. The fault counter's step of
// each file operation, the full disk of fault injection, and the change hook (receipts and
// plans) are asked here and nowhere else, whichever backend the drive has.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_path.h"

// The file operations the fault counter counts, one step each, as a DOS call starts. A call
// not named here (free space, truename, the current folder, writing held bytes) is not counted.
enum class DriveOp {
    open,
    create,  // also create_new
    read,
    read_line,
    write,
    seek,
    truncate,
    commit,
    get_time,
    set_time,
    close,
    find_first,
    find_next,
    remove,
    rename,
    make_dir,
    remove_dir,
    get_attributes,
    set_attributes,
    replace,
    flush_folder,
};

// Counts one operation and tells how it is to go.
FaultOutcome guard_step(DriveOp op);
// Counts one operation: DOS_OK, or the error the operation gives when it is to fail.
DosError guard_check(DriveOp op);
// Whether the disk is full (writes take nothing, creates fail).
bool guard_disk_full();

// The receipt's (or plan's) record of one change: what is to change is told before it and
// again after it, in the same order. Nothing is told while no receipt or plan records changes.
// On a folder drive the hook gets the host file and the walk that found it; on an image, the
// DOS path alone.
class ChangeScope {
  public:
    // `changes`: false for what changes nothing (a file opened only for reading), which is
    // still recorded for a date set on it.
    ChangeScope(const HostPath& r, const std::string& host, const char* what, bool changes = true);
    ChangeScope(const ChangeScope&) = delete;
    ChangeScope& operator=(const ChangeScope&) = delete;
    // A second path of the same change (a rename's new name).
    void also(const HostPath& r, const std::string& host, const char* what);
    // After the change.
    void done();
    // Whether the change was recorded (a receipt or plan was on as it started).
    bool recorded() const { return recording_; }

  private:
    struct Path {
        const HostPath* r = nullptr;
        std::string host;
    };
    bool recording_;
    Path paths_[2];
    int count_ = 0;
};

// What a handle's open recorded for the receipt, for its close to tell.
struct HandleRecord {
    bool on_image = false;
    std::string host;      // the host file (its stand-in on an image)
    std::string dos;       // DOS path of a handle that may change the file, when recorded
    std::string read_dos;  // the same for one opened only for reading (a date set on it)
};
// Fills the record of a handle opened on r (by the open's scope).
void guard_record_open(const ChangeScope& scope, const HostPath& r, bool changes,
                       HandleRecord* out);
// Whether a close changes a file opened only for reading (a date set through the handle).
bool guard_dated(const HandleRecord& h, bool time_set);
// Before the close of a file: tells the date to be set. True when the date is to go on through
// the walked folder rather than the open file (a plan's file opened only for reading may still
// be the drive's own). `found`: the walk the open took (folder drives).
bool guard_close_before(const HandleRecord& h, const HostPath* found, bool time_set, bool read_only,
                        bool dated);
// After the close: the file as it is now.
void guard_close_after(const HandleRecord& h, const HostPath* found, bool dated);

// A host file as a handle writes it (folder drives): the open for writing, every write, move
// and cut through the descriptor, and its close.
void guard_write_open(int fd, const struct stat& st);
void guard_written(int fd, const void* bytes, size_t count);
void guard_write_moved(int fd, int64_t at);
void guard_write_cut(int fd, int64_t at);
void guard_write_closed(int fd);

// A plan's copy of the drives' folders: a look into a host folder (a listing, or the lookup of
// one upper-case name) fills it first; the drive's own folder for one of the copy; whether the
// drives stand in a copy.
void guard_fill(const std::string& folder);
void guard_look(const std::string& folder, const std::string& upper);
const std::string& guard_original(const std::string& folder);
bool guard_plan_active();
// A plan's copy of a disk image before its first change: true with *fd the copy's descriptor
// (or -1 when it cannot be made), false while images are not copied.
bool guard_image_copy(const std::string& image, int* fd);
