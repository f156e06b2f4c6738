// kvkit disk: FAT floppy images of a kit's disks, and the kit builder's look into any FAT image
// (build, ls, get, put). Every file goes through the DOS machine's own services, with the image
// as drive A: and the host folder as drive B:, so names, dates and attributes come out as the
// programs themselves would make and see them.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/code_page.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "platform/image/disk_image.h"
#include "subcommand.h"

namespace {

const char* const kUsage =
    "usage: kvkit disk build DIR -o IMAGE [--size 360|720|1200|1440|2880] [--code-page N]\n"
    "       kvkit disk ls [--partition N] [--code-page N] IMAGE [PATH]\n"
    "       kvkit disk get [--partition N] [--code-page N] [--force] IMAGE PATH DEST\n"
    "       kvkit disk put [--partition N] [--code-page N] IMAGE SRC PATH\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "kvkit disk: %s\n", message.c_str());
    return 1;
}

std::string why(int rc) {
    switch (rc) {
        case DOS_ENOFILE:
            return "not found";
        case DOS_ENOPATH:
            return "no such folder";
        case DOS_EACCES:
            return "access denied";
        case DOS_EWRITE_PROTECT:
            return "the image is write-protected";
        case DOS_EGENERAL:
            return "the image is damaged there";
        case DOS_EEXIST:
            return "it exists";
        default:
            return "DOS error " + std::to_string(rc);
    }
}

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string absolute(const std::string& path) {
    char* p = realpath(path.c_str(), nullptr);
    if (!p) return "";
    std::string s = p;
    std::free(p);
    return s;
}

std::string parent_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What the user named as drives A: and B: of the command's machine, for messages.
struct Names {
    std::string a;
    std::string b;
};
Names g_names;

// A DOS path of the command's machine as the user reads it: IMAGE:\DIR\NAME, FOLDER/NAME.
std::string shown(const std::string& dos) {
    std::string rest = host_spelling(dos.size() >= 3 ? dos.substr(3) : "");
    if (dos.rfind("B:", 0) == 0) {
        for (char& c : rest)
            if (c == '\\') c = '/';
        return g_names.b + "/" + rest;
    }
    return g_names.a + ":\\" + rest;
}

// The clock of the command's machine: SOURCE_DATE_EPOCH when it is set (the convention of
// reproducible builds), as the local time that DOS keeps; else the host's clock.
std::string clock_line() {
    const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
    if (!epoch || !*epoch) return "";
    char* end = nullptr;
    long long seconds = std::strtoll(epoch, &end, 10);
    if (*end || seconds < 0) return "";
    time_t t = static_cast<time_t>(seconds);
    struct tm tm;
    if (!localtime_r(&t, &tm)) return "";
    int year = std::clamp(tm.tm_year + 1900, 1980, 2107);
    char line[64];
    std::snprintf(line, sizeof line, "clock = %04d-%02d-%02d %02d:%02d:%02d\n", year, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59));
    return line;
}

// The partition of a hard-disk image that ls, get and put work on (0: its first FAT one).
int g_partition = 0;
// The code page of the names on the image (the host spells them in UTF-8).
int g_code_page = 437;

// The image that ls, get and put work on, judged before the command's machine is made of it, so
// that what is wrong is said of the file the user named.
int check_image(const std::string& image) {
    if (!is_file(image)) return fail(image + " is not a disk image file");
    std::string problem = machine_medium_problem(image, g_partition);
    return problem.empty() ? 0 : fail(problem);
}

// The machine of one command: the image as A: (protected when only read), a host folder as B:.
int load(const std::string& image, bool write, const std::string& folder) {
    for (const std::string& p : {image, folder})
        if (p.find_first_of(",|[];=#\n") != std::string::npos)
            return fail(p + ": a path with any of , | [ ] ; = # cannot be used");
    std::string options = write ? "" : "protected";
    if (g_partition)
        options += (options.empty() ? "" : ", ") + ("partition=" + std::to_string(g_partition));
    std::string text =
        "[drives]\nA = " + image + (options.empty() ? "" : " [" + options + "]") + "\n";
    if (!folder.empty()) text += "B = " + folder + "\n";
    text += "[machine]\ncurrent = A:\\\ncode_page = " + std::to_string(g_code_page) + "\n" +
            clock_line();
    std::string error;
    if (machine_load_text(text, "/", "KVKIT.EXE", &error) != 0) return fail(error);
    // Each step on the image is ordered; none waits for the host's disk.
    fault_host_flushes(false);
    return 0;
}

