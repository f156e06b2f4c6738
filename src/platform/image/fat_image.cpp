// A FAT file system inside an image file: geometry, the FAT, directories, files.

#include "platform/image/internal/fat_image.h"

#include "platform/base/code_page.h"
#include "platform/dos/dos_country.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/base/byte_order.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/fault_internal.h"
#include "platform/dos/internal/host_path.h"

namespace {

constexpr size_t kEntry = 32;
constexpr uint8_t kLongName = 0x0F;
constexpr uint8_t kDeleted = 0xE5;
constexpr uint32_t kMaxFileSize = 0xFFFFFFFFu;
constexpr uint64_t kMaxFatBytes = 64ull << 20;
constexpr uint32_t kMaxDirEntries = 65536;  // what DOS walks in one folder
constexpr size_t kMaxDirCache = 8u << 20;
// The unit a disk writes whole: no host disk has a smaller one.
constexpr uint64_t kDiskSector = 512;
constexpr int kMaxLogical = 124;  // DOS letters a disk's logical partitions: fewer than this

bool power_of_two(uint32_t v) {
    return v && !(v & (v - 1));
}

// What is wrong with a boot sector's parameter block, "" when it is usable.
std::string boot_sector_fault(const uint8_t* s) {
    uint32_t bps = le16(s + 11), spc = s[13], reserved = le16(s + 14), fats = s[16];
    uint32_t total = le16(s + 19) ? le16(s + 19) : le32(s + 32);
    uint32_t fat_sectors = le16(s + 22) ? le16(s + 22) : le32(s + 36);
    if (s[0] != 0xEB && s[0] != 0xE9 && s[0] != 0xE8) return "it does not start with a jump";
    if (bps < 512 || bps > 4096 || !power_of_two(bps))
        return "its sector size (" + std::to_string(bps) + " bytes) is not 512, 1024, 2048 or 4096";
    if (!power_of_two(spc))
        return "its cluster size (" + std::to_string(spc) + " sectors) is not a power of two";
    if (reserved < 1) return "it reserves no sector for itself";
    if (fats < 1 || fats > 4)
        return "it names " + std::to_string(fats) + " copies of the FAT (1 to 4 are possible)";
    if (total == 0) return "it gives the volume no size";
    if (fat_sectors == 0) return "it gives the FAT no size";
    return "";
}

// Whether a first sector that is no usable boot sector holds a partition table: the signature,
// every entry marked active or not, and at least one partition.
bool partition_table(const uint8_t* s) {
    if (s[510] != 0x55 || s[511] != 0xAA) return false;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = s + 446 + 16 * i;
        if (e[0] != 0x00 && e[0] != 0x80) return false;
        any = any || (e[4] != 0 && le32(e + 12) != 0);
    }
    return any;
}

bool fat_partition_type(uint8_t t) {
    switch (t) {
        case 0x01:
        case 0x04:
        case 0x06:
        case 0x0B:
        case 0x0C:
        case 0x0E:
        case 0x11:
        case 0x14:
        case 0x16:
        case 0x1B:
        case 0x1C:
        case 0x1E:
            return true;
        default:
            return false;
    }
}

bool extended_partition_type(uint8_t t) {
    return t == 0x05 || t == 0x0F || t == 0x85;
}

uint8_t long_name_checksum(const uint8_t name[11]) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name[i]);
    return sum;
}

std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

