#pragma once
// The one door every change to the DOS machine passes (files created, written, cut, deleted,
// renamed, their attributes and dates, folders made and removed), and what can stand at it:
//
// - a receipt: before each change, the state before (bytes, attributes, date; or absent) is
//   written and flushed into a host folder, and after it the state after (a SHA-256) is added, so
//   that an uninstall can put the machine back even after a run that was stopped half-way;
// - a plan: the drives' host folders are swapped for a private copy before the program starts,
//   so that every change lands in the copy, every read sees it, and nothing reaches the drives;
//   at the end the copy is compared with the drives and dropped.
//
// The receipt's RECEIPT.TXT is text, one line a change, the DOS path first, tab-separated:
//   C:\NET\NET.CFG<TAB>create<TAB>before absent
//   C:\NET\NET.CFG<TAB>after<TAB>file sha256 HEX size N attr 0x20 time S.NS (1994-03-05 09:05:00)
//   C:\AUTOEXEC.BAT<TAB>write<TAB>before file B0001.DAT sha256 HEX size N attr 0x20 mode 0644
//       dosattrib no time S.NS (...)
// (a state before on a folder drive keeps the host's permission bits, and whether the file had
// an attribute record, so that an uninstall gives back exactly those).
// A path met again says "before seen"; its first line holds the state the uninstall puts back.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What the receipt's head says of the run.
struct ReceiptHead {
    std::string program;       // "kvinstall 1.0"
    std::string machine;       // the machine description's host path
    std::string packing_list;  // its SHA-256, or "" when unknown
};

// Starts a receipt in host folder `folder` (made when absent; refused when it already holds a
// receipt). The machine must be loaded. 0, or 1 with *error saying why.
int change_receipt_start(const char* folder, const ReceiptHead& head, std::string* error);
// Adds a line of the head after the start ("packing list: HEX").
int change_receipt_note(const char* key, const std::string& value);
// Ends the receipt with the outcome ("installed", "failed", ...), what failed (a "failure:" line
// each) and the exit code.
void change_receipt_finish(const std::string& outcome, int exit_code,
                           const std::vector<std::string>& failures = {});
bool change_receipt_active();

// One change a plan found: what the copy holds against what the drives hold.
struct PlanChange {
    enum Kind { file_created, file_deleted, file_changed, folder_made, folder_removed } kind;
    std::string dos;  // "C:\NET\NET.CFG"
    uint64_t size_before = 0, size_after = 0;
    uint8_t attr_before = 0, attr_after = 0;
    bool bytes_differ = false;
    bool time_differs = false;
    std::string bytes_before, bytes_after;  // of changed files up to 1 MiB
};

// Swaps every drive's host folders for a private copy. Call after the machine is loaded and
// before any file is opened. 0, or 1 with *error saying why (nothing changed then).
int change_plan_start(std::string* error);
bool change_plan_active();
// The changes the copy holds, in DOS path order (folders before what they hold). The copy stays
// until change_plan_end, so that the changed files can still be read through the DOS machine.
std::vector<PlanChange> change_plan_changes();
// Drops the private copy and gives the drives their own folders back.
void change_plan_end();
// The drive's own host folder for a folder of the private copy (free space is the drive's);
// any other folder as it is.
const std::string& change_plan_original(const std::string& folder);

// What an uninstall does with one recorded path.
struct UndoStep {
    std::string dos;
    std::string action;  // "delete", "restore", "remove folder", "make folder", "nothing"
    bool kept = false;   // changed since the installation, or not put back: left as it is
    std::string why;     // for a kept path, or an error
};

// Puts back what the receipt in `folder` recorded, on the loaded machine, in reverse order.
// Paths changed since the installation are kept unless `force`. With `dry_run` nothing is done
// and the steps say what would be. 0 all put back (or nothing to do), 1 something kept or
// failed, 2 no usable receipt (*error says why).
int change_undo(const char* folder, bool force, bool dry_run, std::vector<UndoStep>* steps,
                std::string* error);
// The machine description the receipt in `folder` names, or "".
std::string change_receipt_machine(const char* folder);
// What the receipt says the run came to: its outcome line, then its failures, one a line; a
// receipt without an end says "interrupted"; "" when there is no receipt.
std::string change_receipt_outcome(const char* folder);

// Resets the layer (tests): no receipt, no plan.
void change_layer_reset();

// The hooks of the file and directory services (private to the platform): before a change of
// the DOS path `dos` at host path `host` (what: "create", "write", "delete", ...), and after it.
// A receipt that cannot be written ends the run before the change.
extern bool g_change_recording;
// A plan's copy has folders not yet filled: every look into a host folder of a drive calls
// change_plan_fill on it first.
extern bool g_plan_unfilled;
void change_plan_fill(const std::string& folder);
// The same for a lookup of one name (its DOS upper-case form) in the folder: only that name
// need be there.
void change_plan_look(const std::string& folder, const std::string& upper);
// A plan runs on a machine with disk images: before the first change to an image, its volume
// asks for a private copy of it (made once) and works on that. A descriptor open for reading
// and writing on the copy, or -1 (then the change is refused).
extern bool g_plan_images;
int change_plan_image_copy(const std::string& image);
// `found`, when given, is the service's own walk of `dos`: its states are read through the
// descriptors it holds (else the path is walked again from the drive's root).
struct HostPath;
void change_before(const std::string& dos, const std::string& host, const char* what,
                   const HostPath* found = nullptr);
void change_after(const std::string& dos, const std::string& host, const HostPath* found = nullptr);
// A receipt hashes a host file as a handle writes it, so that its state after needs no second
// read: the handle's descriptor when it is opened for writing (at position 0, with its stat),
// the bytes of each host write through it, every other move of its position (a seek's result;
// -1 for a read), a cut of the file, and its close. A hash that no longer holds the file's bytes is
// dropped, and the state after reads the file instead.
void change_write_open(int fd, const struct stat& st);
void change_written(int fd, const void* bytes, size_t count);
void change_write_moved(int fd, int64_t at);
void change_write_cut(int fd, int64_t at);
void change_write_closed(int fd);
// The same for a path on a disk image (its state read through the image services); a plan
// needs neither (its image copies take the changes).
void change_image_before(const std::string& dos, const char* what);
void change_image_after(const std::string& dos);