// The image closed: its changes were made in their safe order, and like cp and mcopy the tool
// leaves it to the host to write them out.
int close_image() {
    machine_load_default("KVKIT.EXE");
    return 0;
}

// An 8.3 name in upper case (in bytes: a double-byte character takes two).
bool is_short(const std::string& name) {
    return is_short_name(name) && dos_upper(name) == name;
}

// The last name of a DOS path (a trail byte 5Ch is no backslash).
std::string last_name(const std::string& path) {
    size_t at = dos_last_backslash(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

struct Entry {
    std::string path;  // below the root, "SUB\FILE.TXT"
    bool folder = false;
    uint32_t size = 0;
    uint8_t attributes = 0;
    uint16_t date = 0;
    uint16_t time = 0;
};

// Every file and folder below a drive's folder, folders before what they hold.
int walk(const std::string& drive_dir, const std::string& below, std::vector<Entry>* out) {
    DosFind f;
    std::string pattern = drive_dir + (below.empty() ? "" : below + "\\") + "*.*";
    int rc =
        dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &f);
    std::vector<Entry> here;
    for (; rc == 0; rc = dos_find_next(&f)) {
        std::string name = f.name;
        if (name == "." || name == "..") continue;
        here.push_back({below.empty() ? name : below + "\\" + name,
                        (f.attributes & DOS_ATTR_DIRECTORY) != 0, f.size, f.attributes, f.date,
                        f.time});
    }
    if (rc != DOS_ENOFILE && rc != DOS_ENMFILE) return rc;
    for (const Entry& e : here) {
        out->push_back(e);
        if (e.folder)
            if (int wrc = walk(drive_dir, e.path, out)) return wrc;
    }
    return 0;
}

// A folder's date on an image: its newest file's (below it at any depth), or its own on the host
// when it holds no file, so that the same tree makes the same image whenever it is written.
// Returns the newest file's date and time of the whole tree (date << 16 | time), 0 for none.
uint32_t date_folders(std::vector<Entry>* entries) {
    std::map<std::string, uint32_t> newest;
    uint32_t whole = 0;
    for (const Entry& e : *entries) {
        if (e.folder) continue;
        uint32_t stamp = static_cast<uint32_t>(e.date) << 16 | e.time;
        whole = std::max(whole, stamp);
        std::string folder = e.path;
        for (size_t at; (at = dos_last_backslash(folder)) != std::string::npos;) {
            folder.resize(at);
            uint32_t& n = newest[folder];
            n = std::max(n, stamp);
        }
    }
    for (Entry& e : *entries) {
        auto it = newest.find(e.path);
        if (!e.folder || it == newest.end()) continue;
        e.date = static_cast<uint16_t>(it->second >> 16);
        e.time = static_cast<uint16_t>(it->second);
    }
    return whole;
}

// Makes a folder of the tree on the image, dated as date_folders dated it.
int make_folder(const std::string& to, const Entry& e) {
    if (int rc = dos_make_dir(to.c_str())) return rc;
    return disk_image_set_folder_time(to.c_str(), e.date, e.time);
}

// A copy's source opened for reading, with its attributes, date and time: from `known` when a
// search already found them, else asked of the file. A copy that cannot learn them fails,
// rather than carry the date 0. 0, or 1 with the reason in *error.
struct Source {
    int handle = -1;
    uint8_t attributes = 0;
    uint16_t date = 0, time = 0;
};
int open_source(const std::string& from, const Entry* known, Source* source, std::string* error) {
    int rc = 0;
    if (known) {
        source->attributes = known->attributes;
        source->date = known->date;
        source->time = known->time;
    } else {
        rc = dos_get_attributes(from.c_str(), &source->attributes);
    }
    if (rc == 0) rc = dos_open(from.c_str(), DOS_READ, &source->handle);
    if (rc == 0 && !known) {
        rc = dos_get_file_time(source->handle, &source->date, &source->time);
        if (rc) (void)dos_close(source->handle);
    }
    if (rc) {
        *error = shown(from) + ": " + why(rc);
        return 1;
    }
    return 0;
}

// Copies one file between drives: bytes, date and time, attributes. A full disk is an error,
// with the partial file removed. `known` is what a search already found of the source (its
// attributes, size, date and time), or nullptr.
int copy_file(const std::string& from, const std::string& to, const Entry* known,
              std::string* error) {
    Source source;
    if (open_source(from, known, &source, error)) return 1;
    int in = source.handle, out = -1;
    int rc = dos_create(to.c_str(), DOS_ATTR_NORMAL, &out);
    if (rc) {
        (void)dos_close(in);
        *error = shown(to) + ": " + why(rc);
        return 1;
    }
    // A file whose size is known is read and written in one piece (one more byte asked for
    // sees its end): a kit disk's files are small, and each piece costs the image a write.
    constexpr size_t kPiece = 64 * 1024, kWhole = 4u << 20;
    size_t piece =
        known && known->size < kWhole ? std::max<size_t>(known->size + 1, kPiece) : kPiece;
    // One buffer serves every file of the command.
    static std::unique_ptr<char[]> buf;
    static size_t buf_size = 0;
    if (buf_size < piece) {
        buf.reset();
        buf_size = (piece + 0x3FFF) & ~size_t{0x3FFF};
        buf.reset(new char[buf_size]);
    }
    size_t got = 0, put = 0;
    bool full = false;
    while (rc == 0 && (rc = dos_read(in, buf.get(), piece, &got)) == 0 && got > 0) {
        rc = dos_write(out, buf.get(), got, &put);
        if (rc == 0 && put < got) full = true;
        if (full || got < piece) break;
    }
    (void)dos_close(in);
    if (rc == 0 && !full) rc = dos_set_file_time(out, source.date, source.time);
    int closed = dos_close(out);
    if (rc == 0) rc = closed;
    // The copy has the archive bit alone, as made and written; other attributes are set after.
    uint8_t wanted = source.attributes & ~DOS_ATTR_DIRECTORY;
    if (rc == 0 && !full && wanted != DOS_ATTR_ARCHIVE) rc = dos_set_attributes(to.c_str(), wanted);
    if (rc || full) {
        (void)dos_set_attributes(to.c_str(), DOS_ATTR_NORMAL);
        (void)dos_delete(to.c_str());
        *error = full ? shown(to) + ": the disk is full" : shown(to) + ": " + why(rc);
        return 1;
    }
    return 0;
}

// Puts one file onto the image in one step of the image: its bytes and chain first, then its
// entry (an old file's rewritten in place), and the old file's clusters freed last, so that a
// kill at any moment leaves the old file or the new one. `known` as for copy_file.
int put_file(const std::string& from, const std::string& to, const Entry* known,
             std::string* error) {
    Source source;
    if (open_source(from, known, &source, error)) return 1;
    int in = source.handle;
    bool read_failed = false, full = false;
    int rc = disk_image_write_file(
        to.c_str(), source.attributes, source.date, source.time,
        [&](void* buffer, size_t size, size_t* got) {
            int r = dos_read(in, buffer, size, got);
            read_failed = r != 0;
            return r;
        },
        &full);
    (void)dos_close(in);
    if (rc == 0) return 0;
    uint8_t existing = 0;
    bool replacing = dos_get_attributes(to.c_str(), &existing) == 0;
    if (full)
        *error =
            shown(to) + ": the disk is full" +
            (replacing ? " (the new file must fit beside the old one, which stays as it was)" : "");
    else
        *error = read_failed ? shown(from) + ": " + why(rc) : shown(to) + ": " + why(rc);
    return 1;
}

int build(const std::string& dir, const std::string& image, int kib) {
    if (!is_folder(dir)) return fail(dir + " is not a folder");
    g_names = {dir, ""};
    std::string folder = absolute(dir);
    if (int rc = load(folder, false, "")) return rc;
    // The folder is read first as drive A: alone, to see what it holds and whether it fits.
    std::vector<Entry> entries;
    if (int rc = walk("A:\\", "", &entries)) return fail(dir + ": " + why(rc));
    date_folders(&entries);
    std::vector<std::string> long_names;
    unsigned long long bytes = 0;
    int root_entries = 0;
    std::vector<int> per_folder_entries;
    for (const Entry& e : entries) {
        if (!is_short(last_name(e.path))) long_names.push_back(host_spelling(e.path));
        if (dos_last_backslash(e.path) == std::string::npos) ++root_entries;
    }
    if (!long_names.empty()) {
        std::string list;
        for (const std::string& n : long_names) list += "\n  " + n;
        return fail(dir + " holds names that are not DOS 8.3 names; rename them first:" + list);
    }
    auto needs = [&](int size) {
        unsigned long long total = 0;
        for (const Entry& e : entries) {
            if (!e.folder) {
                total += disk_image_file_bytes(size, e.size);
                continue;
            }
            // A folder holds ".", ".." and its entries.
            int inside = 2;
            for (const Entry& o : entries)
                if (o.path.size() > e.path.size() &&
                    o.path.compare(0, e.path.size() + 1, e.path + "\\") == 0 &&
                    o.path.find('\\', e.path.size() + 1) == std::string::npos)
                    ++inside;
            total += disk_image_file_bytes(size, static_cast<unsigned long long>(inside) * 32);
        }
        return total;
    };
    bytes = needs(kib);
    if (bytes > disk_image_capacity(kib) || root_entries > disk_image_root_entries(kib)) {
        std::string fits;
        for (int size : {360, 720, 1200, 1440, 2880})
            if (needs(size) <= disk_image_capacity(size) &&
                root_entries <= disk_image_root_entries(size))
                fits += (fits.empty() ? "" : ", ") + std::to_string(size);
        std::string what =
            bytes > disk_image_capacity(kib)
                ? "its files take " + std::to_string(bytes) + " bytes and the disk holds " +
                      std::to_string(disk_image_capacity(kib))
                : "its root has " + std::to_string(root_entries) + " entries and the disk's " +
                      std::to_string(disk_image_root_entries(kib));
        return fail(dir + " does not fit on a " + std::to_string(kib) + " KiB disk: " + what +
                    (fits.empty() ? " (it fits on no floppy size)"
                                  : " (it fits with --size " + fits + ")"));
    }
    unsigned serial = 2166136261u;
    for (const Entry& e : entries)
        for (char c : e.path + std::to_string(e.size))
            serial = (serial ^ static_cast<unsigned char>(c)) * 16777619u;
    std::string part = image + ".part";
    std::string error;
    if (disk_image_format(part, kib, serial, &error)) return fail(error);
    std::string full = absolute(part);
    g_names = {image, dir};
    int rc = load(full, true, folder);
    for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::string to = "A:\\" + e.path;
        if (e.folder) {
            if (int mrc = make_folder(to, e)) rc = fail(shown(to) + ": " + why(mrc));
        } else if (copy_file("B:\\" + e.path, to, &e, &error)) {
            rc = fail(error);
        }
    }
    if (rc == 0) rc = close_image();
    if (rc == 0 && std::rename(part.c_str(), image.c_str()) != 0)
        rc = fail("cannot write " + image);
    if (rc) std::remove(part.c_str());
    return rc;
}

