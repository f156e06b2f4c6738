// The DOS services on FAT disk images: the open volumes, paths, files, searches and changes.

#include "platform/image/internal/image_drive.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/machine_state.h"
#include "platform/image/internal/fat_image.h"

namespace {

// The state shared by the image calls. It is replaced as a whole by image_close_all, so the plain
// volume pointers in refusal_told never outlast the volumes they name.
struct ImageState {
    // Owns the volumes, keyed by image path and partition number. Two drives on the same partition
    // get the same FatVolume and so see each other's changes.
    std::map<std::pair<std::string, int>, std::unique_ptr<FatVolume>> volumes;
    std::set<const FatVolume*> refusal_told;
    // The number given to each image folder by host_stand_in, counted from 1.
    std::map<std::string, int> folder_keys;
    // Weak, so that being listed here does not keep a closed file alive.
    std::vector<std::weak_ptr<ImageFile>> open_files;
};

ImageState g_images;

// DOS closes the files a program leaves open when it ends: their entries then name what was
// written, and no cluster it took is left without a file.
void close_left_open() {
    for (const std::weak_ptr<ImageFile>& w : g_images.open_files)
        if (std::shared_ptr<ImageFile> f = w.lock()) {
            // Same order as in image_file_close: the entry is written first, then clusters without
            // a file are let go. Errors have nobody left to go to at exit.
            f->volume->commit(*f->node);
            f->volume->release(*f->node);
        }
}

// Opens a volume on first use and then hands out the kept one. A failed open is not remembered, so
// the next call tries again. *rc is written on failure alone; callers set it to 0 first.
FatVolume* volume_of(const Medium& m, int* rc) {
    auto key = std::make_pair(m.image, m.partition);
    auto it = g_images.volumes.find(key);
    if (it != g_images.volumes.end()) return it->second.get();
    std::string error;
    auto v = FatVolume::open(m.image, m.partition, !m.write_protected, &error);
    if (!v) {
        *rc = DOS_EGENERAL;
        return nullptr;
    }
    // The pointer is taken before the move, which leaves v empty. It stays good until
    // image_close_all, as map entries are not removed one by one.
    FatVolume* p = v.get();
    g_images.volumes[key] = std::move(v);
    return p;
}

// A drive without a medium, or one whose medium is not an image, gives DOS_EDRIVE; an image that
// cannot be opened gives the code from volume_of.
FatVolume* drive_volume(int drive, int* rc) {
    *rc = 0;
    const Medium* m = drive_medium(drive);
    if (!m || m->image.empty()) {
        *rc = DOS_EDRIVE;
        return nullptr;
    }
    return volume_of(*m, rc);
}

// Takes the image for a change; a refusal is told once, on standard error, for the user.
int begin_change(FatVolume* v) {
    // The changing calls come through here before they touch the volume. insert().second is true
    // just the first time a volume is added, which keeps the message from being repeated at each
    // attempt.
    int rc = v->prepare_write();
    if (rc && !v->refusal().empty() && g_images.refusal_told.insert(v).second)
        std::fprintf(stderr, "%s\n", v->refusal().c_str());
    return rc;
}

}  // namespace

// Goes as far as taking the image for writing, since that is the way to learn whether it can be
// changed. *why is filled only on refusal; drive 2 is named as C there.
int image_drive_writable(int drive, std::string* why) {
    int rc = 0;
    FatVolume* v = drive_volume(drive, &rc);
    if (!v) {
        *why = "the disk image of drive " + std::string(1, static_cast<char>('A' + drive)) +
               ": cannot be read";
        return DOS_EACCES;
    }
    if (begin_change(v) == 0) return 0;
    if (!v->refusal().empty()) {
        *why = v->refusal();
        return DOS_EACCES;
    }
    *why = "the disk image of drive " + std::string(1, static_cast<char>('A' + drive)) +
           ": is read-only";
    // begin_change prints nothing when the volume gives no reason, so this general text is printed
    // here, through the same set to keep it to one time.
    if (g_images.refusal_told.insert(v).second) std::fprintf(stderr, "%s\n", why->c_str());
    return DOS_EACCES;
}

