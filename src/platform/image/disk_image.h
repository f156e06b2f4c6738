#pragma once
// Disk images for tools that make them: an empty FAT12 floppy of one of the sizes PC drives
// read, and files written onto an image so that a stop never leaves one half there. The image
// is then a medium like any other (`A = disk1.img` in a machine description).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// The floppy sizes in KiB: 360, 720, 1200, 1440, 2880.
bool disk_image_floppy_size(int kib);
// Bytes of data one file of `bytes` takes on such a floppy (whole clusters), and what the disk
// holds in all (its data clusters) and in its root folder (entries).
unsigned long long disk_image_file_bytes(int kib, unsigned long long bytes);
unsigned long long disk_image_capacity(int kib);
int disk_image_root_entries(int kib);
// Writes an empty, formatted floppy image at `path` (replacing a file there). The volume serial
// number comes from `serial`, so that the same build makes the same bytes. 0, or 1 with *error.
int disk_image_format(const std::string& path, int kib, unsigned serial, std::string* error);
// Dates a folder of a disk image drive (DOS has no call for it: it dates a folder when it makes
// it), as a tool that writes a tree wants it dated by what it holds. 0, or a DOS error
// (DOS_EINVAL_FUNCTION on a drive that is not an image).
int disk_image_set_folder_time(const char* dos_path, uint16_t date, uint16_t time);
// Writes a whole file onto a disk image drive so that a stop at any moment (a kill, a full
// disk, a read that fails) leaves the old file, or no file where there was none, or the new one
// whole, and at worst clusters that no file holds: the bytes `read` gives (until it gives none)
// and their chain go onto the image first, then one write of the folder gives the name its new
// entry (an old file's entry is rewritten in place), and the old file's clusters are freed only
// after. The image must hold the new file beside the old one. The file gets `attributes`,
// `date` and `time`. 0, or a DosError with the old file as it was: *full tells a full disk; a
// folder, a read-only file or an open file of the name is DOS_EACCES; a failure of `read` is
// returned as it is; a drive that is not an image is DOS_EINVAL_FUNCTION.
int disk_image_write_file(const char* dos_path, uint8_t attributes, uint16_t date, uint16_t time,
                          const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                          bool* full);