std::string dos_path_of(const std::string& path) {
    // The host's UTF-8 in the image's code page ('/' is never a trail byte).
    std::string p = dos_spelling(path);
    for (char& c : p)
        if (c == '/') c = '\\';
    while (!p.empty() && p[0] == '\\') p.erase(0, 1);
    return "A:\\" + p;
}

// A folder's path ending in its backslash (the trail byte 5Ch of a last name is none).
std::string as_folder(const std::string& dos) {
    size_t last = dos_last_backslash(dos);
    return last != std::string::npos && last + 1 == dos.size() ? dos : dos + "\\";
}

std::string attribute_letters(uint8_t a) {
    std::string s;
    s += a & DOS_ATTR_READ_ONLY ? 'R' : '-';
    s += a & DOS_ATTR_HIDDEN ? 'H' : '-';
    s += a & DOS_ATTR_SYSTEM ? 'S' : '-';
    s += a & DOS_ATTR_ARCHIVE ? 'A' : '-';
    return s;
}

int list(const std::string& image, const std::string& path) {
    if (int rc = check_image(image)) return rc;
    g_names = {image, ""};
    if (int rc = load(absolute(image), false, "")) return rc;
    std::string dos = dos_path_of(path);
    uint8_t attributes = 0;
    std::string pattern = dos;
    int rc = dos_get_attributes(dos.c_str(), &attributes);
    if (rc == 0 && (attributes & DOS_ATTR_DIRECTORY))
        pattern = as_folder(dos) + "*.*";
    else if (rc == DOS_ENOFILE && dos.find_first_of("*?") == std::string::npos)
        return fail(shown(dos) + ": " + why(DOS_ENOPATH));
    else if (rc && rc != DOS_ENOFILE)
        return fail(shown(dos) + ": " + why(rc));
    DosFind label;
    if (dos_find_first("A:\\*.*", DOS_ATTR_VOLUME, &label) == 0)
        std::printf(" Volume %s\n", label.name);
    DosFind f;
    int files = 0;
    unsigned long long bytes = 0;
    rc =
        dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &f);
    if (rc && rc != DOS_ENOFILE) return fail(shown(dos) + ": " + why(rc));
    for (; rc == 0; rc = dos_find_next(&f)) {
        bool folder = f.attributes & DOS_ATTR_DIRECTORY;
        char size[16];
        if (folder)
            std::snprintf(size, sizeof size, "%10s", "<DIR>");
        else
            std::snprintf(size, sizeof size, "%10u", f.size);
        std::printf("%04d-%02d-%02d %02d:%02d:%02d %s %s %s\n", dos_date_year(f.date),
                    dos_date_month(f.date), dos_date_day(f.date), dos_time_hour(f.time),
                    dos_time_minute(f.time), dos_time_second(f.time),
                    attribute_letters(f.attributes).c_str(), size, host_spelling(f.name).c_str());
        if (!folder) {
            ++files;
            bytes += f.size;
        }
    }
    DosDiskFree free;
    unsigned long long free_bytes = 0;
    if (dos_disk_free(1, &free) == 0)
        free_bytes = static_cast<unsigned long long>(free.free_clusters) *
                     free.sectors_per_cluster * free.bytes_per_sector;
    std::printf(" %d file%s, %llu bytes; %llu bytes free\n", files, files == 1 ? "" : "s", bytes,
                free_bytes);
    return 0;
}

