#pragma once
// The one door every change to the DOS machine passes (files created, written, cut, deleted,
// renamed, their attributes and dates, folders made and removed), and where a module above the
// platform can stand at it: the receipt (which writes each state before a change and after it)
// and the plan (which swaps the drives' host folders for a private copy). The file and directory
// services call the registered hook only while it is switched on; a program that never
// registers one runs with every switch off.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

// A DOS path as the service walked it from the drive's root (the platform's own record).
struct HostPath;

struct ChangeHook {
    // Before a change of DOS path `dos` at host path `host` (what: "create", "write", "delete",
    // "rename", "rename to", "replace", "make folder", "remove folder", "attributes", "date"), and
    // after it. `found`, when given, is the service's own walk of `dos`, whose descriptors the
    // hook may read through. A hook that cannot keep its record ends the run before the change.
    void (*before)(const std::string& dos, const std::string& host, const char* what,
                   const HostPath* found);
    void (*after)(const std::string& dos, const std::string& host, const HostPath* found);
    // The same for a path on a disk image (no host file of its own).
    void (*image_before)(const std::string& dos, const char* what);
    void (*image_after)(const std::string& dos);
    // A host file as a handle writes it: the handle's descriptor when it is opened for writing
    // (at position 0, with its stat), the bytes of each host write through it, every other move
    // of its position (a seek's result; -1 for a read), a cut of the file, and its close.
    void (*write_open)(int fd, const struct stat& st);
    void (*written)(int fd, const void* bytes, size_t count);
    void (*write_moved)(int fd, int64_t at);
    void (*write_cut)(int fd, int64_t at);
    void (*write_closed)(int fd);
    // While folders wait to be filled: every look into a host folder of a drive fills it first,
    // and a lookup of one name (its DOS upper-case form) needs only that name there.
    void (*fill)(const std::string& folder);
    void (*look)(const std::string& folder, const std::string& upper);
    // While images are copied: before the first change to a disk image, a descriptor open for
    // reading and writing on the copy the volume works on instead, or -1 (the change is refused).
    int (*image_copy)(const std::string& image);
    // The drive's own host folder for a folder that stands in for it (free space is the
    // drive's); any other folder as it is.
    const std::string& (*original)(const std::string& folder);
};

// Gives the services the hook (the last one registered holds). Switches stay as they are.
void change_hook_register(const ChangeHook& hook);
// The switches: changes and handle writes go to before/after and write_*; lookups go to
// fill/look; image changes ask image_copy; and whether drives stand in a private copy (then a
// handle opened for reading whose date is set records that date on closing).
void change_hook_recording(bool on);
void change_hook_fill_pending(bool on);
void change_hook_copy_images(bool on);
void change_hook_plan(bool on);