std::unique_ptr<FatVolume> FatVolume::open(const std::string& path, int partition, bool writable,
                                           std::string* error) {
    std::unique_ptr<FatVolume> v(new FatVolume());
    v->fd_ = ::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (v->fd_ < 0 && writable && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        v->fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        writable = false;
        v->refusal_ = "the disk image " + path + " is read-only on the host";
    }
    if (v->fd_ < 0) {
        *error = "cannot open the disk image " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    v->writable_ = writable;
    v->path_ = path;
    if (v->mount(partition, true, error) != 0) {
        *error = "the disk image " + path + " " + *error;
        return nullptr;
    }
    return v;
}

std::string FatVolume::check(const std::string& path, int partition) {
    FatVolume v;
    v.fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (v.fd_ < 0) return "cannot open the disk image " + path + ": " + std::strerror(errno);
    v.path_ = path;
    std::string error;
    if (v.mount(partition, false, &error) != 0) return "the disk image " + path + " " + error;
    return "";
}

namespace {

// The image locks this program holds, one per image file, shared by the volumes of its
// partitions: the lock is on a duplicate of the first writer's descriptor, so that it outlives
// that volume while others still write.
struct HeldLock {
    int fd = -1;
    int users = 0;
};
struct LockState {
    std::map<std::pair<dev_t, ino_t>, HeldLock> held;
};
// Never torn down: the volumes that a program leaves open release their locks as its static
// objects go at the end, in whatever order the link put them.
LockState& g_locks = *new LockState;

}  // namespace

FatVolume::~FatVolume() {
    // What a program wrote is on the disk when it ends.
    if (fd_ >= 0) sync();
    if (locked_) {
        auto it = g_locks.held.find(lock_key_);
        if (it != g_locks.held.end() && --it->second.users == 0) {
            ::close(it->second.fd);
            g_locks.held.erase(it);
        }
    }
    if (fd_ >= 0) ::close(fd_);
}

void FatVolume::list_partitions(const uint8_t* mbr, std::vector<Partition>* out) {
    uint64_t extended = 0;
    for (int i = 0; i < 4; ++i) {
        const uint8_t* e = mbr + 446 + 16 * i;
        out->push_back(
            {i + 1, fat_partition_type(e[4]) && le32(e + 12) > 0, le32(e + 8), le32(e + 12)});
        if (extended_partition_type(e[4]) && !extended) extended = le32(e + 8);
    }
    // The logical partitions, numbered from 5 as DOS counts them: each boot record of the
    // extended partition holds one and points to the next, relative to the extended partition's
    // start. A chain that leaves the image, loops or runs on without end simply stops.
    uint64_t record = extended;
    std::vector<uint64_t> seen;
    for (int number = 5; record && number < 5 + kMaxLogical; ++number) {
        if (std::find(seen.begin(), seen.end(), record) != seen.end()) break;
        seen.push_back(record);
        uint8_t ebr[512];
        if (pread_all(record * 512, ebr, 512) != 0 || ebr[510] != 0x55 || ebr[511] != 0xAA) break;
        const uint8_t* e = ebr + 446;
        if (le32(e + 12) > 0)
            out->push_back({number, fat_partition_type(e[4]), record + le32(e + 8), le32(e + 12)});
        const uint8_t* next = ebr + 446 + 16;
        record =
            extended_partition_type(next[4]) && le32(next + 12) ? extended + le32(next + 8) : 0;
    }
}

int FatVolume::mount(int partition, bool with_fat, std::string* error) {
    struct stat st;
    if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = "is not a file";
        return DOS_EGENERAL;
    }
    uint64_t file_bytes = static_cast<uint64_t>(st.st_size);
    uint8_t s[512];
    base_ = 0;
    volume_bytes_ = file_bytes;
    if (file_bytes < 512 || pread_all(0, s, 512) != 0) {
        *error = "is too short for a disk";
        return DOS_EGENERAL;
    }
    std::string fault = boot_sector_fault(s);
    bool table = !fault.empty() && partition_table(s);
    if (partition > 0 && !table) {
        *error = "has no partition table, so no partition " + std::to_string(partition);
        return DOS_EGENERAL;
    }
    if (!fault.empty() && !table) {
        // A volume's own boot sector, damaged, says so; anything else is no disk at all.
        *error = s[0] == 0xEB || s[0] == 0xE9 || s[0] == 0xE8 || (s[510] == 0x55 && s[511] == 0xAA)
                     ? "has a damaged boot sector: " + fault
                     : "holds no FAT file system: its first sector is neither a boot sector nor a "
                       "partition table";
        return DOS_EGENERAL;
    }
    if (table) {
        std::vector<Partition> parts;
        list_partitions(s, &parts);
        const Partition* wanted = nullptr;
        for (const Partition& p : parts) {
            if (partition > 0 ? p.number == partition : p.fat && !wanted) {
                if (!p.fat) break;
                wanted = &p;
            }
        }
        if (!wanted) {
            *error = partition > 0 ? "has no FAT partition " + std::to_string(partition)
                                   : "has no FAT partition in its partition table";
            return DOS_EGENERAL;
        }
        base_ = wanted->first_sector * 512;
        volume_bytes_ = wanted->sectors * 512;
        if (base_ + 512 > file_bytes) {
            *error = "ends before its partition begins";
            return DOS_EGENERAL;
        }
        if (base_ + volume_bytes_ > file_bytes) volume_bytes_ = file_bytes - base_;
        if (pread_all(base_, s, 512) != 0) return DOS_EGENERAL;
        fault = boot_sector_fault(s);
        if (!fault.empty()) {
            *error = "has a damaged boot sector in its partition " +
                     std::to_string(wanted->number) + ": " + fault;
            return DOS_EGENERAL;
        }
    }
    bps_ = le16(s + 11);
    spc_ = s[13];
    reserved_ = le16(s + 14);
    fats_ = s[16];
    root_entries_ = le16(s + 17);
    uint64_t total = le16(s + 19) ? le16(s + 19) : le32(s + 32);
    fat_sectors_ = le16(s + 22) ? le16(s + 22) : le32(s + 36);
    cluster_bytes_ = bps_ * spc_;
    uint64_t root_sectors = (static_cast<uint64_t>(root_entries_) * kEntry + bps_ - 1) / bps_;
    uint64_t data_start = reserved_ + static_cast<uint64_t>(fats_) * fat_sectors_ + root_sectors;
    if (total * bps_ > volume_bytes_) {
        *error = "is shorter than the file system it holds";
        return DOS_EGENERAL;
    }
    volume_bytes_ = total * bps_;
    if (data_start >= total || cluster_bytes_ > 65536 * 2) {
        *error = "has a damaged boot sector (no room for data)";
        return DOS_EGENERAL;
    }
    uint64_t clusters = (total - data_start) / spc_;
    bits_ = clusters < 4085 ? 12 : clusters < 65525 ? 16 : 32;
    if (bits_ == 32 && (le16(s + 22) != 0 || root_entries_ != 0)) bits_ = 16;
    uint64_t fat_bytes = static_cast<uint64_t>(fat_sectors_) * bps_;
    if (fat_bytes > kMaxFatBytes) {
        *error = "has a FAT too large to be real";
        return DOS_EGENERAL;
    }
    // A FAT that cannot number every cluster leaves the rest unused.
    uint64_t numbered = fat_bytes * 8 / static_cast<uint64_t>(bits_);
    if (numbered < 3) {
        *error = "has a damaged boot sector (FAT too small)";
        return DOS_EGENERAL;
    }
    count_ = static_cast<uint32_t>(std::min<uint64_t>(clusters, numbered - 2));
    if (bits_ == 32) count_ = std::min<uint32_t>(count_, 0x0FFFFFF5);
    if (count_ == 0) {
        *error = "has no data clusters";
        return DOS_EGENERAL;
    }
    root_offset_ = base_ + (reserved_ + static_cast<uint64_t>(fats_) * fat_sectors_) * bps_;
    data_offset_ = base_ + data_start * bps_;
    if (bits_ == 32) {
        root_cluster_ = le32(s + 44);
        fsinfo_sector_ = le16(s + 48);
        if (root_cluster_ < 2 || root_cluster_ > count_ + 1) {
            *error = "has a damaged boot sector (root folder outside the disk)";
            return DOS_EGENERAL;
        }
        if (s[66] == 0x29) boot_label_ = trimmed(s + 71, 11);
    } else if (s[38] == 0x29) {
        boot_label_ = trimmed(s + 43, 11);
    }
    if (boot_label_ == "NO NAME") boot_label_.clear();
    return with_fat ? load_fat() : 0;
}

int FatVolume::load_fat() {
    uint64_t fat_bytes = static_cast<uint64_t>(fat_sectors_) * bps_;
    std::vector<uint8_t> fresh(fat_bytes);
    if (pread_all(base_ + static_cast<uint64_t>(reserved_) * bps_, fresh.data(), fresh.size()) != 0)
        return DOS_EGENERAL;
    fat_before_.clear();
    next_free_ = 2;
    // Read again under the lock, a FAT nobody changed keeps its count.
    if (counted_ && fresh == fat_) return 0;
    fat_ = std::move(fresh);
    counted_ = true;
    // Counted by entry width rather than through fat_get: a hard disk's FAT has entries by the
    // hundred thousand, and every program that writes counts them at its first change.
    uint32_t used = 0;
    const uint8_t* f = fat_.data();
    const uint64_t end = static_cast<uint64_t>(count_) + 2;
    if (bits_ == 16) {
        for (uint64_t c = 2; c < end; ++c) used += (f[2 * c] | f[2 * c + 1]) != 0;
    } else if (bits_ == 32) {
        for (uint64_t c = 2; c < end; ++c)
            used += (f[4 * c] | f[4 * c + 1] | f[4 * c + 2] | (f[4 * c + 3] & 0x0F)) != 0;
    } else {
        for (uint32_t c = 2; c < end; ++c) used += fat_get(c) != 0;
    }
    free_ = count_ - used;
    return 0;
}

