#pragma once
// The DOS machine the programs run on, described by a small INI-style file (KVDOS_MACHINE).
//
//   [drives]
//   A = disks/disk1 | disks/disk2 [protected] | [empty], removable
//   C = dos/c, free=20000
//     host folders or FAT disk images (relative to the file), one per medium, each optionally
//     followed by options in square brackets ([protected]; [partition=N] of an image; [empty]
//     alone is a slot without a disk); kind fixed
//     (default), removable, network, subst, joined; free=KIB; norename; same=X (another letter
//     of X's device)
//   [environment]
//   PATH = C:\DOS
//   [machine]
//   current = C:\          program = A:\INSTALL.EXE    boot = C     memory = 600K (or 24319p)
//   country = 1            code_page = 850 (default: the country's)
//   link_support = C:\KVCLIENT\KVLINK.COM    machine_type =
//   dos_version = 6.22     clock = 1994-03-05 09:05:00             autoload = on
//
// Every value is checked; a bad one, a drive or key given twice, a NUL byte, or a file that is
// no description (a folder, a device, more than 1 MiB) is refused with the line and what is
// allowed.
//
// Without a description the machine has one fixed drive Z: on the host root, the host's current
// directory as current directory and boot drive C (unmapped).

#include <cstddef>
#include <string>
#include <vector>

// Loads the machine that KVDOS_MACHINE names, or the default machine. `program_name` is the
// program's DOS file name ("INSTALL.EXE"), used when the description names no program path.
// 0, or 1 with a message in *error.
int machine_start(const char* program_name, std::string* error);

// Loads a description file; relative folders are taken from the file's own folder.
int machine_load_file(const std::string& path, const char* program_name, std::string* error);
// Loads a description from text; relative folders are taken from `base_dir`.
int machine_load_text(const std::string& text, const std::string& base_dir,
                      const char* program_name, std::string* error);
// The default machine.
void machine_load_default(const char* program_name);

// Whether the machine came from a description (the installer refuses the default machine).
bool machine_is_described();

// Whether a disk prompt inserts by itself the one medium that holds the disk's marker
// ([machine] autoload = on|off, on by default).
bool machine_autoload();
void machine_set_autoload(bool on);  // tests

// Media of a removable drive (A = 0; another letter of the device gives the device's): how
// many, which is inserted (0 = the first).
int machine_medium_count(int drive);
int machine_inserted_medium(int drive);
// Inserts another medium: 0, or 1 when the drive has no such medium. The drive's current
// directory goes back to its root, as after a disk change.
int machine_insert_medium(int drive, int medium);

// The medium of removable drive `drive` (A = 0) whose root holds a file named `name` (a DOS
// file name, no path): its index when exactly one medium has it, else -1.
int machine_medium_holding(int drive, const char* name);
// Whether a medium is a slot without a disk, or write-protected (false for no such medium).
bool machine_medium_empty(int drive, int medium);
bool machine_medium_protected(int drive, int medium);

// For a program that refuses a path as too long for DOS: why, for its user (one line, no end of
// line), or "" when the absolute DOS form of `path` has at most `limit` characters.
std::string machine_long_path_hint(const char* path, size_t limit);

// The words a description takes, from the parser's own tables: its sections, the keys of
// [machine], the options of a drive and of a medium (an option that takes a value ends with "=").
enum class MachineWords { sections, machine_keys, drive_options, medium_options };
std::vector<std::string> machine_description_words(MachineWords which);

// What is wrong with a host folder or disk image as a drive's medium, said of the path as given
// ("" when nothing): for a tool that builds a description of its own from a user's paths and so
// has no line of a description to name.
std::string machine_medium_problem(const std::string& path, int partition);

// The host folder behind a drive's inserted medium ("" when the drive is not mapped or empty).
std::string machine_drive_host_root(int drive);
