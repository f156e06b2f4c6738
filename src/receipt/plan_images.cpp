// A plan's private copies of disk images: made before an image's first change, and compared
// with the images by their volumes at the end.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos_names.h"
#include "platform/dos/internal/machine_state.h"
#include "platform/image/internal/fat_image.h"
#include "receipt/internal/receipt_state.h"
#include "receipt/plan.h"

namespace {

// The folder flag is bit 0x10 of the entry's attributes, tested once in list_volume so that the
// comparison need not decode it again.
struct VolumeEntry {
    FatEntry entry;
    bool folder = false;
};

// Entries are keyed by their shown name, so the two volumes pair up by name wherever an entry
// stands in its folder, and the map's order gives the sorted order of the report. A folder that
// cannot be listed comes back empty.
std::map<std::string, VolumeEntry> list_volume(FatVolume& v, uint32_t dir) {
    std::map<std::string, VolumeEntry> out;
    std::vector<FatEntry> entries;
    if (v.list(dir, &entries) != 0) return out;
    for (const FatEntry& e : entries) {
        std::string name = FatVolume::shown_name(e.name);
        // Every subfolder's ".." leads back to its parent, so compare_volumes would never come to
        // an end if these two were kept.
        if (name == "." || name == "..") continue;
        out[name] = {e, (e.attributes & 0x10) != 0};
    }
    return out;
}

// Gives an empty string for a file over the limit, one whose node cannot be had or one whose read
// fails; a short read gives just the bytes that came.
std::string volume_bytes(FatVolume& v, const FatEntry& e, uint64_t limit) {
    std::string bytes;
    if (e.size > limit) return bytes;
    int rc = 0;
    auto node = v.node(e, &rc);
    if (!node) return bytes;
    bytes.resize(e.size);
    size_t done = 0;
    if (v.read(*node, 0, bytes.data(), bytes.size(), &done) != 0) done = 0;
    bytes.resize(done);
    return bytes;
}

// Compares in pieces of 64 KiB, so no file is held whole in memory: 150000 bytes take reads of
// 65536, 65536 and 18928. A failed or short read on either side counts as a difference, so a file
// that cannot be read is reported rather than passed over.
bool same_volume_bytes(FatVolume& a, const FatEntry& ea, FatVolume& b, const FatEntry& eb) {
    if (ea.size != eb.size) return false;
    int rc = 0;
    auto na = a.node(ea, &rc), nb = b.node(eb, &rc);
    if (!na || !nb) return false;
    std::vector<char> ba(1 << 16), bb(1 << 16);
    for (uint32_t at = 0; at < ea.size;) {
        size_t n = std::min<size_t>(ba.size(), ea.size - at), ga = 0, gb = 0;
        if (a.read(*na, at, ba.data(), n, &ga) != 0 || b.read(*nb, at, bb.data(), n, &gb) != 0 ||
            ga != n || gb != n || std::memcmp(ba.data(), bb.data(), n) != 0)
            return false;
        at += static_cast<uint32_t>(n);
    }
    return true;
}

// As compare_trees, for the folders of two volumes (`a` the drive's image, `b` the plan's copy).
void compare_volumes(const std::string& dos, FatVolume& a, uint32_t dir_a, FatVolume& b,
                     uint32_t dir_b, std::vector<PlanChange>* out, bool a_exists = true,
                     bool b_exists = true) {
    std::map<std::string, VolumeEntry> la, lb;
    // Folder number 0 is the volume's root, so a missing side cannot be told by its number;
    // without the flags the root would be listed in its place.
    if (a_exists) la = list_volume(a, dir_a);
    if (b_exists) lb = list_volume(b, dir_b);
    std::set<std::string> keys;
    for (auto& [k, v] : la) keys.insert(k);
    for (auto& [k, v] : lb) keys.insert(k);
    for (const std::string& key : keys) {
        // A drive's root already ends in a backslash: "A:\" and "NET" give "A:\NET", and one level
        // down "NET.CFG" gives "A:\NET\NET.CFG".
        std::string dpath =
            dos_last_backslash(dos) + 1 == dos.size() ? dos + key : dos + "\\" + key;
        const VolumeEntry* ea = la.count(key) ? &la[key] : nullptr;
        const VolumeEntry* eb = lb.count(key) ? &lb[key] : nullptr;
        PlanChange c{};
        c.dos = dpath;
        if (ea && ea->folder && !(eb && eb->folder)) {
            c.kind = PlanChange::folder_removed;
            out->push_back(c);
            compare_volumes(dpath, a, ea->entry.cluster, b, 0, out, true, false);
            // With the old folder reported, a file that took its name goes on below as
            // file_created.
            ea = nullptr;
        }
        if (eb && eb->folder && !(ea && ea->folder)) {
            // A file whose name a folder took is reported as deleted before the folder is reported
            // as made.
            if (ea) {
                c.kind = PlanChange::file_deleted;
                c.size_before = ea->entry.size;
                out->push_back(c);
            }
            c.kind = PlanChange::folder_made;
            out->push_back(c);
            compare_volumes(dpath, a, 0, b, eb->entry.cluster, out, false, true);
            continue;
        }
        if (ea && eb && ea->folder && eb->folder) {
            // For a folder on both sides only the contents count; a change of its own date or
            // attributes is not reported.
            compare_volumes(dpath, a, ea->entry.cluster, b, eb->entry.cluster, out);
            continue;
        }
        if (!ea && !eb) continue;
        if (eb && eb->folder) continue;
        c.size_before = ea ? ea->entry.size : 0;
        c.size_after = eb ? eb->entry.size : 0;
        c.attr_before = ea ? ea->entry.attributes : 0;
        c.attr_after = eb ? eb->entry.attributes : 0;
        if (!ea) {
            c.kind = PlanChange::file_created;
        } else if (!eb) {
            c.kind = PlanChange::file_deleted;
        } else {
            c.kind = PlanChange::file_changed;
            c.bytes_differ = !same_volume_bytes(a, ea->entry, b, eb->entry);
            c.time_differs = ea->entry.date != eb->entry.date || ea->entry.time != eb->entry.time;
            // An entry rewritten with the same bytes, date, time and attributes is no change.
            if (!c.bytes_differ && !c.time_differs && c.attr_before == c.attr_after) continue;
            if (c.bytes_differ) {
                c.bytes_before = volume_bytes(a, ea->entry, kPlanBytesLimit);
                c.bytes_after = volume_bytes(b, eb->entry, kPlanBytesLimit);
            }
        }
        out->push_back(c);
    }
}

}  // namespace