int FatVolume::prepare_write() {
    if (!writable_ || locked_out_) return DOS_EACCES;
    if (locked_) return 0;
    // Two writers of one image would each trust their own view of the FAT: the second is
    // refused. What this program read before the lock is read again under it. Partitions of
    // one image that this program writes share its lock.
    struct stat st;
    if (fstat(fd_, &st) != 0) return DOS_EACCES;
    std::pair<dev_t, ino_t> key{st.st_dev, st.st_ino};
    auto held = g_locks.held.find(key);
    int lock_fd = held != g_locks.held.end() ? held->second.fd : fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (lock_fd < 0 || (held == g_locks.held.end() && flock(lock_fd, LOCK_EX | LOCK_NB) != 0)) {
        if (lock_fd >= 0) ::close(lock_fd);
        locked_out_ = true;
        refusal_ = "the disk image " + path_ +
                   " is in use by another program; close it there (an emulator that has it open, "
                   "for one) and try again";
        return DOS_EACCES;
    }
    // A plan's changes go to its private copy of the image, made at the first change (after the
    // lock, so that a plan is refused where the run would be).
    if (int fd = -1; guard_image_copy(path_, &fd)) {
        if (fd < 0) {
            if (held == g_locks.held.end()) ::close(lock_fd);
            return DOS_EACCES;
        }
        ::close(fd_);
        fd_ = fd;
    }
    HeldLock& lock = g_locks.held[key];
    lock.fd = lock_fd;
    ++lock.users;
    lock_key_ = key;
    locked_ = true;
    fsinfo_.clear();
    dir_cache_.clear();
    dir_cache_bytes_ = 0;
    if (nodes_.empty()) return load_fat();
    return 0;
}

