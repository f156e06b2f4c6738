#pragma once
// Private to the platform: the DOS services on a drive whose medium is a FAT disk image. The
// file and directory services resolve a path as for a folder drive (host_resolve marks it as on
// an image) and hand it here; DOS's rules (read-only files, folders in use) are theirs or these
// functions', as for folders.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/internal/host_path.h"

class FatVolume;
struct FatNode;

// Whether the inserted medium of a drive (A = 0) is a disk image.
bool drive_is_image(int drive);
// Whether the image of a drive takes changes: takes its lock as the first change would (a
// refusal told once on standard error). 0, or DOS_EACCES with the cause in *why.
int image_drive_writable(int drive, std::string* why);
// Closes every image (a new machine starts with none open); what was written is on the disk.
void image_close_all();
// Puts everything written to the drive's image on the disk (0 when it has none open).
int image_flush(int drive);

// Fills what host_resolve gives for a path on an image drive: `parts` are its upper-case
// components (turned into their 8.3 form).
int image_resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards, HostPath* out);

// A file open on an image.
struct ImageFile {
    FatVolume* volume = nullptr;
    std::shared_ptr<FatNode> node;
};
enum class ImageOpen { open, create, create_new };
int image_open(const HostPath& r, ImageOpen kind, int access, int attributes,
               std::shared_ptr<ImageFile>* out);
int image_file_read(ImageFile& f, uint32_t at, void* buffer, size_t count, size_t* done);
int image_file_write(ImageFile& f, uint32_t at, const void* buffer, size_t count, size_t* done);
int image_file_truncate(ImageFile& f, uint32_t size);
uint32_t image_file_size(const ImageFile& f);
// A program's commit: what the handle holds is written, and everything written to the image is
// on the disk.
int image_file_commit(ImageFile& f);
// Ends a handle: a date and time set on it, or (when it wrote) the clock's now and the archive
// bit; what it held is written in order (a power cut keeps an older state or this one).
int image_file_close(ImageFile& f, bool written, bool time_set, uint16_t date, uint16_t time);
void image_file_time(const ImageFile& f, uint16_t* date, uint16_t* time);

// One entry a search finds.
struct ImageListed {
    std::string name;
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t size = 0;
};
// The entries of the resolved pattern's folder that its leaf matches, in DOS's listing order.
int image_find(const HostPath& pattern, int attribute_mask, std::vector<ImageListed>* out);
int image_delete(const HostPath& r);
int image_rename(const HostPath& from, const HostPath& to);
int image_make_dir(const HostPath& r);
int image_remove_dir(const HostPath& r);
int image_get_attributes(const HostPath& r, uint8_t* attributes);
int image_set_attributes(const HostPath& r, uint8_t attributes);
// A folder's date and time (DOS itself dates a folder only when it makes it).
int image_set_dir_time(const HostPath& r, uint16_t date, uint16_t time);
// A whole file written so that a stop leaves the old one or the new one (FatVolume::write_whole).
// DOS_EACCES where the name is a folder, a read-only file or a file open now.
int image_write_whole(const HostPath& r, uint8_t attributes, uint16_t date, uint16_t time,
                      const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                      bool* full);
int image_disk_free(int drive, unsigned long long* free_bytes, unsigned long long* total_bytes,
                    unsigned* cluster_bytes);