namespace {

void now(uint16_t* date, uint16_t* time) {
    DosDateTime t = dos_get_date_time();
    // A FAT date holds the year as seven bits counted from 1980, so 1980 + 127 = 2107 is the last
    // that fits. A clock at 2110 is stored as 2107, with month and day kept.
    int year = std::clamp(t.year, 1980, 2107);
    *date = dos_pack_date(year, t.month, t.day);
    *time = dos_pack_time(t.hour, t.minute, t.second);
}

// A path looked up on its volume. The volume is borrowed from g_images, not owned.
struct Located {
    FatVolume* volume = nullptr;
    FatLocation where;
    // Kept for image_rename, which compares the two paths as text.
    std::string dos;
};

int locate(const HostPath& r, Located* out) {
    int drive = 0;
    std::vector<std::string> parts;
    if (int rc = dos_split_path(r.dos.c_str(), &drive, &parts)) return rc;
    int rc = 0;
    out->volume = drive_volume(drive, &rc);
    if (!out->volume) return rc;
    out->dos = r.dos;
    return out->volume->locate(parts, &out->where);
}

bool wanted(uint8_t attributes, int mask) {
    // An entry is listed when each special bit it has is also in the mask. A hidden system file
    // under a mask of hidden alone leaves the system bit over and is skipped; read-only and
    // archive play no part.
    uint8_t special = attributes & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_DIRECTORY);
    return (special & ~mask) == 0;
}

// What stands for a file's host path on an image: the rewrite notes of the durable files keep
// one record per host folder and flush that folder, so each folder of an image gets a name of
// its own that is still the image's host folder ("/dir/./." is "/dir", counted per folder).
std::string host_stand_in(const Medium& m, const std::vector<std::string>& folder,
                          const std::string& leaf) {
    std::string key = m.image + "|" + std::to_string(m.partition);
    for (const std::string& part : folder) key += "\\" + part;
    auto it = g_images.folder_keys.find(key);
    // The right side of the assignment is evaluated before the new key is added, so the first
    // folder gets 0 + 1 = 1 and the next gets 2. A folder seen before keeps its number.
    int n = it != g_images.folder_keys.end()
                ? it->second
                : (g_images.folder_keys[key] = static_cast<int>(g_images.folder_keys.size()) + 1);
    std::string dir = m.image.substr(0, m.image.rfind('/'));
    if (dir.empty()) dir = "/";
    // For /dir/disk.img, folder number 2 and leaf A.TXT this gives /dir/././A.TXT: a distinct text
    // for the notes, yet the same host folder when opened.
    for (int i = 0; i < n; ++i) dir += "/.";
    return leaf.empty() ? dir : dir + "/" + leaf;
}

}  // namespace

bool drive_is_image(int drive) {
    const Medium* m = drive_medium(drive);
    return m && !m->image.empty();
}

// Open ImageFile objects hold plain pointers to these volumes, so files must be closed before this
// call. Folder numbers start again from 1 afterwards.
void image_close_all() {
    g_images = ImageState{};
}

std::string image_check(const std::string& path, int partition) {
    return FatVolume::check(path, partition);
}

// Takes an image by path, before or without a drive for it. The volume stays open in g_images for
// later calls, and an image that cannot be read counts as not holding the file.
bool image_root_holds_file(const std::string& path, int partition, const std::string& name) {
    Medium m;
    m.image = path;
    m.partition = partition;
    int rc = 0;
    FatVolume* v = volume_of(m, &rc);
    if (!v) return false;
    FatLocation where;
    return v->locate({name}, &where) == 0 && where.exists &&
           !(where.entry.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME));
}

