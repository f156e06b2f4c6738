// Files on floppy disks, counted as FAT12 lays them out, and the placement of a kit's entries.

#include "kit_placement.h"

#include <algorithm>

#include "platform/base/ascii.h"
#include "platform/image/disk_image.h"

namespace {

constexpr uint64_t k_entry_bytes = 32;  // one directory entry

std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('\\');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

}  // namespace

DiskRoom::DiskRoom(int kib) : kib_(kib) {
    folders_[""] = 0;
}

uint64_t DiskRoom::capacity() const {
    return disk_image_capacity(kib_);
}

int DiskRoom::root_entries() const {
    return folders_.at("");
}

void DiskRoom::with(const std::string& path, uint64_t bytes, uint64_t* used, int* root) const {
    *used = used_;
    *root = folders_.at("");
    if (files_.count(path)) return;
    *used += disk_image_file_bytes(kib_, bytes);
    // The folders the file touches: their entry counts now (-1: made for it) and with it.
    std::map<std::string, std::pair<int, int>> touched;
    auto count_of = [&](const std::string& folder) -> std::pair<int, int>& {
        auto it = touched.find(folder);
        if (it != touched.end()) return it->second;
        auto known = folders_.find(folder);
        int n = known == folders_.end() ? -1 : known->second;
        return touched[folder] = {n, std::max(n, 0)};
    };
    std::string folder = parent_of(path);
    count_of(folder).second += 1;
    while (!folder.empty() && count_of(folder).first < 0) {
        std::string up = parent_of(folder);
        count_of(up).second += 1;
        folder = up;
    }
    for (const auto& [name, counts] : touched) {
        if (name.empty()) {
            *root += counts.second - std::max(counts.first, 0);
            continue;
        }
        if (counts.first >= 0)
            *used -= disk_image_file_bytes(
                kib_, (2 + static_cast<uint64_t>(counts.first)) * k_entry_bytes);
        *used +=
            disk_image_file_bytes(kib_, (2 + static_cast<uint64_t>(counts.second)) * k_entry_bytes);
    }
}

bool DiskRoom::fits(const std::string& path, uint64_t bytes) const {
    uint64_t used = 0;
    int root = 0;
    with(path, bytes, &used, &root);
    return used <= capacity() && root <= disk_image_root_entries(kib_);
}

bool DiskRoom::add(const std::string& path, uint64_t bytes) {
    if (files_.count(path)) return true;
    if (!fits(path, bytes)) return false;
    uint64_t used = 0;
    int root = 0;
    with(path, bytes, &used, &root);
    used_ = used;
    files_[path] = bytes;
    std::string folder = parent_of(path);
    bool made = !folders_.count(folder);
    ++folders_[folder];
    while (made && !folder.empty()) {
        std::string up = parent_of(folder);
        made = !folders_.count(up);
        ++folders_[up];
        folder = up;
    }
    return true;
}

std::string disk_marker(int n) {
    return n == 1 ? "DISK1" : "Disk" + std::to_string(n);
}

namespace {

// Disk n (from 1), made with its marker when it is new.
DiskRoom& disk(std::vector<DiskRoom>* disks, int n, int kib) {
    while (static_cast<int>(disks->size()) < n) {
        disks->emplace_back(kib);
        disks->back().add(ascii_upper(disk_marker(static_cast<int>(disks->size()))), 0);
    }
    return (*disks)[static_cast<size_t>(n - 1)];
}

std::string too_large(const PlacedEntry& e, const DiskRoom& empty) {
    return e.path + " takes " + std::to_string(e.bytes) + " bytes and does not fit on a " +
           std::to_string(empty.kib()) + " KiB disk (it holds " + std::to_string(empty.capacity()) +
           " bytes of files)";
}

}  // namespace

bool place_entries(const DiskRoom& first, std::vector<PlacedEntry>* entries,
                   std::vector<DiskRoom>* disks, PlacementFailure* failure) {
    const int kib = first.kib();
    disks->clear();
    disks->push_back(first);
    disk(disks, 1, kib).add("DISK1", 0);
    DiskRoom empty(kib);
    empty.add("DISK2", 0);
    for (size_t i = 0; i < entries->size(); ++i) {
        PlacedEntry& e = (*entries)[i];
        if (!e.pinned) continue;
        if (!empty.fits(e.path, e.bytes)) {
            *failure = {i, too_large(e, empty)};
            return false;
        }
        DiskRoom& on = disk(disks, e.pinned, kib);
        if (!on.add(e.path, e.bytes)) {
            *failure = {i, e.path + " takes " + std::to_string(e.bytes) + " bytes and disk " +
                               std::to_string(e.pinned) + " has " +
                               std::to_string(on.capacity() - std::min(on.capacity(), on.used())) +
                               " bytes left of " + std::to_string(on.capacity()) + " (" +
                               std::to_string(kib) + " KiB)"};
            return false;
        }
        e.disk = e.pinned;
    }
    // The installation is at disk `at`: what it copies next goes there or later. A pinned entry
    // only takes its room: following it would leave the disks before it empty.
    int at = 1;
    for (size_t i = 0; i < entries->size(); ++i) {
        PlacedEntry& e = (*entries)[i];
        if (e.pinned) continue;
        if (!empty.fits(e.path, e.bytes)) {
            *failure = {i, too_large(e, empty)};
            return false;
        }
        // A file that another entry already put on the disk at hand stays there once; one on an
        // earlier disk is put again, since going back would ask for that disk a second time.
        while (!disk(disks, at, kib).add(e.path, e.bytes)) ++at;
        e.disk = at;
    }
    return true;
}