// The caller gets a new descriptor on each call, or -1. Later calls for the same image open the
// same copy, so they see the changes already made to it.
int plan_image_copy(const std::string& image) {
    auto known = g_receipt.image_copies.find(image);
    if (known != g_receipt.image_copies.end())
        return ::open(known->second.c_str(), O_RDWR | O_CLOEXEC);
    std::string copy =
        g_receipt.plan_root + "/image" + std::to_string(g_receipt.image_copies.size() + 1) + ".img";
    if (!copy_hashing(image, copy, nullptr, false)) {
        std::fprintf(stderr, "kvinstall: the plan cannot copy the disk image %s: %s\n",
                     image.c_str(), std::strerror(errno));
        unlink(copy.c_str());
        return -1;
    }
    // Recorded only once the copy is complete: after a failure the next call tries again, and
    // plan_image_changes never meets a partial copy.
    g_receipt.image_copies[image] = copy;
    return ::open(copy.c_str(), O_RDWR | O_CLOEXEC);
}

void plan_image_changes(std::vector<PlanChange>* out) {
    // Each changed image by its volumes, under the first drive that holds it.
    std::set<std::pair<std::string, int>> compared;
    for (int d = 0; d < 26; ++d)
        for (const Medium& medium : machine_state().drives[d].media) {
            // An image without a copy was never changed. The partition is part of the key, so two
            // partitions of one image are both compared, while the same partition under a second
            // drive is not reported twice.
            auto copy = g_receipt.image_copies.find(medium.image);
            if (copy == g_receipt.image_copies.end() ||
                !compared.insert({medium.image, medium.partition}).second)
                continue;
            std::string error;
            auto before = FatVolume::open(medium.image, medium.partition, false, &error);
            auto after = FatVolume::open(copy->second, medium.partition, false, &error);
            if (before && after)
                compare_volumes(std::string(1, char('A' + d)) + ":\\", *before, 0, *after, 0, out);
        }
}