// Turns the parts into their stored 8.3 form in place and reports what they name. *out is written
// at the very end, so a failure leaves it alone, though parts may already be changed. The dos
// field is not filled here, and locate depends on it, so it must be set before the path goes to
// another image call.
int image_resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards, HostPath* out) {
    int rc = 0;
    FatVolume* v = drive_volume(drive, &rc);
    if (!v) return rc;
    HostPath r;
    r.drive = drive;
    r.image = true;
    r.is_root = parts->empty();
    for (size_t i = 0; i < parts->size(); ++i) {
        std::string& part = (*parts)[i];
        bool last = i + 1 == parts->size();
        if (part.find_first_of("*?") != std::string::npos) {
            // Wildcards may stand in the last part alone; the pattern is kept as typed, since it
            // has no stored form.
            if (!(last && allow_wildcards)) return DOS_ENOPATH;
            r.leaf = part;
            break;
        }
        if (dos_is_device_name(part.c_str())) {
            if (!last) return DOS_ENOPATH;
            r.is_device = true;
        }
        uint8_t stored[11];
        if (!FatVolume::stored_name(part, stored)) return DOS_ENOPATH;
        part = FatVolume::shown_name(stored);
        if (last) r.leaf = part;
    }
    {
        const Medium* m = drive_medium(drive);
        // All parts but the last; the root has none, and stepping back from the end of an empty
        // vector is not allowed.
        std::vector<std::string> folder(parts->begin(), parts->end() - (parts->empty() ? 0 : 1));
        r.host = r.name_host = host_stand_in(*m, folder, r.leaf);
    }
    if (r.is_root) {
        // The root has no directory entry to look up, so it is declared present.
        r.exists = r.is_dir = true;
    } else if (r.leaf.find_first_of("*?") == std::string::npos) {
        FatLocation where;
        if (int lrc = v->locate(*parts, &where)) return lrc;
        // A missing file is no error at this point: the result says exists = false, which a caller
        // about to create it needs.
        r.exists = where.exists;
        r.is_dir = where.exists && (where.entry.attributes & DOS_ATTR_DIRECTORY);
    } else if (parts->size() > 1) {
        // The folder of a pattern must be there.
        std::vector<std::string> dir(parts->begin(), parts->end() - 1);
        FatLocation where;
        if (int lrc = v->locate(dir, &where)) return lrc;
        if (!where.exists || !(where.entry.attributes & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
    }
    *out = r;
    return 0;
}

// Finds or makes the directory entry, then ties a new handle to the node for it. *out is set on
// success alone.
int image_open(const HostPath& r, ImageOpen kind, int access, int attributes,
               std::shared_ptr<ImageFile>* out) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    FatVolume* v = l.volume;
    FatEntry entry = l.where.entry;
    if (kind == ImageOpen::open) {
        if (!l.where.exists) return DOS_ENOFILE;
        if (entry.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) return DOS_EACCES;
        if (access != DOS_READ) {
            if (entry.attributes & DOS_ATTR_READ_ONLY) return DOS_EACCES;
            // Taken for write access only, so opening a file to read asks nothing of a
            // write-protected image.
            if (int rc = begin_change(v)) return rc;
        }
    } else {
        if (int rc = begin_change(v)) return rc;
        // Directory and volume bits from the caller are dropped and archive is always added: a
        // request for read-only plus directory makes a read-only, archive file.
        uint8_t attr = static_cast<uint8_t>(
            (attributes & (DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM)) |
            DOS_ATTR_ARCHIVE);
        uint16_t date, time;
        now(&date, &time);
        if (l.where.exists) {
            if (kind == ImageOpen::create_new) return DOS_EEXIST;
            if (entry.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME | DOS_ATTR_READ_ONLY))
                return DOS_EACCES;
            // The entry is passed by address here and in create, because the node below is looked
            // up from what they leave in it.
            if (int rc = v->empty_file(&entry, attr, date, time)) return rc;
        } else {
            if (int rc = v->create(l.where.parent, l.where.name, attr, date, time, &entry))
                return rc;
        }
    }
    int rc = 0;
    auto f = std::make_shared<ImageFile>();
    f->volume = v;
    f->node = v->node(entry, &rc);
    if (!f->node) return rc;
    // l.where still describes the path as it was before create ran, so this marks files that this
    // very call brought into being, not ones it emptied.
    if (kind != ImageOpen::open && !l.where.exists) f->node->fresh = true;
    // A static's initialiser runs once, so the exit handler is registered at the first open and
    // not again. Registered after g_images is built, it runs before g_images is destroyed.
    static const bool hooked = std::atexit(close_left_open) == 0;
    (void)hooked;
    // Handles closed since the last open are dropped here, which keeps the list from growing with
    // each open.
    std::erase_if(g_images.open_files,
                  [](const std::weak_ptr<ImageFile>& w) { return w.expired(); });
    g_images.open_files.push_back(f);
    *out = f;
    return 0;
}