int FatVolume::pread_all(uint64_t at, void* buf, size_t n) {
    if (at < base_ || at + n > base_ + volume_bytes_) return DOS_EGENERAL;
    size_t got = 0;
    while (got < n) {
        ssize_t r =
            ::pread(fd_, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(at + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return DOS_EGENERAL;
        got += static_cast<size_t>(r);
    }
    return 0;
}

int FatVolume::dir_bytes(uint64_t at, uint32_t bytes, const std::vector<uint8_t>** out) {
    auto it = dir_cache_.find(at);
    if (it == dir_cache_.end() || it->second.size() != bytes) {
        if (dir_cache_bytes_ > kMaxDirCache) {
            dir_cache_.clear();
            dir_cache_bytes_ = 0;
        }
        std::vector<uint8_t> buf(bytes);
        if (int rc = pread_all(at, buf.data(), bytes)) return rc;
        if (it != dir_cache_.end()) dir_cache_bytes_ -= it->second.size();
        dir_cache_bytes_ += bytes;
        max_extent_ = std::max(max_extent_, bytes);
        it = dir_cache_.insert_or_assign(at, std::move(buf)).first;
    }
    *out = &it->second;
    return 0;
}

int FatVolume::read_entry(uint64_t at, uint8_t out[32]) {
    auto it = dir_cache_.upper_bound(at);
    if (it != dir_cache_.begin()) {
        --it;
        if (at + kEntry <= it->first + it->second.size()) {
            std::memcpy(out, it->second.data() + (at - it->first), kEntry);
            return 0;
        }
    }
    return pread_all(at, out, kEntry);
}

int FatVolume::pwrite_all(uint64_t at, const void* buf, size_t n, bool stands_alone) {
    if (!locked_ || at < base_ || at + n > base_ + volume_bytes_) return DOS_EGENERAL;
    if (n == 0) return 0;
    const uint64_t first = at / kDiskSector, last = (at + n - 1) / kDiskSector;
    // A write that depends on what came before waits for the barrier owed to it, unless all that
    // waits lies in the one sector it writes itself: a sector reaches the disk whole, as of one
    // moment, so it never holds this write without the earlier ones.
    const bool same_sector = first == last && !unsynced_many_ && unsynced_sector_ == first;
    if (!stands_alone && !in_new_clusters(at, n) && owed_ && !same_sector)
        if (int rc = sync()) return rc;
    fault_image_write();
    // Folders read before keep what is written over them, whatever the write was for.
    for (auto it = dir_cache_.lower_bound(at >= max_extent_ ? at - max_extent_ : 0);
         it != dir_cache_.end() && it->first < at + n; ++it) {
        uint64_t from = std::max(at, it->first),
                 to = std::min(at + n, it->first + it->second.size());
        if (from < to)
            std::memcpy(it->second.data() + (from - it->first),
                        static_cast<const char*>(buf) + (from - at), to - from);
    }
    size_t put = 0;
    while (put < n) {
        ssize_t r = ::pwrite(fd_, static_cast<const char*>(buf) + put, n - put,
                             static_cast<off_t>(at + put));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return DOS_EGENERAL;
        put += static_cast<size_t>(r);
    }
    fault_image_written(at, buf, n);
    if (!unsynced_) {
        unsynced_ = true;
        unsynced_sector_ = first;
        unsynced_many_ = first != last;
    } else if (first != last || first != unsynced_sector_) {
        unsynced_many_ = true;
    }
    return 0;
}

bool FatVolume::in_new_clusters(uint64_t at, size_t n) const {
    if (at < data_offset_) return false;
    const uint64_t from = (at - data_offset_) / cluster_bytes_ + 2,
                   to = (at + n - 1 - data_offset_) / cluster_bytes_ + 2;
    for (uint64_t c = from; c <= to; ++c) {
        auto it = fat_before_.find(static_cast<uint32_t>(c));
        if (it == fat_before_.end() || it->second != 0) return false;
    }
    return true;
}

void FatVolume::barrier() {
    if (unsynced_) owed_ = true;
}

int FatVolume::sync() {
    if (!unsynced_) {
        owed_ = false;
        return 0;
    }
    fault_image_synced();
    if (fault_host_flushes_on() && ::fdatasync(fd_) != 0) return DOS_EGENERAL;
    unsynced_ = owed_ = false;
    ++syncs_;
    return 0;
}

int FatVolume::flush() {
    return sync();
}

uint32_t FatVolume::fat_get(uint32_t n) const {
    if (bits_ == 12) {
        size_t off = n + n / 2;
        uint32_t v = le16(&fat_[off]);
        return n & 1 ? v >> 4 : v & 0xFFF;
    }
    if (bits_ == 16) return le16(&fat_[2 * static_cast<size_t>(n)]);
    return le32(&fat_[4 * static_cast<size_t>(n)]) & 0x0FFFFFFF;
}

namespace {

// The bits of one FAT entry: the bytes from `offset` that hold them, each with its mask (a FAT12
// entry shares a byte with its neighbour; a FAT32 entry keeps its top four bits).
struct EntryBits {
    size_t offset = 0;
    int length = 0;
    uint8_t bytes[4] = {};
    uint8_t masks[4] = {};
};

EntryBits entry_bits(int bits, uint32_t n, uint32_t value) {
    EntryBits b;
    if (bits == 12) {
        b.offset = n + n / 2;
        b.length = 2;
        if (n & 1) {
            b.bytes[0] = static_cast<uint8_t>(value << 4);
            b.masks[0] = 0xF0;
            b.bytes[1] = static_cast<uint8_t>(value >> 4);
            b.masks[1] = 0xFF;
        } else {
            b.bytes[0] = static_cast<uint8_t>(value);
            b.masks[0] = 0xFF;
            b.bytes[1] = static_cast<uint8_t>((value >> 8) & 0x0F);
            b.masks[1] = 0x0F;
        }
        return b;
    }
    b.offset = static_cast<size_t>(n) * (bits / 8);
    b.length = bits / 8;
    for (int i = 0; i < b.length; ++i) {
        b.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        b.masks[i] = 0xFF;
    }
    if (bits == 32) b.masks[3] = 0x0F;
    return b;
}

// Puts an entry's bits into the part of a FAT that `window` holds (its bytes from `from` on).
void put_bits(uint8_t* window, size_t from, size_t size, const EntryBits& b) {
    for (int i = 0; i < b.length; ++i) {
        size_t at = b.offset + static_cast<size_t>(i);
        if (at < from || at >= from + size) continue;
        uint8_t& byte = window[at - from];
        byte = static_cast<uint8_t>((byte & ~b.masks[i]) | (b.bytes[i] & b.masks[i]));
    }
}

// Which step of a FAT flush writes a changed entry: 0 a cluster newly taken, 1 a link between
// clusters that stay in use, 2 a cluster freed; -1 unchanged.
int flush_step(uint32_t before, uint32_t now) {
    if (before == now) return -1;
    return before == 0 ? 0 : now == 0 ? 2 : 1;
}

}  // namespace

void FatVolume::fat_set(uint32_t n, uint32_t value) {
    uint32_t old = fat_get(n);
    if (old == value) return;
    // The value the disk holds is the one before the first change since the last flush.
    fat_before_.emplace(n, old);
    put_bits(fat_.data(), 0, fat_.size(), entry_bits(bits_, n, value));
}

bool FatVolume::is_end(uint32_t v) const {
    return bits_ == 12 ? v >= 0xFF8 : bits_ == 16 ? v >= 0xFFF8 : v >= 0x0FFFFFF8;
}

uint32_t FatVolume::end_mark() const {
    return bits_ == 12 ? 0xFFF : bits_ == 16 ? 0xFFFF : 0x0FFFFFFF;
}

int FatVolume::chain_of(uint32_t first, std::vector<uint32_t>* out) {
    out->clear();
    if (first == 0) return 0;
    uint32_t c = first;
    for (;;) {
        // A chain that leaves the disk or runs longer than the disk has clusters (a loop) is
        // damage, not data.
        if (c < 2 || c > count_ + 1 || out->size() >= count_) return DOS_EGENERAL;
        out->push_back(c);
        uint32_t next = fat_get(c);
        if (is_end(next)) return 0;
        c = next;
    }
}

int FatVolume::allocate(uint32_t count, uint32_t after, std::vector<uint32_t>* out) {
    if (count > free_) return DOS_EACCES;
    std::vector<uint32_t> got;
    uint32_t c = next_free_ < 2 || next_free_ > count_ + 1 ? 2 : next_free_;
    for (uint32_t seen = 0; got.size() < count && seen < count_; ++seen) {
        if (fat_get(c) == 0) got.push_back(c);
        c = c == count_ + 1 ? 2 : c + 1;
    }
    if (got.size() < count) return DOS_EACCES;
    next_free_ = c;
    for (size_t i = 0; i < got.size(); ++i)
        fat_set(got[i], i + 1 < got.size() ? got[i + 1] : end_mark());
    if (after && !got.empty()) fat_set(after, got[0]);
    free_ -= count;
    out->insert(out->end(), got.begin(), got.end());
    return 0;
}

int FatVolume::free_chain(uint32_t first) {
    std::vector<uint32_t> chain;
    int rc = chain_of(first, &chain);
    // What can be walked is freed; the rest of a damaged chain stays as it is.
    for (uint32_t c : chain) {
        fat_set(c, 0);
        ++free_;
    }
    return rc;
}

int FatVolume::flush_fat() {
    if (fat_before_.empty()) return 0;
    // A cluster is marked used before anything leads to it, and freed only once nothing does:
    // the clusters newly taken (their end marks and their links among themselves) are written
    // first, then the links between clusters that stay in use (a file's last cluster now leads
    // to its new one; a cut file's new end), and the freed clusters last, each step on the disk
    // before the next. A kill at any write leaves both FAT copies with at worst lost clusters.
    bool wrote = false;
    // Whether marks or links went out that later writes lead through (a freed cluster is a
    // leaf: nothing that comes after depends on its being free on the disk).
    bool led_through = false;
    uint64_t led_at = 0;
    for (int step = 0; step < 3; ++step) {
        std::vector<uint32_t> sectors;
        for (const auto& [n, before] : fat_before_) {
            if (flush_step(before, fat_get(n)) != step) continue;
            EntryBits b = entry_bits(bits_, n, 0);
            sectors.push_back(static_cast<uint32_t>(b.offset / bps_));
            sectors.push_back(static_cast<uint32_t>((b.offset + b.length - 1) / bps_));
        }
        if (sectors.empty()) continue;
        std::sort(sectors.begin(), sectors.end());
        sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
        if (wrote) barrier();
        wrote = true;
        if (step < 2) led_through = true;
        // Sectors that follow each other go in one write, so that a FAT12 entry across two
        // sectors never reaches the disk half written.
        for (size_t i = 0; i < sectors.size();) {
            size_t j = i + 1;
            while (j < sectors.size() && sectors[j] == sectors[j - 1] + 1) ++j;
            const size_t from = static_cast<size_t>(sectors[i]) * bps_;
            const size_t size = static_cast<size_t>(sectors[j - 1] - sectors[i] + 1) * bps_;
            std::vector<uint8_t> window(fat_.begin() + static_cast<long>(from),
                                        fat_.begin() + static_cast<long>(from + size));
            // Entries of the later steps keep, for now, what the disk holds.
            const uint32_t first =
                static_cast<uint32_t>(from * 8 / static_cast<size_t>(bits_)) - (from ? 1 : 0);
            for (auto it = fat_before_.lower_bound(first);
                 it != fat_before_.end() && entry_bits(bits_, it->first, 0).offset < from + size;
                 ++it)
                if (flush_step(it->second, fat_get(it->first)) > step)
                    put_bits(window.data(), from, size, entry_bits(bits_, it->first, it->second));
            for (uint32_t k = 0; k < fats_; ++k) {
                uint64_t at =
                    base_ + (reserved_ + static_cast<uint64_t>(k) * fat_sectors_) * bps_ + from;
                // Marks of clusters newly taken lead nowhere yet: nothing waits for them.
                if (int rc = pwrite_all(at, window.data(), size, step == 0)) return rc;
                if (step < 2) led_at = syncs_;
            }
            i = j;
        }
    }
    fat_before_.clear();
    if (bits_ == 32 && fsinfo_sector_ >= 1 && fsinfo_sector_ < reserved_) {
        // The sector is read once under the lock: nobody else writes it meanwhile.
        uint64_t at = base_ + static_cast<uint64_t>(fsinfo_sector_) * bps_;
        if (fsinfo_.empty()) {
            fsinfo_.assign(512, 0);
            if (pread_all(at, fsinfo_.data(), 512) != 0) fsinfo_.assign(512, 0);
        }
        uint8_t* info = fsinfo_.data();
        if (le32(info) == 0x41615252 && le32(info + 484) == 0x61417272) {
            put_le32(info + 488, free_);
            put_le32(info + 492, next_free_);
            // A hint, which checkers count again: nothing depends on it.
            if (int rc = pwrite_all(at, info, 512, true)) return rc;
        }
    }
    // What leads to the marks and links waits for them, unless a flush has come after them.
    if (led_through && led_at == syncs_) barrier();
    return 0;
}

uint64_t FatVolume::cluster_offset(uint32_t c) const {
    return data_offset_ + static_cast<uint64_t>(c - 2) * cluster_bytes_;
}

int FatVolume::dir_extents(uint32_t dir, std::vector<std::pair<uint64_t, uint32_t>>* out) {
    out->clear();
    if (dir == 0 && bits_ != 32) {
        out->push_back({root_offset_, root_entries_ * static_cast<uint32_t>(kEntry)});
        return 0;
    }
    std::vector<uint32_t> chain;
    if (int rc = chain_of(dir == 0 ? root_cluster_ : dir, &chain)) return rc;
    if (static_cast<uint64_t>(chain.size()) * cluster_bytes_ / kEntry > kMaxDirEntries)
        return DOS_EGENERAL;
    for (uint32_t c : chain) out->push_back({cluster_offset(c), cluster_bytes_});
    return 0;
}

template <class Visit>
int FatVolume::walk(uint32_t dir, Visit&& visit) {
    std::vector<std::pair<uint64_t, uint32_t>> extents;
    if (int rc = dir_extents(dir, &extents)) return rc;
    std::vector<uint64_t> pending;
    uint8_t pending_sum = 0;
    for (const auto& [at, bytes] : extents) {
        const std::vector<uint8_t>* cached = nullptr;
        if (int rc = dir_bytes(at, bytes, &cached)) return rc;
        for (uint32_t i = 0; i + kEntry <= bytes; i += kEntry) {
            const uint8_t* e = &(*cached)[i];
            if (e[0] == 0) return 0;
            if (e[0] == kDeleted) {
                pending.clear();
                continue;
            }
            if ((e[11] & 0x3F) == kLongName) {
                if ((e[0] & 0x40) || pending.empty() || e[13] != pending_sum) pending.clear();
                pending_sum = e[13];
                pending.push_back(at + i);
                continue;
            }
            bool own = !pending.empty() && pending_sum == long_name_checksum(e);
            if (!own) pending.clear();
            if (!visit(e, at + i, pending)) return 0;
            pending.clear();
        }
    }
    return 0;
}

namespace {

void entry_from(const uint8_t* e, uint64_t at, int bits, FatEntry* f) {
    std::memcpy(f->name, e, 11);
    if (f->name[0] == 0x05) f->name[0] = kDeleted;
    f->attributes = e[11];
    f->time = le16(e + 22);
    f->date = le16(e + 24);
    f->cluster = le16(e + 26) | (bits == 32 ? static_cast<uint32_t>(le16(e + 20)) << 16 : 0);
    f->size = le32(e + 28);
    f->offset = at;
}

}  // namespace

int FatVolume::list(uint32_t dir, std::vector<FatEntry>* out, bool with_label) {
    out->clear();
    return walk(dir, [&](const uint8_t* e, uint64_t at, const std::vector<uint64_t>& long_name) {
        if ((e[11] & DOS_ATTR_VOLUME) && !with_label) return true;
        out->emplace_back();
        entry_from(e, at, bits_, &out->back());
        out->back().long_name = long_name;
        return true;
    });
}

std::string FatVolume::label() {
    std::vector<FatEntry> entries;
    if (list(0, &entries, true) == 0)
        for (const FatEntry& e : entries)
            if ((e.attributes & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) == DOS_ATTR_VOLUME)
                return trimmed(e.name, 11);
    return boot_label_;
}

bool FatVolume::stored_name(const std::string& name, uint8_t out[11]) {
    std::string s = dos_short_form(name);
    if (s.empty()) return false;
    int page = dos_code_page();
    bool dbcs = code_page_double_byte(page);
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (dbcs && i + 1 < s.size() && code_page_is_lead(page, c)) {
            ++i;  // a trail byte is part of its character, whatever its value
            continue;
        }
        if (c == ' ' || c == '+' || c == ',' || c == ';' || c == '=' || c == '[' || c == ']' ||
            c == '*' || c == '?' || c == '\\' || c == '/')
            return false;
    }
    std::memset(out, ' ', 11);
    size_t dot = s.find('.');
    std::string base = s.substr(0, dot), ext = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos)
        return false;
    std::memcpy(out, base.data(), base.size());
    std::memcpy(out + 8, ext.data(), ext.size());
    return true;
}