// A host name that no file has yet, in `folder`, for a copy on its way to its own name.
std::string unused_dos_name(const std::string& folder) {
    for (int i = 0; i < 1000; ++i) {
        std::string name = "KVGET" + std::to_string(i) + ".$$$";
        struct stat st;
        if (lstat((folder + "/" + name).c_str(), &st) != 0) return name;
    }
    return "";
}

// Copies a file of the image to a host file of the name given. The copy is made through the
// DOS machine under a temporary DOS name beside it (bytes, date, attributes as the programs keep
// them) and then given its host name, which may be any name the host takes.
int get(const std::string& image, const std::string& path, const std::string& dest, bool force) {
    if (int rc = check_image(image)) return rc;
    bool into = is_folder(dest);
    if (!into && !dest.empty() && dest.back() == '/') return fail(dest + ": no such folder");
    std::string folder = into ? dest : parent_of(dest);
    if (!is_folder(folder)) return fail(folder + " is not a folder");
    g_names = {image, folder};
    if (int rc = load(absolute(image), false, absolute(folder))) return rc;
    std::string dos = dos_path_of(path);  // in the machine's code page
    uint8_t attributes = 0;
    if (int rc = dos_get_attributes(dos.c_str(), &attributes))
        return fail(shown(dos) + ": " + why(rc));
    if (attributes & DOS_ATTR_DIRECTORY) return fail(shown(dos) + " is a folder");
    // Into a folder, the file keeps its name as the image holds it.
    std::string leaf = last_name(dos);
    DosFind found;
    if (dos_find_first(dos.c_str(), DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_READ_ONLY,
                       &found) == 0)
        leaf = found.name;
    leaf = host_spelling(leaf);
    std::string target = into ? (dest.back() == '/' ? dest : dest + "/") + leaf : dest;
    struct stat st;
    bool exists = lstat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fail(target + " is a folder");
    if (exists && !force) return fail(target + " exists; --force replaces it");
    std::string temp = unused_dos_name(folder);
    if (temp.empty()) return fail(folder + ": no room for a temporary name");
    std::string error;
    if (copy_file(dos, "B:\\" + temp, nullptr, &error)) return fail(error);
    std::string from = folder + "/" + temp;
    // Without --force the name must still be free as the copy takes it.
    int renamed =
        force ? std::rename(from.c_str(), target.c_str())
              : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !force && (errno == EINVAL || errno == ENOSYS) &&
        lstat(target.c_str(), &st) != 0)
        renamed = std::rename(from.c_str(), target.c_str());
    if (renamed != 0) {
        int saved = errno;
        std::remove(from.c_str());
        return fail(target + (saved == EEXIST ? " exists; --force replaces it"
                                              : ": " + std::string(std::strerror(saved))));
    }
    return 0;
}

