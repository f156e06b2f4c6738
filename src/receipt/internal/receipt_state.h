#pragma once
// Private to the receipt module: the state the receipt, the plan and the undo share, and the
// host reads and writes they all use. A receipt's and a plan's reads of drive files go straight
// to the host (or the image services): through the DOS services they would count as operations
// of the run and come back to the change hook.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/base/sha256.h"
#include "platform/dos/internal/host_path.h"
#include "receipt/plan.h"

constexpr const char* kReceiptName = "RECEIPT.TXT";
constexpr size_t kPlanBytesLimit = 1 << 20;

struct Swap {
    std::string original;
    std::string copy;
    int drive;
    HostDirRef root;  // the drive's own folder, as the plan found it at its start
};

// A folder of a plan's copy not yet filled: the drive's folder it stands for. Once a name is
// looked up in it, the drive's folder is listed and each name goes to the copy the first time
// it is looked up (a folder the run only looks through holds no second names of the rest);
// a listing, removal or move of the folder gives it all that still waits.
struct Unfilled {
    std::string from;  // its host path (for messages)
    // Where it is: the drive's root and the host names of the folders down to it, walked anew
    // for each read (never following a link), so that a folder swapped for a link since the
    // plan saw it cannot lead a read out of the drive.
    HostDirRef root;
    std::vector<std::string> path;
    bool listed = false;
    mode_t mode = 0;  // the drive's folder's permissions and date
    struct timespec times[2] = {};
    // The names still waiting, by their DOS upper-case form: host name and listing type.
    std::map<std::string, std::vector<std::pair<std::string, unsigned char>>> waiting;
};

// A file a handle writes while a receipt is kept, hashed as its bytes go to the host: the hash
// holds the file's bytes while every write followed on from the last, from position 0, and no
// other handle wrote the file.
struct WriteHash {
    int fd = -1;  // the handle's host descriptor; -1 once closed
    dev_t device = 0;
    ino_t inode = 0;
    uint64_t length = 0;  // bytes hashed: the handle's position
    bool good = true;
    Sha256 sha;
    // A small file is followed whole instead, write by write at the handle's position, from
    // the bytes it was known to hold at the open (none for a new or cut file).
    bool small = false;
    uint64_t at = 0;
    std::string bytes;
};

// The largest file whose bytes the receipt keeps in memory while a handle writes it, and the
// last few such files' bytes as their states after found them (a file rewritten a line at a
// time, as the copy engine's notes, needs no read then).
constexpr size_t kSmallFile = 4096;
struct KnownBytes {
    dev_t device;
    ino_t inode;
    struct timespec modified, changed;
    std::string bytes;
};

struct ReceiptState {
    std::string folder;             // the receipt's host folder
    int fd = -1;                    // RECEIPT.TXT, open for appending
    std::string pending;            // "after" lines not yet written: they go with the next line
    std::vector<WriteHash> writes;  // files written through handles, open or closed not yet seen
    std::vector<KnownBytes> known;  // small files' bytes at their last state after
    std::unordered_set<std::string> seen;
    int next_blob = 1;
    std::string plan_root;  // the private copy's folder
    std::vector<Swap> swaps;
    bool plan = false;
    // Folders of the copy made but not yet filled (or filled in part), by their host path.
    std::unordered_map<std::string, Unfilled> unfilled;
    // Folders filled in part whose date the names given to them moved: put back when their
    // own folder is listed.
    std::set<std::string> undated;
    // Disk images the plan changed: the image's host path and its private copy.
    std::map<std::string, std::string> image_copies;
    // The last file hashed: a file renamed after its close is not read a second time.
    dev_t hashed_device = 0;
    ino_t hashed_inode = 0;
    int64_t hashed_sec = 0;
    long hashed_nsec = 0;
    uint64_t hashed_size = 0;
    std::string hashed_sha;
};

extern ReceiptState g_receipt;