std::string FatVolume::shown_name(const uint8_t name[11]) {
    std::string base = trimmed(name, 8), ext = trimmed(name + 8, 3);
    return ext.empty() ? base : base + "." + ext;
}

int FatVolume::locate(const std::vector<std::string>& parts, FatLocation* out) {
    *out = FatLocation{};
    if (parts.empty()) {
        out->is_root = out->exists = true;
        return 0;
    }
    uint32_t dir = 0;
    FatEntry found;
    for (size_t i = 0; i < parts.size(); ++i) {
        bool last = i + 1 == parts.size();
        uint8_t name[11];
        if (!stored_name(parts[i], name)) return DOS_ENOPATH;
        uint8_t match[11];
        std::memcpy(match, name, 11);
        if (match[0] == kDeleted) match[0] = 0x05;
        bool seen = false;
        // The last entry of a name wins, as a listing would give it.
        int rc =
            walk(dir, [&](const uint8_t* e, uint64_t at, const std::vector<uint64_t>& long_name) {
                if ((e[11] & DOS_ATTR_VOLUME) || std::memcmp(e, match, 11) != 0) return true;
                entry_from(e, at, bits_, &found);
                found.long_name = long_name;
                seen = true;
                return true;
            });
        if (rc) return rc;
        if (last) {
            out->parent = dir;
            std::memcpy(out->name, name, 11);
            if (seen) {
                out->exists = true;
                out->entry = std::move(found);
            }
            return 0;
        }
        if (!seen || !(found.attributes & DOS_ATTR_DIRECTORY) || found.cluster == 0)
            return DOS_ENOPATH;
        dir = found.cluster;
    }
    return 0;
}