int put(const std::string& image, const std::string& src, const std::string& path) {
    bool tree = is_folder(src);
    if (!tree && !is_file(src)) return fail(src + " is neither a file nor a folder");
    if (int rc = check_image(image)) return rc;
    std::string host = absolute(src);
    std::string full = absolute(image);
    g_names = {image, tree ? src : parent_of(src)};
    if (int rc = load(full, true, tree ? host : parent_of(host))) return rc;
    std::string dos = dos_path_of(path);
    uint8_t attributes = 0;
    bool into =
        dos_get_attributes(dos.c_str(), &attributes) == 0 && (attributes & DOS_ATTR_DIRECTORY);
    std::string base = as_folder(dos);
    std::string error;
    int rc = 0;
    if (!tree) {
        std::string leaf = dos_spelling(name_of(host));
        DosFind f;
        // The source as drive B: shows it: a short host name upper-cased.
        if (dos_find_first(("B:\\" + leaf).c_str(), DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &f) == 0)
            leaf = f.name;
        if (into && !is_short(leaf))
            return fail(src + ": not a DOS 8.3 name; give the name on the image");
        std::string to = into ? base + leaf : dos;
        if (put_file("B:\\" + leaf, to, nullptr, &error)) rc = fail(error);
    } else {
        std::vector<Entry> entries;
        if (int wrc = walk("B:\\", "", &entries)) return fail(src + ": " + why(wrc));
        for (const Entry& e : entries)
            if (!is_short(last_name(e.path)))
                return fail(src + ": " + host_spelling(e.path) + " is not a DOS 8.3 name");
        uint32_t newest = date_folders(&entries);
        if (into) {
            // As cp -r: an existing folder receives the tree under the source folder's name.
            std::string shown_leaf = dos_upper(dos_spelling(name_of(host)));
            if (!is_short(shown_leaf))
                return fail(src + ": not a DOS 8.3 name; give the folder's name on the image");
            dos = base + shown_leaf;
            base = dos + "\\";
            into = dos_get_attributes(dos.c_str(), &attributes) == 0 &&
                   (attributes & DOS_ATTR_DIRECTORY);
        }
        if (!into) {
            // The folder made for the tree is dated by its newest file too.
            Entry top{
                "", true, 0, 0, static_cast<uint16_t>(newest >> 16), static_cast<uint16_t>(newest)};
            int mrc = newest ? make_folder(dos, top) : dos_make_dir(dos.c_str());
            if (mrc) return fail(shown(dos) + ": " + why(mrc));
        }
        for (size_t i = 0; rc == 0 && i < entries.size(); ++i) {
            const Entry& e = entries[i];
            std::string to = base + e.path;
            if (e.folder) {
                uint8_t a = 0;
                if (dos_get_attributes(to.c_str(), &a) == 0 && (a & DOS_ATTR_DIRECTORY)) continue;
                if (int mrc = make_folder(to, e)) rc = fail(shown(to) + ": " + why(mrc));
            } else if (put_file("B:\\" + e.path, to, &e, &error)) {
                rc = fail(error);
            }
        }
    }
    int flushed = close_image();
    return rc ? rc : flushed;
}