// One state of a host path, as the receipt writes it.
struct HostState {
    enum Kind { absent, file, folder } kind = absent;
    std::string sha;
    uint64_t size = 0;
    uint8_t attr = 0;
    int64_t sec = 0;
    long nsec = 0;
    std::string blob;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec changed = {};  // the host's change time (no user can set it back)
    // On a disk image: the entry's DOS date and time stand for the host's time.
    bool on_image = false;
    uint16_t date = 0, time = 0;
    // A before-state on a folder drive: the host permission bits, and whether the attribute
    // record user.DOSATTRIB existed (without it the attributes come from the permissions);
    // -1 when unknown (an after-state, or a receipt written before they were kept).
    int mode = -1;
    int has_record = -1;
};

// Host files and folders reach the medium (unless the platform's flushes are off for tests).
bool flush_fd(int fd);
bool flush_folder(const std::string& folder);
bool write_whole(int fd, const char* data, size_t count);
// A host time as local "YYYY-MM-DD HH:MM:SS".
std::string local_text(int64_t sec);
// Copies a host file to `to` (made new), hashing it on the way; the copy is flushed.
bool copy_hashing(const std::string& from, const std::string& to, std::string* sha,
                  bool flush = true);
// The state of a host path; `host_bits` adds its permissions and whether it keeps an attribute
// record, which a before-state needs to be put back exactly.
HostState host_state(const std::string& host, bool host_bits = false);
// The state of the drive file a DOS path names, read through descriptors of a walk from the
// drive's root (the service's own, `found`, or one made here), so that a folder on the way
// swapped for a link since can never lead the look, or the read that follows, out of the
// drive. *fd gets a descriptor of the very file (O_PATH, -1 when absent): its bytes are read
// through it. False when the file cannot be looked at.
bool drive_state(const std::string& dos, const HostPath* found, bool host_bits, HostState* st,
                 int* fd);
// The state of the folder that holds what a walk found (`host` is its host path: the link's
// folder for a link's own name).
bool drive_folder_state(const std::string& folder, const std::string& host, const HostPath* found,
                        HostState* st);
// The state of what `name` names in the folder open as `dir`, never following a link there:
// false when it is absent or a link.
bool state_at(int dir, const std::string& name, HostState* st);
// A state as a receipt line writes it, and read back.
std::string state_text(const HostState& st);
HostState parse_state(const std::string& text);
// The state of a DOS path on a disk image, read through the image services; its bytes are
// hashed when `hash`, and copied to the host file `copy_to` when given. False when the bytes
// cannot be read or copied.
bool image_state(const std::string& dos, bool hash, const std::string& copy_to, HostState* st);
// Up to `size` bytes of a host file; "" past the plan's limit.
std::string read_limited(const std::string& host, uint64_t size);

// Registers the module's change hook (before it switches anything on).
void receipt_hook_register();

// What each side does at the door (receipt.cpp, plan_copy.cpp, plan_images.cpp).
void receipt_before(const std::string& dos, const std::string& host, const char* what,
                    const HostPath* found);
void receipt_after(const std::string& dos, const std::string& host, const HostPath* found);
void receipt_image_before(const std::string& dos, const char* what);
void receipt_image_after(const std::string& dos);
// A receipt hashes a host file as a handle writes it, so that its state after needs no second
// read; a hash that no longer holds the file's bytes is dropped, and the state after reads the
// file instead.
void receipt_write_open(int fd, const struct stat& st);
void receipt_written(int fd, const void* bytes, size_t count);
void receipt_write_moved(int fd, int64_t at);
void receipt_write_cut(int fd, int64_t at);
void receipt_write_closed(int fd);
void plan_before(const std::string& host, const char* what);
void plan_fill(const std::string& folder);
void plan_look(const std::string& folder, const std::string& upper);
int plan_image_copy(const std::string& image);
// The changes of each disk image the plan copied, by its volumes.
void plan_image_changes(std::vector<PlanChange>* out);