std::shared_ptr<FatNode> FatVolume::node(const FatEntry& entry, int* rc) {
    *rc = 0;
    auto it = nodes_.find(entry.offset);
    if (it != nodes_.end())
        if (auto n = it->second.lock()) return n;
    auto n = std::make_shared<FatNode>();
    n->entry_offset = entry.offset;
    n->attributes = entry.attributes;
    n->date = entry.date;
    n->time = entry.time;
    n->size = entry.size;
    if ((*rc = chain_of(entry.cluster, &n->chain))) return nullptr;
    // A size the chain cannot hold would read bytes that are not the file's.
    if (static_cast<uint64_t>(n->chain.size()) * cluster_bytes_ < entry.size) {
        *rc = DOS_EGENERAL;
        return nullptr;
    }
    nodes_[entry.offset] = n;
    return n;
}

int FatVolume::read(FatNode& n, uint32_t offset, void* buffer, size_t count, size_t* done) {
    *done = 0;
    if (offset >= n.size) return 0;
    count = std::min<uint64_t>(count, n.size - offset);
    char* dst = static_cast<char*>(buffer);
    while (*done < count) {
        uint64_t pos = static_cast<uint64_t>(offset) + *done;
        size_t ci = static_cast<size_t>(pos / cluster_bytes_);
        uint64_t within = pos % cluster_bytes_;
        // Clusters that follow each other on the disk are read in one go.
        size_t last = ci;
        uint64_t run = cluster_bytes_ - within;
        while (run < count - *done && last + 1 < n.chain.size() &&
               n.chain[last + 1] == n.chain[last] + 1) {
            ++last;
            run += cluster_bytes_;
        }
        size_t take = static_cast<size_t>(std::min<uint64_t>(run, count - *done));
        if (int rc = pread_all(cluster_offset(n.chain[ci]) + within, dst + *done, take)) return rc;
        *done += take;
    }
    return 0;
}

int FatVolume::write(FatNode& n, uint32_t offset, const void* buffer, size_t count, size_t* done) {
    *done = 0;
    if (int rc = prepare_write()) return rc;
    uint64_t end = std::min<uint64_t>(static_cast<uint64_t>(offset) + count, kMaxFileSize);
    if (end <= offset && count > 0) return 0;
    uint64_t needed = (end + cluster_bytes_ - 1) / cluster_bytes_;
    if (needed > n.chain.size()) {
        uint32_t want = static_cast<uint32_t>(needed - n.chain.size());
        uint32_t take = std::min(want, free_);
        if (take) {
            uint32_t after = n.chain.empty() ? 0 : n.chain.back();
            if (int rc = allocate(take, after, &n.chain)) return rc;
            n.dirty = true;
        }
    }
    // A full disk takes what fits: DOS reports a short count.
    const uint64_t capacity = static_cast<uint64_t>(n.chain.size()) * cluster_bytes_;
    end = std::min(end, capacity);
    auto put = [&](uint64_t pos, const char* src, uint64_t len) -> int {
        while (len > 0) {
            size_t ci = static_cast<size_t>(pos / cluster_bytes_);
            uint64_t within = pos % cluster_bytes_;
            size_t last = ci;
            uint64_t run = cluster_bytes_ - within;
            while (run < len && last + 1 < n.chain.size() &&
                   n.chain[last + 1] == n.chain[last] + 1) {
                ++last;
                run += cluster_bytes_;
            }
            size_t take = static_cast<size_t>(std::min<uint64_t>(run, len));
            int rc;
            if (src) {
                rc = pwrite_all(cluster_offset(n.chain[ci]) + within, src, take);
                src += take;
            } else {
                std::vector<char> zeros(take, 0);
                rc = pwrite_all(cluster_offset(n.chain[ci]) + within, zeros.data(), take);
            }
            if (rc) return rc;
            pos += take;
            len -= take;
        }
        return 0;
    };
    // A write past the end fills the gap with zero bytes.
    if (offset > n.size) {
        uint64_t gap_end = std::min<uint64_t>(offset, capacity);
        if (int rc = put(n.size, nullptr, gap_end - n.size)) return rc;
        if (gap_end > n.size) {
            n.size = static_cast<uint32_t>(gap_end);
            n.dirty = true;
        }
    }
    if (end > offset) {
        if (int rc = put(offset, static_cast<const char*>(buffer), end - offset)) return rc;
        *done = static_cast<size_t>(end - offset);
        if (end > n.size) n.size = static_cast<uint32_t>(end);
        n.dirty = true;
    }
    return 0;
}

std::shared_ptr<FatNode> FatVolume::open_node(uint64_t entry_offset) {
    auto it = nodes_.find(entry_offset);
    return it != nodes_.end() ? it->second.lock() : nullptr;
}

int FatVolume::node_write_entry(FatNode& n) {
    // A deleted file's old slot may hold another file's entry by now.
    if (n.deleted) return 0;
    uint8_t e[kEntry];
    if (int rc = read_entry(n.entry_offset, e)) return rc;
    uint32_t first = n.chain.empty() ? 0 : n.chain[0];
    e[11] = n.attributes;
    put_le16(e + 22, n.time);
    put_le16(e + 24, n.date);
    if (n.fresh) {
        // A new file is created as it is first made whole: a copy that keeps its source's date
        // is created then too, so the same files make the same entries.
        put_le16(e + 14, n.time);
        put_le16(e + 16, n.date);
        put_le16(e + 18, n.date);
    }
    put_le16(e + 26, first & 0xFFFF);
    put_le16(e + 20, bits_ == 32 ? first >> 16 : 0);
    put_le32(e + 28, n.size);
    if (int rc = pwrite_all(n.entry_offset, e, kEntry)) return rc;
    n.fresh = false;
    barrier();
    return 0;
}

int FatVolume::commit(FatNode& n) {
    if (!n.dirty) return 0;
    if (int rc = prepare_write()) return rc;
    // The data is on the disk before the FAT chains it, and the chain before the entry names it.
    barrier();
    if (int rc = flush_fat()) return rc;
    if (int rc = node_write_entry(n)) return rc;
    n.dirty = false;
    return 0;
}

int FatVolume::release(FatNode& n) {
    if (!n.deleted || n.chain.empty()) return 0;
    if (int rc = prepare_write()) return rc;
    int rc = free_chain(n.chain[0]);
    n.chain.clear();
    n.size = 0;
    int flushed = flush_fat();
    return rc ? rc : flushed;
}

int FatVolume::truncate(FatNode& n, uint32_t size) {
    if (int rc = prepare_write()) return rc;
    if (size > n.size) {
        // A cut beyond the end grows the file with zero bytes, as a host file grows.
        size_t done = 0;
        return write(n, size, nullptr, 0, &done);
    }
    if (int rc = commit(n)) return rc;
    size_t keep =
        static_cast<size_t>((static_cast<uint64_t>(size) + cluster_bytes_ - 1) / cluster_bytes_);
    std::vector<uint32_t> gone(n.chain.begin() + std::min(keep, n.chain.size()), n.chain.end());
    n.chain.resize(std::min(keep, n.chain.size()));
    n.size = size;
    // The entry stops naming the clusters before they are freed.
    if (int rc = node_write_entry(n)) return rc;
    if (!n.chain.empty() && !gone.empty()) fat_set(n.chain.back(), end_mark());
    for (uint32_t c : gone) {
        fat_set(c, 0);
        ++free_;
    }
    return flush_fat();
}

