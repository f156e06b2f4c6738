// The image drive's backend: the file services' operations on a FAT disk image, through the
// image drive's calls. DOS's rules that a folder drive leaves to the services (read-only
// files, folders into themselves) the image calls keep for themselves.

#include <cerrno>
#include <string>
#include <vector>

#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/image/internal/fat_image.h"
#include "platform/image/internal/image_drive.h"

namespace {

// Adapts the DriveBackend interface to the image_* calls and keeps no fields of its own: what an
// open file needs travels in BackendFile, with image as the handle and pos as the position. Paths
// pass through as HostPath and DOS error codes come back as they are, while read, write, seek and
// truncate answer in the POSIX manner with -1 on failure.
class ImageBackend final : public DriveBackend {
  public:
    int resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards,
                HostPath* out) override {
        return image_resolve(drive, parts, allow_wildcards, out);
    }

    // Rewrites parts in place, so when a later part has no 8.3 form and DOS_ENOPATH is returned,
    // the parts before it are already changed.
    int true_name(int, std::vector<std::string>* parts) override {
        // An image holds 8.3 names only: every name takes that form.
        for (std::string& part : *parts) {
            // Patterns and device names keep their spelling here; neither is looked up as a stored
            // name.
            if (part.find_first_of("*?") != std::string::npos || dos_is_device_name(part.c_str()))
                continue;
            uint8_t stored[11];
            if (!FatVolume::stored_name(part, stored)) return DOS_ENOPATH;
            part = FatVolume::shown_name(stored);
        }
        return 0;
    }

    // False lets the request go on to the image calls, which test the attribute themselves:
    // image_open, for one, gives DOS_EACCES when a read-only file is opened with any access but
    // DOS_READ.
    bool refuses_as_read_only(const HostPath&) override { return false; }

    int open(const HostPath& r, BackendOpen kind, int access, int attributes, bool,
             BackendFile* out) override {
        // Any kind other than open and create falls through to create_new, so a value added to
        // BackendOpen needs its own case here.
        ImageOpen how = kind == BackendOpen::open     ? ImageOpen::open
                        : kind == BackendOpen::create ? ImageOpen::create
                                                      : ImageOpen::create_new;
        return image_open(r, how, access, attributes, &out->image);
    }

    ssize_t read(BackendFile& f, void* buffer, size_t count) override {
        size_t done = 0;
        // The image call takes an explicit offset and knows nothing of pos, so the position is
        // moved here, and just by the bytes done: a request for 512 at pos 1000 that yields 200
        // leaves pos at 1200. A failure leaves pos alone, and its DOS code becomes EIO.
        if (image_file_read(*f.image, f.pos, buffer, count, &done) != 0) {
            errno = EIO;
            return -1;
        }
        f.pos += static_cast<uint32_t>(done);
        return static_cast<ssize_t>(done);
    }

    ssize_t write(BackendFile& f, const void* buffer, size_t count) override {
        size_t done = 0;
        if (image_file_write(*f.image, f.pos, buffer, count, &done) != 0) {
            errno = EIO;
            return -1;
        }
        f.pos += static_cast<uint32_t>(done);
        return static_cast<ssize_t>(done);
    }

    off_t seek(BackendFile& f, off_t offset, int whence) override {
        // The sum is made in 64 bits so that a step below zero or past 32 bits is seen before it
        // is stored. From pos 100, an offset of -101 gives -1, which is refused with pos still
        // 100. Going past the end of the file is allowed.
        int64_t from = whence == SEEK_SET   ? 0
                       : whence == SEEK_CUR ? f.pos
                                            : image_file_size(*f.image);
        int64_t at = from + offset;
        if (at < 0 || at > 0xFFFFFFFFLL) return -1;
        f.pos = static_cast<uint32_t>(at);
        return static_cast<off_t>(at);
    }

    int truncate(BackendFile& f, off_t at) override {
        // The size is cut to 32 bits, so at must lie in the range seek keeps, 0 to 0xFFFFFFFF. The
        // position stays where it was.
        return image_file_truncate(*f.image, static_cast<uint32_t>(at)) == 0 ? 0 : -1;
    }

    int commit(BackendFile& f, bool read_only) override {
        // A read-only handle has nothing to put on the disk, so it succeeds without a flush of the
        // volume.
        return read_only ? 0 : image_file_commit(*f.image);
    }

    int file_time(BackendFile& f, uint16_t* date, uint16_t* time) override {
        image_file_time(*f.image, date, time);
        return 0;
    }

    int close(BackendFile& f, const BackendClose& how) override {
        // The handle goes after the image call, which still needs its node, and it goes even when
        // that call fails: f cannot be used or closed again either way.
        int rc = image_file_close(*f.image, how.written, how.time_set, how.date, how.time);
        f.image.reset();
        return rc;
    }

    void abandon(BackendFile& f, const BackendClose& how) override {
        // Does the same work as close, but has no way to report an error, so the result is
        // dropped.
        image_file_close(*f.image, how.written, how.time_set, how.date, how.time);
        f.image.reset();
    }

    bool same_file(BackendFile& a, BackendFile& b) override {
        // Compares nodes, not handles: two opens have separate ImageFile objects and count as one
        // file when they share a FatNode.
        return a.image->node == b.image->node;
    }

    bool holds_writes() const override { return false; }

    int find(const HostPath& pattern, int attribute_mask, std::vector<FoundEntry>* out) override {
        std::vector<ImageListed> found;
        // Results are gathered apart and appended after success, so a failed search leaves out as
        // it was. The one 8.3 name fills both name fields.
        if (int rc = image_find(pattern, attribute_mask, &found)) return rc;
        for (const ImageListed& f : found)
            out->push_back({f.name, f.name, f.attributes, f.date, f.time, f.size});
        return 0;
    }

    int remove(const HostPath& r) override { return image_delete(r); }
    // Nothing is tested ahead of time; image_rename makes its checks itself before it changes the
    // image.
    int rename_check(const HostPath&, const HostPath&) override { return 0; }
    int rename(const HostPath& from, const HostPath& to) override { return image_rename(from, to); }
    int make_dir(const HostPath& r) override { return image_make_dir(r); }
    int remove_dir(const HostPath& r) override { return image_remove_dir(r); }

    int get_attributes(const HostPath& r, uint8_t* attributes) override {
        return image_get_attributes(r, attributes);
    }

    int set_attributes(const HostPath& r, uint8_t attributes) override {
        return image_set_attributes(r, attributes);
    }

    int disk_free(int drive, unsigned long long* free_bytes, unsigned long long* total_bytes,
                  unsigned* cluster_bytes) override {
        return image_disk_free(drive, free_bytes, total_bytes, cluster_bytes);
    }

    // An image's files have no host names of their own (their host paths only stand for them):
    // a rewrite goes on in place, through the image.
    bool replaces_in_one_step() const override { return false; }
    int flush_file(const HostPath&) override { return DOS_EACCES; }
    int replace(const HostPath&, const HostPath&) override { return DOS_EACCES; }

    // An image's folders lie in the image file: the image's own flush puts them on the disk.
    int flush_folder(int drive, const std::string&) override { return image_flush(drive); }

    int writable(int drive, const std::string&, std::string* why) override {
        return image_drive_writable(drive, why);
    }

    void close_all() override { image_close_all(); }
};

}  // namespace

DriveBackend& image_backend() {
    // Built on the first call and shared by all callers.
    static ImageBackend backend;
    return backend;
}
