// Empty FAT12 floppy images of the standard PC sizes.

#include "platform/image/disk_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/internal/host_path.h"
#include "platform/image/internal/image_drive.h"

namespace {

// Builds blank floppy images and answers size questions from one table of formats, so the figures
// for capacity and rounding match the disks that are written. Formatting assembles the whole disk
// in memory, writes it to a neighbouring file and renames that into place. The last two functions
// instead work inside an image already mapped as a drive, reached through a DOS path.
struct Floppy {
    int kib;
    unsigned sectors;
    unsigned sectors_per_cluster;
    unsigned root_entries;
    unsigned fat_sectors;
    unsigned char media;
    unsigned sectors_per_track;
};

// The formats DOS's FORMAT gives these disks.
constexpr Floppy kFloppies[] = {
    {360, 720, 2, 112, 2, 0xFD, 9},    {720, 1440, 2, 112, 3, 0xF9, 9},
    {1200, 2400, 1, 224, 7, 0xF9, 15}, {1440, 2880, 1, 224, 9, 0xF0, 18},
    {2880, 5760, 2, 240, 9, 0xF0, 36},
};

const Floppy* floppy(int kib) {
    for (const Floppy& f : kFloppies)
        if (f.kib == kib) return &f;
    return nullptr;
}

}  // namespace

bool disk_image_floppy_size(int kib) {
    return floppy(kib) != nullptr;
}

// Rounds up to whole clusters: on a 360 KiB disk 1025 bytes take two clusters, 2048 bytes, while
// an empty file takes none. An unknown size gives 0.
unsigned long long disk_image_file_bytes(int kib, unsigned long long bytes) {
    const Floppy* f = floppy(kib);
    if (!f) return 0;
    unsigned long long cluster = 512ull * f->sectors_per_cluster;
    return (bytes + cluster - 1) / cluster * cluster;
}

unsigned long long disk_image_capacity(int kib) {
    const Floppy* f = floppy(kib);
    if (!f) return 0;
    // What remains after the boot sector, both FAT copies and the root directory. For 1440 KiB:
    // 2880 - 1 - 18 - 14 = 2847 sectors, or 1457664 bytes.
    unsigned data = f->sectors - 1 - 2 * f->fat_sectors - f->root_entries * 32 / 512;
    return static_cast<unsigned long long>(data / f->sectors_per_cluster) * f->sectors_per_cluster *
           512;
}

int disk_image_root_entries(int kib) {
    const Floppy* f = floppy(kib);
    return f ? static_cast<int>(f->root_entries) : 0;
}

int disk_image_format(const std::string& path, int kib, unsigned serial, std::string* error) {
    const Floppy* f = floppy(kib);
    if (!f) {
        *error = std::to_string(kib) + " KiB is no floppy size (360, 720, 1200, 1440 or 2880)";
        return 1;
    }
    // The zero fill matters: zero FAT entries mean free clusters, and a zero first byte ends the
    // root directory.
    std::vector<unsigned char> disk(static_cast<size_t>(f->sectors) * 512, 0);
    unsigned char* b = disk.data();
    // The short jump lands at 2 + 0x3C = 62, where the boot code is copied below; the two must
    // move together.
    const unsigned char jump[] = {0xEB, 0x3C, 0x90};
    std::memcpy(b, jump, 3);
    std::memcpy(b + 3, "KVKIT1.0", 8);
    put_le16(b + 11, 512);
    b[13] = static_cast<unsigned char>(f->sectors_per_cluster);
    put_le16(b + 14, 1);
    b[16] = 2;
    put_le16(b + 17, f->root_entries);
    put_le16(b + 19, f->sectors);
    b[21] = f->media;
    put_le16(b + 22, f->fat_sectors);
    put_le16(b + 24, f->sectors_per_track);
    put_le16(b + 26, 2);
    b[38] = 0x29;
    put_le16(b + 39, serial & 0xFFFF);
    put_le16(b + 41, serial >> 16);
    std::memcpy(b + 43, "NO NAME    ", 11);
    std::memcpy(b + 54, "FAT12   ", 8);
    // Not a system disk: booting it waits for a key and asks the BIOS for the next disk.
    const unsigned char boot[] = {0x31, 0xC0, 0xCD, 0x16, 0xCD, 0x19};
    std::memcpy(b + 62, boot, sizeof boot);
    b[510] = 0x55;
    b[511] = 0xAA;
    for (unsigned k = 0; k < 2; ++k) {
        // The FAT copies follow the boot sector back to back. Their first three bytes fill the two
        // reserved 12-bit entries, so data clusters start at number 2.
        unsigned char* fat = b + 512 * (1 + k * f->fat_sectors);
        fat[0] = f->media;
        fat[1] = 0xFF;
        fat[2] = 0xFF;
    }
    // The temporary file lies beside the target, so the rename stays in one folder and a failed
    // write leaves an existing image untouched.
    std::string temp = path + ".new";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        *error = "cannot create " + temp + ": " + std::strerror(errno);
        return 1;
    }
    size_t put = 0;
    while (put < disk.size()) {
        ssize_t n = ::write(fd, disk.data() + put, disk.size() - put);
        if (n < 0 && errno == EINTR) continue;
        // Stopping here leaves put short of the disk size, which the check after the loop turns
        // into a failure.
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    bool ok = put == disk.size() && ::fsync(fd) == 0;
    // The close comes first in the condition so that the descriptor is released even after a
    // failed write or flush.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return 1;
    }
    return 0;
}

int disk_image_set_folder_time(const char* dos_path, uint16_t date, uint16_t time) {
    HostPath r;
    if (int rc = host_resolve(dos_path, &r)) return rc;
    // A path that resolves to a host folder rather than an image is refused.
    if (!r.image) return DOS_EINVAL_FUNCTION;
    return image_set_dir_time(r, date, time);
}

int disk_image_write_file(const char* dos_path, uint8_t attributes, uint16_t date, uint16_t time,
                          const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                          bool* full) {
    *full = false;
    HostPath r;
    if (int rc = host_resolve(dos_path, &r)) return rc;
    if (!r.image) return DOS_EINVAL_FUNCTION;
    if (r.is_device) return DOS_EACCES;
    return image_write_whole(r, attributes, date, time, read, full);
}