int FatVolume::free_slot(uint32_t dir, uint64_t* offset) {
    std::vector<std::pair<uint64_t, uint32_t>> extents;
    if (int rc = dir_extents(dir, &extents)) return rc;
    for (const auto& [at, bytes] : extents) {
        const std::vector<uint8_t>* cached = nullptr;
        if (int rc = dir_bytes(at, bytes, &cached)) return rc;
        const std::vector<uint8_t>& buf = *cached;
        for (uint32_t i = 0; i + kEntry <= bytes; i += kEntry)
            if (buf[i] == 0 || buf[i] == kDeleted) {
                *offset = at + i;
                return 0;
            }
    }
    // The fixed root of FAT12 and FAT16 cannot grow; other folders take a cleared cluster.
    if (dir == 0 && bits_ != 32) return DOS_EACCES;
    uint64_t entries = static_cast<uint64_t>(extents.size() + 1) * cluster_bytes_ / kEntry;
    if (entries > kMaxDirEntries) return DOS_EACCES;
    std::vector<uint32_t> chain;
    if (int rc = chain_of(dir == 0 ? root_cluster_ : dir, &chain)) return rc;
    std::vector<uint32_t> added;
    if (int rc = allocate(1, 0, &added)) return rc;
    std::vector<uint8_t> zeros(cluster_bytes_, 0);
    if (int rc = pwrite_all(cluster_offset(added[0]), zeros.data(), zeros.size())) return rc;
    barrier();
    fat_set(chain.back(), added[0]);
    if (int rc = flush_fat()) return rc;
    *offset = cluster_offset(added[0]);
    return 0;
}

int FatVolume::write_entry(const FatEntry& f) {
    uint8_t e[kEntry] = {};
    std::memcpy(e, f.name, 11);
    if (e[0] == kDeleted) e[0] = 0x05;
    e[11] = f.attributes;
    put_le16(e + 22, f.time);
    put_le16(e + 24, f.date);
    put_le16(e + 14, f.time);  // created
    put_le16(e + 16, f.date);
    put_le16(e + 18, f.date);  // last access
    put_le16(e + 26, f.cluster & 0xFFFF);
    put_le16(e + 20, bits_ == 32 ? f.cluster >> 16 : 0);
    put_le32(e + 28, f.size);
    if (int rc = pwrite_all(f.offset, e, kEntry)) return rc;
    barrier();
    return 0;
}

int FatVolume::mark_deleted(const FatEntry& f) {
    const uint8_t mark = kDeleted;
    for (uint64_t at : f.long_name)
        if (int rc = pwrite_all(at, &mark, 1)) return rc;
    if (int rc = pwrite_all(f.offset, &mark, 1)) return rc;
    barrier();
    return 0;
}

int FatVolume::create(uint32_t dir, const uint8_t name[11], uint8_t attributes, uint16_t date,
                      uint16_t time, FatEntry* out) {
    if (int rc = prepare_write()) return rc;
    FatEntry f;
    std::memcpy(f.name, name, 11);
    f.attributes = attributes;
    f.date = date;
    f.time = time;
    if (int rc = free_slot(dir, &f.offset)) return rc;
    if (int rc = write_entry(f)) return rc;
    *out = f;
    return 0;
}

int FatVolume::make_dir(uint32_t dir, const uint8_t name[11], uint16_t date, uint16_t time) {
    if (int rc = prepare_write()) return rc;
    FatEntry f;
    std::memcpy(f.name, name, 11);
    f.attributes = DOS_ATTR_DIRECTORY;
    f.date = date;
    f.time = time;
    if (int rc = free_slot(dir, &f.offset)) return rc;
    std::vector<uint32_t> got;
    if (int rc = allocate(1, 0, &got)) return rc;
    f.cluster = got[0];
    std::vector<uint8_t> block(cluster_bytes_, 0);
    const uint32_t parent = dir == 0 || (bits_ == 32 && dir == root_cluster_) ? 0 : dir;
    const std::pair<const char*, uint32_t> dots[] = {{".          ", f.cluster},
                                                     {"..         ", parent}};
    for (int i = 0; i < 2; ++i) {
        uint8_t* e = &block[i * kEntry];
        std::memcpy(e, dots[i].first, 11);
        e[11] = DOS_ATTR_DIRECTORY;
        put_le16(e + 22, time);
        put_le16(e + 24, date);
        put_le16(e + 14, time);
        put_le16(e + 16, date);
        put_le16(e + 18, date);
        put_le16(e + 26, dots[i].second & 0xFFFF);
        put_le16(e + 20, bits_ == 32 ? dots[i].second >> 16 : 0);
    }
    int rc = pwrite_all(cluster_offset(f.cluster), block.data(), block.size());
    if (rc == 0) barrier();
    if (rc == 0) rc = flush_fat();
    if (rc == 0) rc = write_entry(f);
    return rc;
}

int FatVolume::remove(const FatEntry& entry) {
    if (int rc = prepare_write()) return rc;
    std::shared_ptr<FatNode> open = open_node(entry.offset);
    nodes_.erase(entry.offset);
    // The entry goes first: a kill before the FAT is written leaves lost clusters, never a
    // file whose clusters are free.
    if (int rc = mark_deleted(entry)) return rc;
    // A file still open keeps its clusters, as a host file does, until its last handle goes.
    if (open) {
        open->deleted = true;
        return 0;
    }
    int rc = free_chain(entry.cluster);
    int flushed = flush_fat();
    return rc ? rc : flushed;
}

int FatVolume::rename(const FatEntry& entry, uint32_t from_dir, uint32_t to_dir,
                      const uint8_t name[11]) {
    if (int rc = prepare_write()) return rc;
    FatEntry moved = entry;
    std::memcpy(moved.name, name, 11);
    moved.long_name.clear();
    if (from_dir == to_dir) {
        // The long name would no longer belong to the entry: it goes before the new name comes.
        const uint8_t mark = kDeleted;
        for (uint64_t at : entry.long_name)
            if (int rc = pwrite_all(at, &mark, 1)) return rc;
        uint8_t stored[11];
        std::memcpy(stored, name, 11);
        if (stored[0] == kDeleted) stored[0] = 0x05;
        if (int rc = pwrite_all(entry.offset, stored, 11)) return rc;
        barrier();
        return 0;
    }
    uint64_t slot = 0;
    if (int rc = free_slot(to_dir, &slot)) return rc;
    // A file open while it moves follows its entry to the new slot.
    std::shared_ptr<FatNode> open = open_node(entry.offset);
    nodes_.erase(entry.offset);
    if (open) {
        open->entry_offset = slot;
        nodes_[slot] = open;
    }
    // Old entry out, then the new one in: a kill between leaves lost clusters, never two
    // entries on one chain.
    if (int rc = mark_deleted(entry)) return rc;
    uint8_t e[kEntry];
    if (int rc = read_entry(entry.offset, e)) return rc;
    std::memcpy(e, name, 11);
    if (e[0] == kDeleted) e[0] = 0x05;
    if (int rc = pwrite_all(slot, e, kEntry)) return rc;
    barrier();
    if ((entry.attributes & DOS_ATTR_DIRECTORY) && entry.cluster) {
        std::vector<FatEntry> inside;
        if (list(entry.cluster, &inside) == 0)
            for (const FatEntry& d : inside)
                if (std::memcmp(d.name, "..         ", 11) == 0) {
                    uint32_t parent =
                        to_dir == 0 || (bits_ == 32 && to_dir == root_cluster_) ? 0 : to_dir;
                    uint8_t lo[2], hi[2];
                    put_le16(lo, parent & 0xFFFF);
                    put_le16(hi, bits_ == 32 ? parent >> 16 : 0);
                    if (int rc = pwrite_all(d.offset + 26, lo, 2)) return rc;
                    if (int rc = pwrite_all(d.offset + 20, hi, 2)) return rc;
                    barrier();
                    return 0;
                }
    }
    return 0;
}