int image_file_read(ImageFile& f, uint32_t at, void* buffer, size_t count, size_t* done) {
    return f.volume->read(*f.node, at, buffer, count, done);
}

int image_file_write(ImageFile& f, uint32_t at, const void* buffer, size_t count, size_t* done) {
    *done = 0;
    // *done is already 0 at this point, so a refused write reports no bytes.
    if (int rc = begin_change(f.volume)) return rc;
    return f.volume->write(*f.node, at, buffer, count, done);
}

int image_file_truncate(ImageFile& f, uint32_t size) {
    if (int rc = begin_change(f.volume)) return rc;
    return f.volume->truncate(*f.node, size);
}

uint32_t image_file_size(const ImageFile& f) {
    return f.node->size;
}

int image_file_commit(ImageFile& f) {
    // The entry goes to the volume before the flush so that the flush covers it. The flush runs
    // even with a clean node, as file data may still be waiting.
    if (f.node->dirty)
        if (int rc = f.volume->commit(*f.node)) return rc;
    return f.volume->flush();
}

int image_flush(int drive) {
    // Searches the open volumes rather than calling volume_of, so that a flush does not open an
    // image. A drive whose image is not open has nothing to flush and gives 0.
    auto it = g_images.volumes.end();
    if (const Medium* m = drive_medium(drive); m && !m->image.empty())
        it = g_images.volumes.find(std::make_pair(m->image, m->partition));
    return it != g_images.volumes.end() ? it->second->flush() : 0;
}

int image_file_close(ImageFile& f, bool written, bool time_set, uint16_t date, uint16_t time) {
    FatNode& n = *f.node;
    // A time set by the program wins over the time of writing. A handle that did neither leaves
    // the stamp as it was.
    if (time_set) {
        n.date = date;
        n.time = time;
        n.dirty = true;
    } else if (written) {
        now(&n.date, &n.time);
        n.dirty = true;
    }
    if (written && !(n.attributes & DOS_ATTR_ARCHIVE)) {
        n.attributes |= DOS_ATTR_ARCHIVE;
        n.dirty = true;
    }
    // A close writes what the handle held in order; it waits for the disk only where something
    // that depends on it comes after (a program's commit waits).
    int rc = n.dirty ? f.volume->commit(n) : 0;
    // The last handle of a file deleted while open takes its clusters with it.
    int released = f.node.use_count() == 1 ? f.volume->release(n) : 0;
    return rc ? rc : released;
}

void image_file_time(const ImageFile& f, uint16_t* date, uint16_t* time) {
    *date = f.node->date;
    *time = f.node->time;
}