int run_disk(int argc, char** argv) {
    if (argc < 2) return usage();
    std::string what = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--code-page") continue;
        const std::string number = i + 1 < args.size() ? args[i + 1] : "";
        g_code_page = number.empty() || number.size() > 4 ||
                              number.find_first_not_of("0123456789") != std::string::npos
                          ? 0
                          : std::atoi(number.c_str());
        if (!code_page_known(g_code_page))
            return fail(std::string("--code-page takes a code page the programs can show (") +
                        code_page_list() + ")");
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        break;
    }
    if (what == "build") {
        std::string dir, out;
        int size = 1440;
        for (size_t i = 0; i < args.size(); ++i) {
            if (args[i] == "-o" && i + 1 < args.size())
                out = args[++i];
            else if (args[i] == "--size" && i + 1 < args.size()) {
                size = std::atoi(args[++i].c_str());
                if (!disk_image_floppy_size(size))
                    return fail("--size takes 360, 720, 1200, 1440 or 2880");
            } else if (args[i][0] != '-' && dir.empty())
                dir = args[i];
            else
                return usage();
        }
        if (dir.empty() || out.empty()) return usage();
        return build(dir, out, size);
    }
    for (size_t i = 0; what != "build" && i < args.size(); ++i) {
        if (args[i] != "--partition") continue;
        const std::string number = i + 1 < args.size() ? args[i + 1] : "";
        if (number.empty() || number.size() > 3 ||
            number.find_first_not_of("0123456789") != std::string::npos || number[0] == '0')
            return fail(
                "--partition takes a partition number: 1 to 4 a primary one, 5 and on a logical "
                "one");
        g_partition = std::atoi(number.c_str());
        args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
        break;
    }
    if (what == "ls" && (args.size() == 1 || args.size() == 2))
        return list(args[0], args.size() == 2 ? args[1] : "");
    bool force = false;
    if (what == "get") {
        auto it = std::find(args.begin(), args.end(), "--force");
        force = it != args.end();
        if (force) args.erase(it);
    }
    if (what == "get" && args.size() == 3) return get(args[0], args[1], args[2], force);
    if (what == "put" && args.size() == 3) return put(args[0], args[1], args[2]);
    return usage();
}