int FatVolume::set_attributes(const FatEntry& entry, uint8_t attributes) {
    if (int rc = prepare_write()) return rc;
    auto it = nodes_.find(entry.offset);
    std::shared_ptr<FatNode> open_node = it != nodes_.end() ? it->second.lock() : nullptr;
    if (open_node) open_node->attributes = attributes;
    // What the entry already says needs no write (a copy sets what its create already gave).
    if (!open_node && entry.attributes == attributes) return 0;
    if (int rc = pwrite_all(entry.offset + 11, &attributes, 1)) return rc;
    barrier();
    return 0;
}

int FatVolume::set_dir_time(const FatEntry& entry, uint16_t date, uint16_t time) {
    if (int rc = prepare_write()) return rc;
    auto stamp = [&](uint64_t at) -> int {
        uint8_t e[kEntry];
        if (int rc = read_entry(at, e)) return rc;
        put_le16(e + 14, time);
        put_le16(e + 16, date);
        put_le16(e + 18, date);
        put_le16(e + 22, time);
        put_le16(e + 24, date);
        return pwrite_all(at, e, kEntry);
    };
    if (int rc = stamp(entry.offset)) return rc;
    std::vector<FatEntry> inside;
    if (entry.cluster && list(entry.cluster, &inside) == 0)
        for (const FatEntry& d : inside)
            if (std::memcmp(d.name, ".          ", 11) == 0 ||
                std::memcmp(d.name, "..         ", 11) == 0)
                if (int rc = stamp(d.offset)) return rc;
    barrier();
    return 0;
}

int FatVolume::empty_file(FatEntry* entry, uint8_t attributes, uint16_t date, uint16_t time) {
    if (int rc = prepare_write()) return rc;
    // Every handle of the file sees it cut, as handles of a host file do; clusters it took
    // since its entry was written go too.
    std::shared_ptr<FatNode> open = open_node(entry->offset);
    uint32_t old = open && !open->chain.empty() ? open->chain[0] : entry->cluster;
    if (open) {
        open->chain.clear();
        open->size = 0;
        open->attributes = attributes;
        open->date = date;
        open->time = time;
        open->dirty = false;
    }
    entry->cluster = 0;
    entry->size = 0;
    entry->attributes = attributes;
    entry->date = date;
    entry->time = time;
    uint8_t e[kEntry];
    if (int rc = read_entry(entry->offset, e)) return rc;
    e[11] = attributes;
    put_le16(e + 22, time);
    put_le16(e + 24, date);
    put_le16(e + 26, 0);
    put_le16(e + 20, 0);
    put_le32(e + 28, 0);
    if (int rc = pwrite_all(entry->offset, e, kEntry)) return rc;
    barrier();
    int rc = free_chain(old);
    int flushed = flush_fat();
    return rc ? rc : flushed;
}

int FatVolume::write_whole(uint32_t dir, const uint8_t name[11], const FatEntry* old,
                           uint8_t attributes, uint16_t date, uint16_t time,
                           const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                           bool* full) {
    *full = false;
    if (int rc = prepare_write()) return rc;
    // The entry's place: the old one's own, else a free one (a folder that must grow for it
    // takes its new cluster now, before anything of the file).
    uint64_t slot = 0;
    if (old)
        slot = old->offset;
    else if (int rc = free_slot(dir, &slot))
        return rc;
    FatNode n;
    // Clusters taken and not yet chained on the disk go back, as if never taken.
    auto give_back = [&](int rc) {
        for (uint32_t c : n.chain) {
            fat_set(c, 0);
            ++free_;
        }
        return rc;
    };
    std::vector<char> buffer(std::max<size_t>(cluster_bytes_, 64 * 1024) / cluster_bytes_ *
                             cluster_bytes_);
    uint64_t size = 0;
    for (;;) {
        size_t got = 0;
        if (int rc = read(buffer.data(), buffer.size(), &got)) return give_back(rc);
        if (got == 0) break;
        if (size + got > kMaxFileSize) {
            *full = true;
            return give_back(DOS_EACCES);
        }
        size_t done = 0;
        if (int rc = write(n, static_cast<uint32_t>(size), buffer.data(), got, &done))
            return give_back(rc);
        size += done;
        if (done < got) {
            *full = true;
            return give_back(DOS_EACCES);
        }
    }
    // The bytes, then their chain (clusters no file holds until the entry names them).
    barrier();
    if (int rc = flush_fat()) return rc;
    uint8_t e[kEntry] = {};
    if (old) {
        if (int rc = read_entry(slot, e)) return rc;
    } else {
        std::memcpy(e, name, 11);
        if (e[0] == kDeleted) e[0] = 0x05;
    }
    const uint32_t first = n.chain.empty() ? 0 : n.chain[0];
    e[11] = attributes;
    e[13] = 0;
    put_le16(e + 14, time);  // created, as a copy that keeps its source's date is
    put_le16(e + 16, date);
    put_le16(e + 18, date);  // last access
    put_le16(e + 20, bits_ == 32 ? first >> 16 : 0);
    put_le16(e + 22, time);
    put_le16(e + 24, date);
    put_le16(e + 26, first & 0xFFFF);
    put_le32(e + 28, static_cast<uint32_t>(size));
    // One write of the folder: the name leads to the new chain instead of the old one.
    if (int rc = pwrite_all(slot, e, kEntry)) return rc;
    barrier();
    if (!old || old->cluster == 0) return 0;
    int rc = free_chain(old->cluster);
    int flushed = flush_fat();
    return rc ? rc : flushed;
}

int FatVolume::dir_is_empty(uint32_t dir, bool* empty) {
    std::vector<FatEntry> entries;
    if (int rc = list(dir, &entries, true)) return rc;
    *empty = true;
    for (const FatEntry& e : entries)
        if (e.name[0] != '.') *empty = false;
    return 0;
}