// Lists the entries of one folder that match the last part of the pattern, with the dot entries
// first and the rest by name. A path without a last part, the root itself, finds nothing.
int image_find(const HostPath& pattern, int attribute_mask, std::vector<ImageListed>* out) {
    out->clear();
    int drive = 0;
    std::vector<std::string> parts;
    if (int rc = dos_split_path(pattern.dos.c_str(), &drive, &parts)) return rc;
    int rc = 0;
    FatVolume* v = drive_volume(drive, &rc);
    if (!v) return rc;
    if (parts.empty()) return DOS_ENOFILE;
    std::string leaf = parts.back();
    parts.pop_back();
    // 0 stands for the root folder in list.
    uint32_t dir = 0;
    if (!parts.empty()) {
        FatLocation where;
        if (int lrc = v->locate(parts, &where)) return lrc;
        if (!where.exists || !(where.entry.attributes & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
        dir = where.entry.cluster;
    }
    std::vector<FatEntry> entries;
    // The label search is a mask of exactly DOS_ATTR_VOLUME; with any other bit added it is an
    // ordinary search through wanted.
    if (int lrc = v->list(dir, &entries, attribute_mask == DOS_ATTR_VOLUME)) return lrc;
    std::vector<ImageListed> dots;
    for (const FatEntry& e : entries) {
        bool label = (e.attributes & (DOS_ATTR_VOLUME | DOS_ATTR_DIRECTORY)) == DOS_ATTR_VOLUME;
        if (attribute_mask == DOS_ATTR_VOLUME) {
            // The label is found alone, as DOS finds it, under any pattern that matches it.
            if (!label) continue;
        } else if (!wanted(e.attributes, attribute_mask)) {
            continue;
        }
        ImageListed f;
        f.name = FatVolume::shown_name(e.name);
        // The dot entries get their names from the raw bytes, and before the match, so that the
        // pattern is tested against "." or "..".
        if (e.name[0] == '.') f.name = std::memcmp(e.name, "..", 2) == 0 ? ".." : ".";
        if (!dos_wildcard_match(leaf.c_str(), f.name.c_str())) continue;
        f.attributes = e.attributes;
        f.date = e.date;
        f.time = e.time;
        f.size = (e.attributes & DOS_ATTR_DIRECTORY) ? 0 : e.size;
        (f.name == "." || f.name == ".." ? dots : *out).push_back(f);
    }
    std::sort(out->begin(), out->end(),
              [](const ImageListed& a, const ImageListed& b) { return a.name < b.name; });
    // Sorted apart because a name such as #A would come before "." in a single sort: # is 0x23 and
    // the dot is 0x2E.
    std::sort(dots.begin(), dots.end(),
              [](const ImageListed& a, const ImageListed& b) { return a.name < b.name; });
    out->insert(out->begin(), dots.begin(), dots.end());
    return out->empty() ? DOS_ENOFILE : 0;
}

int image_delete(const HostPath& r) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (!l.where.exists) return DOS_ENOFILE;
    const FatEntry& e = l.where.entry;
    if (e.attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME | DOS_ATTR_READ_ONLY))
        return DOS_EACCES;
    // The path and attribute checks come first, so a refused delete does not take the image for
    // writing.
    if (int rc = begin_change(l.volume)) return rc;
    return l.volume->remove(e);
}

int image_rename(const HostPath& from, const HostPath& to) {
    Located a, b;
    if (int rc = locate(from, &a)) return rc;
    if (!a.where.exists) return DOS_ENOFILE;
    if (int rc = locate(to, &b)) return rc;
    // An existing target is refused, never replaced, and that includes renaming a file to its own
    // name.
    if (a.where.is_root || b.where.is_root || b.where.exists) return DOS_EACCES;
    const FatEntry& e = a.where.entry;
    if (e.attributes & DOS_ATTR_VOLUME) return DOS_EACCES;
    // Read-only stops the renaming of files alone; a folder with that bit may be renamed.
    if (!(e.attributes & DOS_ATTR_DIRECTORY) && (e.attributes & DOS_ATTR_READ_ONLY))
        return DOS_EACCES;
    // A folder cannot move into itself.
    if ((e.attributes & DOS_ATTR_DIRECTORY) &&
        b.dos.compare(0, a.dos.size() + 1, a.dos + "\\") == 0)
        return DOS_EACCES;
    if (int rc = begin_change(a.volume)) return rc;
    // The parent found for the target is given to the source's volume, so both paths must lie on
    // the same one.
    return a.volume->rename(e, a.where.parent, b.where.parent, b.where.name);
}

int image_make_dir(const HostPath& r) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    // DOS_EACCES covers a name already taken, by a file or a folder alike.
    if (l.where.exists || l.where.is_root) return DOS_EACCES;
    if (int rc = begin_change(l.volume)) return rc;
    uint16_t date, time;
    now(&date, &time);
    return l.volume->make_dir(l.where.parent, l.where.name, date, time);
}

