#pragma once
// Disk images for tools that make them: an empty FAT12 floppy of one of the sizes PC drives
// read. The image is then a medium like any other (`A = disk1.img` in a machine description).

#include <cstdint>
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