const bool registered = register_subcommand(
    {"disk", run_disk,
     "disk build DIR -o IMAGE [--size KIB] | ls IMAGE [PATH] | get [--force] IMAGE PATH DEST | put "
     "IMAGE SRC PATH",
     "      build: a FAT12 floppy image (360, 720, 1200, 1440 or 2880 KiB; 1440 by default)\n"
     "      holding the folder's files with their dates and attributes, refused when they do\n"
     "      not fit; ls: list a folder of a FAT image; get: copy a file out of it (DEST a\n"
     "      folder, or a host file name used as given; an existing host file is replaced\n"
     "      only with --force); put: copy a file or a folder's tree onto it as cp -r does\n"
     "      (an existing folder PATH receives SRC under its own name, else PATH is the new\n"
     "      name; each file goes on whole, its entry last and the old file's clusters freed\n"
     "      after, so a kill leaves every file old or new, with at worst lost clusters);\n"
     "      --partition N names a partition of a hard-disk image (1 to 4 primary, 5 and on\n"
     "      logical; its first FAT one by default); --code-page N: the page of the names on\n"
     "      the image, which the host spells in UTF-8 (437 by default)\n"});

}  // namespace

int disk_build_image(const std::string& dir, const std::string& image, int kib, int code_page) {
    g_code_page = code_page;
    return build(dir, image, kib);
}