int image_remove_dir(const HostPath& r) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (l.where.is_root) return DOS_EACCES;
    if (!l.where.exists || !(l.where.entry.attributes & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
    bool empty = false;
    // Emptiness is tested before the change, as the remove at the end is the same call that
    // image_delete uses for files.
    if (int rc = l.volume->dir_is_empty(l.where.entry.cluster, &empty)) return rc;
    if (!empty) return DOS_EACCES;
    if (int rc = begin_change(l.volume)) return rc;
    return l.volume->remove(l.where.entry);
}

int image_get_attributes(const HostPath& r, uint8_t* attributes) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (l.where.is_root) {
        *attributes = DOS_ATTR_DIRECTORY;
        return 0;
    }
    if (!l.where.exists) return DOS_ENOFILE;
    *attributes = l.where.entry.attributes;
    return 0;
}

int image_set_attributes(const HostPath& r, uint8_t attributes) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (l.where.is_root) return DOS_EACCES;
    if (!l.where.exists) return DOS_ENOFILE;
    const FatEntry& e = l.where.entry;
    if (e.attributes & DOS_ATTR_VOLUME) return DOS_EACCES;
    if (int rc = begin_change(l.volume)) return rc;
    // The directory bit comes from the entry, never from the caller: setting read-only on a folder
    // gives read-only plus directory, and asking for the directory bit on a file has no effect.
    uint8_t kept = static_cast<uint8_t>((attributes & ~(DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME)) |
                                        (e.attributes & DOS_ATTR_DIRECTORY));
    return l.volume->set_attributes(e, kept);
}

// For folders alone; a file gets its time through image_file_close.
int image_set_dir_time(const HostPath& r, uint16_t date, uint16_t time) {
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (l.where.is_root) return DOS_EACCES;
    if (!l.where.exists || !(l.where.entry.attributes & DOS_ATTR_DIRECTORY)) return DOS_ENOPATH;
    if (int rc = begin_change(l.volume)) return rc;
    return l.volume->set_dir_time(l.where.entry, date, time);
}

// Writes a complete file in one call, with the content drawn from read. *full is cleared at the
// start, so a refusal before any writing is not taken for a full disk.
int image_write_whole(const HostPath& r, uint8_t attributes, uint16_t date, uint16_t time,
                      const std::function<int(void* buffer, size_t size, size_t* got)>& read,
                      bool* full) {
    *full = false;
    Located l;
    if (int rc = locate(r, &l)) return rc;
    if (l.where.is_root) return DOS_EACCES;
    // Null for a new file. It points into l, which has to live until write_whole returns.
    const FatEntry* old = l.where.exists ? &l.where.entry : nullptr;
    if (old && (old->attributes & (DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME | DOS_ATTR_READ_ONLY)))
        return DOS_EACCES;
    for (const std::weak_ptr<ImageFile>& w : g_images.open_files)
        if (std::shared_ptr<ImageFile> f = w.lock())
            if (old && f->volume == l.volume && f->node->entry_offset == old->offset)
                return DOS_EACCES;
    if (int rc = begin_change(l.volume)) return rc;
    uint8_t kept = static_cast<uint8_t>(attributes & ~(DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME));
    return l.volume->write_whole(l.where.parent, l.where.name, old, kept, date, time, read, full);
}

// The counts are widened before they are multiplied: 200,000 clusters of 32,768 bytes make
// 6,553,600,000, more than 32 bits hold. On failure the results are left unset.
int image_disk_free(int drive, unsigned long long* free_bytes, unsigned long long* total_bytes,
                    unsigned* cluster_bytes) {
    int rc = 0;
    FatVolume* v = drive_volume(drive, &rc);
    if (!v) return rc;
    *cluster_bytes = v->cluster_bytes();
    *free_bytes = static_cast<unsigned long long>(v->free_clusters()) * v->cluster_bytes();
    *total_bytes = static_cast<unsigned long long>(v->cluster_count()) * v->cluster_bytes();
    return 0;
}
