// DOS paths: the absolute form, current drive and directories, and their host folders.

#include "platform/dos/dos_path.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/code_page.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos_country.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/drive_guard.h"
#include "platform/dos/internal/file_table.h"
#include "platform/dos/internal/folder_names.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// Characters DOS never accepts in a name (wildcards are judged by the caller).
bool bad_name_char(unsigned char c) {
    return c < 0x20 || c == '"' || c == '<' || c == '>' || c == '|' || c == ':';
}

bool has_wildcard(const std::string& s) {
    return s.find_first_of("*?") != std::string::npos;
}

// The lead bytes of the machine's code page: a byte after one is its trail byte, never a
// separator, a dot or a character of its own.
struct LeadBytes {
    int page = dos_code_page();
    bool any = code_page_double_byte(page);
    bool at(const std::string& s, size_t i) const {
        return any && i + 1 < s.size() && code_page_is_lead(page, static_cast<uint8_t>(s[i]));
    }
};

// The first separator at or after start, on a character boundary.
size_t find_backslash(const std::string& s, size_t start) {
    LeadBytes lead;
    for (size_t i = start; i < s.size(); ++i) {
        if (lead.at(s, i)) {
            ++i;
        } else if (s[i] == '\\') {
            return i;
        }
    }
    return std::string::npos;
}

// Whether a name holds a character DOS never accepts (trail bytes are part of their character).
bool has_bad_char(const std::string& s) {
    LeadBytes lead;
    for (size_t i = 0; i < s.size(); ++i) {
        if (lead.at(s, i)) {
            ++i;
        } else if (bad_name_char(static_cast<unsigned char>(s[i]))) {
            return true;
        }
    }
    return false;
}

struct Components {
    int drive = 0;
    std::vector<std::string> parts;
};

int split_absolute(const char* path, Components* out) {
    MachineState& m = machine_state();
    if (!path) return DOS_ENOPATH;
    const char* p = path;
    int drive = m.current_drive;
    bool has_drive = p[0] && p[1] == ':';
    if (!has_drive && *p == '/' && m.host_root_drive >= 0) drive = m.host_root_drive;
    if (has_drive) {
        char letter = p[0];
        letter = ascii_upper(letter);
        if (letter < 'A' || letter > 'Z') return DOS_EDRIVE;
        drive = letter - 'A';
        p += 2;
    }
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    bool may_climb = !has_drive && drive == m.host_cwd_drive && !is_separator(*p);
    std::vector<std::string> parts;
    if (!is_separator(*p)) {
        const std::string& cur = m.drives[drive].current_dir;
        size_t start = 0;
        while (start < cur.size()) {
            size_t end = find_backslash(cur, start);
            if (end == std::string::npos) end = cur.size();
            if (end > start) parts.push_back(cur.substr(start, end - start));
            start = end + 1;
        }
    }
    std::string part;
    auto flush = [&]() -> int {
        if (part.empty()) return 0;
        if (part == ".") {
        } else if (part == "..") {
            if (parts.empty() && may_climb) {
                // Above the host's current folder, on the drive of the host's root.
                may_climb = false;
                drive = m.host_root_drive;
                parts = m.host_cwd_parts;
            }
            // ".." at a root stays at the root, as DOS has it.
            if (!parts.empty()) parts.pop_back();
        } else {
            // A trailing dot means an empty extension: "NAME." is "NAME".
            if (part.size() > 1 && part.back() == '.' &&
                part.find_first_not_of('.') != std::string::npos)
                part.pop_back();
            if (has_bad_char(part)) return DOS_ENOPATH;
            if (part.size() > 255) return DOS_ENOPATH;
            parts.push_back(dos_upper(part));
        }
        part.clear();
        return 0;
    };
    LeadBytes lead;
    for (; *p; ++p) {
        if (lead.any && p[1] && code_page_is_lead(lead.page, static_cast<uint8_t>(*p))) {
            part += *p++;
            part += *p;
        } else if (is_separator(*p)) {
            if (int rc = flush()) return rc;
        } else {
            part += *p;
        }
    }
    if (int rc = flush()) return rc;
    out->drive = drive;
    out->parts = std::move(parts);
    return 0;
}

std::string join_dos(const Components& c) {
    std::string s(1, static_cast<char>('A' + c.drive));
    s += ":\\";
    for (size_t i = 0; i < c.parts.size(); ++i) {
        if (i) s += '\\';
        s += c.parts[i];
    }
    return s;
}

std::vector<std::string> split_host(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (end > start) parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The host entry of folder `dir` (open at `dir_fd`) that a DOS component names: matched without
// regard to case; the one spelled all in upper case wins, else the first in byte order. "" when
// none. When the upper-case spelling itself is there, *exact_st (if given) receives its lstat.
std::string match_entry(int dir_fd, const std::string& dir, const std::string& component,
                        struct stat* exact_st = nullptr) {
    guard_look(dir, component);
    struct stat st;
    std::string spelled = host_spelling(component);
    if (fstatat(dir_fd, spelled.c_str(), &st, AT_SYMLINK_NOFOLLOW) ==
        0) {  // the upper-case spelling
        if (exact_st) *exact_st = st;
        return spelled;
    }
    std::string kept;
    if (folder_names_find(dir, dir_fd, component, &kept)) return kept;
    int list = openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = list >= 0 ? fdopendir(list) : nullptr;
    if (!d) {
        if (list >= 0) ::close(list);
        return "";
    }
    std::string best;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (dos_upper(dos_spelling(name)) != component) continue;
        if (best.empty() || name < best) best = name;
    }
    closedir(d);
    return best;
}

std::string host_join(const std::string& dir, const std::string& name) {
    return dir == "/" ? "/" + name : dir + "/" + name;
}

HostDirRef open_dir(int dir_fd, const std::string& name) {
    int fd = openat(dir_fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 ? std::make_shared<HostDir>(fd) : nullptr;
}

// Folders opened on walks, kept so that a walk through a folder it knows opens nothing. A kept
// folder is taken again only while its parent's entry of that name is the same folder (device
// and inode, just looked at without following links): the kept descriptor holds the folder, so
// its inode cannot name another one meanwhile.
struct KeptFolder {
    HostDirRef parent;  // holds the key's folder while it is kept
    HostDirRef dir;
    dev_t device = 0;
    ino_t inode = 0;
};
constexpr size_t kMaxKeptFolders = 128;
std::map<std::pair<const HostDir*, std::string>, KeptFolder> g_kept_folders;

HostDirRef folder_of_entry(const HostDirRef& parent, const std::string& name,
                           const struct stat& st) {
    auto key = std::make_pair(parent.get(), name);
    auto it = g_kept_folders.find(key);
    if (it != g_kept_folders.end() && it->second.device == st.st_dev &&
        it->second.inode == st.st_ino)
        return it->second.dir;
    HostDirRef dir = open_dir(parent->fd, name);
    struct stat opened;
    // The folder opened must be the entry looked at (not one put in its place since).
    if (!dir || fstat(dir->fd, &opened) != 0 || opened.st_dev != st.st_dev ||
        opened.st_ino != st.st_ino)
        return nullptr;
    if (g_kept_folders.size() >= kMaxKeptFolders) g_kept_folders.clear();
    g_kept_folders[key] = KeptFolder{parent, dir, st.st_dev, st.st_ino};
    return dir;
}

// The drive's root folder, opened once and kept while the folder of that name is the same one
// (tests and users remove and make it again). With `check` false the kept one is taken as it is:
// a walk that finds nothing in it asks again with `check` (a root made anew holds what is new).
struct KeptRoot {
    HostDirRef dir;
    dev_t device = 0;
    ino_t inode = 0;
};

HostDirRef root_dir(const std::string& root, bool check = true) {
    static std::vector<std::pair<std::string, KeptRoot>> kept;
    if (!check)
        for (auto& [path, k] : kept)
            if (path == root && k.dir) return k.dir;
    struct stat st;
    if (stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    for (auto& [path, k] : kept) {
        if (path != root) continue;
        if (k.device == st.st_dev && k.inode == st.st_ino) return k.dir;
        k = KeptRoot{};
    }
    int fd = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat opened;
    if (fd < 0) return nullptr;
    if (fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
        ::close(fd);
        return nullptr;
    }
    KeptRoot k{std::make_shared<HostDir>(fd), st.st_dev, st.st_ino};
    for (auto& [path, old] : kept)
        if (path == root) {
            old = k;
            return k.dir;
        }
    if (kept.size() >= 64) kept.erase(kept.begin());
    kept.emplace_back(root, k);
    return k.dir;
}

// The folder and name of a host path inside the drive, walked from the root folder without
// following a link on the way (the path is a link's resolved target: every folder on it is a
// real one). "" as the name when the path is the root itself. False when the walk fails.
bool walk_real(const HostDirRef& root_fd, const std::string& root, const std::string& path,
               HostDirRef* dir, std::string* name) {
    std::vector<std::string> r = split_host(root), p = split_host(path);
    HostDirRef cur = root_fd;
    name->clear();
    for (size_t i = r.size(); i < p.size(); ++i) {
        if (i + 1 == p.size()) {
            *name = p[i];
            break;
        }
        cur = open_dir(cur->fd, p[i]);
        if (!cur) return false;
    }
    *dir = cur;
    return true;
}

}  // namespace

HostDir::~HostDir() {
    if (fd >= 0) ::close(fd);
}

std::string host_fd_path(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

std::string host_at_path(const HostDirRef& dir, const std::string& entry) {
    if (!dir) return "";
    std::string base = host_fd_path(dir->fd);
    return entry.empty() ? base : base + "/" + entry;
}

int host_open_at(const HostDirRef& dir, const std::string& entry, int flags) {
    if (!dir) {
        errno = ENOENT;
        return -1;
    }
    if (entry.empty()) return openat(dir->fd, ".", flags | O_CLOEXEC);
    return openat(dir->fd, entry.c_str(), flags | O_NOFOLLOW | O_CLOEXEC);
}

int host_open_final(const HostPath& r) {
    int fd =
        r.self ? openat(r.self->fd, ".", O_PATH | O_CLOEXEC) : host_open_at(r.dir, r.entry, O_PATH);
    struct stat st;
    // A link put in the file's place since it was resolved is not what the path named.
    if (fd >= 0 && (fstat(fd, &st) != 0 || S_ISLNK(st.st_mode))) {
        ::close(fd);
        errno = ELOOP;
        return -1;
    }
    return fd;
}

std::string dos_upper(std::string s) {
    LeadBytes lead;
    for (size_t i = 0; i < s.size(); ++i) {
        if (lead.at(s, i)) {
            ++i;
        } else {
            s[i] = ascii_upper(s[i]);
        }
    }
    return s;
}

size_t dos_last_backslash(const std::string& dos) {
    LeadBytes lead;
    size_t last = std::string::npos;
    for (size_t i = 0; i < dos.size(); ++i) {
        if (lead.at(dos, i)) {
            ++i;
        } else if (dos[i] == '\\') {
            last = i;
        }
    }
    return last;
}

std::string host_spelling(const std::string& dos_name) {
    bool plain = true;
    for (unsigned char c : dos_name) plain = plain && c < 0x80;
    if (plain) return dos_name;
    int page = dos_code_page();
    std::string out;
    for (size_t i = 0; i < dos_name.size(); ++i) {
        uint8_t b = static_cast<uint8_t>(dos_name[i]);
        char32_t c = 0;
        size_t used = 1;
        if (b < 0x80) {
            c = b;
        } else if (code_page_double_byte(page) && code_page_is_lead(page, b)) {
            if (i + 1 < dos_name.size())
                c = code_page_pair_glyph(page, b, static_cast<uint8_t>(dos_name[i + 1]));
            used = 2;
        } else {
            c = code_page_char(page, b);
        }
        if (c == 0 || c == CODE_PAGE_REPLACEMENT) {
            // No character for it: the byte as it stands.
            out += dos_name[i];
            continue;
        }
        char utf8[4];
        out.append(utf8, utf8_encode(c, utf8));
        i += used - 1;
    }
    return out;
}

std::string dos_spelling(const std::string& host_name) {
    bool plain = true;
    for (unsigned char c : host_name) plain = plain && c < 0x80;
    if (plain) return host_name;
    int page = dos_code_page();
    std::string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(host_name.data());
    size_t n = host_name.size();
    while (n > 0) {
        char32_t c = 0;
        int length = utf8_decode(p, n, &c);
        uint8_t bytes[2];
        int count = length > 0 && c >= 0x80 ? code_page_from_unicode(page, c, bytes) : 0;
        if (length > 0 && c < 0x80) {
            bytes[0] = static_cast<uint8_t>(c);
            count = 1;
        }
        if (count == 0) return host_name;  // not a name the code page can spell
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        p += length;
        n -= static_cast<size_t>(length);
    }
    return out;
}

bool is_short_name(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    // 8.3 counts bytes: a double-byte character takes two of them.
    if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
    if (ext.find('.') != std::string::npos) return false;
    LeadBytes lead;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (lead.at(name, i)) {
            // A pair cut by the dot or by the end of the base is no name DOS would store.
            if (name[i + 1] == '.' || i + 1 == base.size()) return false;
            ++i;
            continue;
        }
        if (code_page_is_lead(lead.page, c) && lead.any) return false;  // a lone lead byte
        if (c == '.') continue;
        if (c <= ' ' || std::strchr("\"*+,/:;<=>?[\\]|", c)) return false;
    }
    return true;
}

std::string host_dos_name(const std::string& host_name) {
    std::string name = dos_spelling(host_name);
    return is_short_name(name) ? dos_upper(name) : name;
}

bool host_root_holds_file(const std::string& root, const std::string& name) {
    HostDirRef dir = root_dir(root);
    if (!dir) return false;
    std::string entry = match_entry(dir->fd, root, name);
    if (entry.empty()) return false;
    // The file itself, or what a link leads to: inside the folder.
    int fd = openat(dir->fd, entry.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return false;
    char target[PATH_MAX];
    ssize_t n = readlink(host_fd_path(fd).c_str(), target, sizeof target - 1);
    struct stat st;
    bool holds = n > 0 && host_inside(root, std::string(target, static_cast<size_t>(n))) &&
                 fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    return holds;
}

bool host_inside(const std::string& root, const std::string& path) {
    std::vector<std::string> r = split_host(root), p = split_host(path);
    if (p.size() < r.size()) return false;
    for (size_t i = 0; i < r.size(); ++i)
        if (r[i] != p[i]) return false;
    return true;
}

bool dos_is_device_name(const char* name) {
    if (!name) return false;
    // DOS drops the blanks of a name before it looks for a device, as it does when it stores
    // the name (dos_short_form): " CON", "LPT1 .TXT" and "C ON" are devices too.
    std::string base;
    for (const char* p = name; *p && *p != '.'; ++p)
        if (*p != ' ') base += *p;
    base = dos_upper(base);
    static const char* const devices[] = {"CON",  "NUL",  "AUX",  "PRN",  "COM1", "COM2",
                                          "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    for (const char* d : devices)
        if (base == d) return true;
    return false;
}

namespace {

// One component's host entry.
struct Step {
    std::string name;  // the entry's host spelling ("" when there is none)
    std::string next;  // host path of the entry, of a link's target
    bool is_link = false;
    bool inside = true;  // a link's target lies inside the drive
    struct stat st = {};
    HostDirRef target_dir;  // a link's target: its folder and name, walked from the root
    std::string target_name;
    HostDirRef folder;  // the folder the entry is (or leads to), opened
};

// The host entry of folder `dir` (open at dir_fd) that the component names. A component that
// names no entry takes DOS's 8.3 form (and names the entry of that form if there is one); a new
// name DOS could not store fails with DOS_ENOPATH. A folder is opened without following links;
// one that turned into something else meanwhile is refused as a link out of the drive.
int find_component(const std::string& root, const HostDirRef& root_fd, const HostDirRef& dir,
                   const std::string& dir_host, std::string* part, Step* step) {
    *step = Step{};
    struct stat exact_st = {};
    std::string name = dir ? match_entry(dir->fd, dir_host, *part, &exact_st) : "";
    if (name.empty()) {
        std::string packed = dos_short_form(*part);
        if (packed.empty()) return DOS_ENOPATH;
        if (packed != *part) {
            *part = packed;
            if (dir) name = match_entry(dir->fd, dir_host, packed, &exact_st);
        }
    }
    if (name.empty()) return 0;
    // The entry found by its exact spelling was just looked at; one found by a listing is not.
    if (exact_st.st_mode != 0) {
        step->st = exact_st;
    } else if (fstatat(dir->fd, name.c_str(), &step->st, AT_SYMLINK_NOFOLLOW) != 0) {
        return 0;
    }
    step->name = name;
    step->next = host_join(dir_host, name);
    if (S_ISDIR(step->st.st_mode)) {
        step->folder = folder_of_entry(dir, name, step->st);
        if (!step->folder) step->inside = false;
        return 0;
    }
    if (!S_ISLNK(step->st.st_mode)) return 0;
    // Links are followed only while they stay inside the drive's folder: the host resolves the
    // link, the descriptor it gives says where it ended, and that is what is used.
    step->is_link = true;
    step->inside = false;
    int fd = openat(dir->fd, name.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0) return 0;
    char target[PATH_MAX];
    ssize_t n = readlink(host_fd_path(fd).c_str(), target, sizeof target - 1);
    struct stat st;
    std::string real = n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
    if (real.empty() || real[0] != '/' || !host_inside(root, real) || fstat(fd, &st) != 0 ||
        !walk_real(root_fd, root, real, &step->target_dir, &step->target_name)) {
        ::close(fd);
        return 0;
    }
    // The name walked from the root must be the file the link led to.
    struct stat walked;
    bool same = step->target_name.empty() ? fstat(step->target_dir->fd, &walked) == 0
                                          : fstatat(step->target_dir->fd, step->target_name.c_str(),
                                                    &walked, AT_SYMLINK_NOFOLLOW) == 0;
    if (!same || walked.st_dev != st.st_dev || walked.st_ino != st.st_ino) {
        ::close(fd);
        return 0;
    }
    step->st = st;
    step->next = real;
    step->inside = true;
    if (S_ISDIR(st.st_mode))
        step->folder = std::make_shared<HostDir>(fd);
    else
        ::close(fd);
    return 0;
}

}  // namespace

std::string dos_short_form(const std::string& name) {
    std::string base, ext;
    bool in_ext = false, ext_done = false;
    LeadBytes lead;
    bool base_full = false;
    for (size_t i = 0; i < name.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (lead.at(name, i)) {
            // A double-byte character is two bytes of the 8 or 3, and never split.
            std::string pair = name.substr(i++, 2);
            if (!in_ext) {
                if (!base_full && base.size() + 2 <= 8)
                    base += pair;
                else
                    base_full = true;
            } else if (!ext_done && ext.size() + 2 <= 3) {
                ext += pair;
            } else {
                ext_done = true;
            }
            continue;
        }
        if (c == ' ') continue;
        if (bad_name_char(c) || std::strchr("+,;=[]", c)) return "";
        if (lead.any && code_page_is_lead(lead.page, c)) return "";  // a lone lead byte at the end
        if (c == '.') {
            // A second dot ends the extension, as a full one does.
            if (in_ext) ext_done = true;
            in_ext = true;
            continue;
        }
        if (!in_ext) {
            if (!base_full && base.size() < 8)
                base += static_cast<char>(c);
            else
                base_full = true;
        } else if (!ext_done && ext.size() < 3) {
            ext += static_cast<char>(c);
        } else {
            ext_done = true;
        }
    }
    if (base.empty()) return "";
    return dos_upper(ext.empty() ? base : base + "." + ext);
}

int dos_split_path(const char* path, int* drive, std::vector<std::string>* parts) {
    Components c;
    if (int rc = split_absolute(path, &c)) return rc;
    if (join_dos(c).size() + 1 > static_cast<size_t>(DOS_MAX_PATH)) return DOS_ENOPATH;
    *drive = c.drive;
    *parts = std::move(c.parts);
    return 0;
}

size_t dos_path_length(const char* path) {
    Components c;
    if (split_absolute(path, &c) != 0) return 0;
    return join_dos(c).size();
}

int dos_truename(const char* path, char* out, size_t size) {
    Components c;
    if (int rc = split_absolute(path, &c)) return rc;
    if (int rc = drive_backend(c.drive).true_name(c.drive, &c.parts)) return rc;
    std::string s = join_dos(c);
    if (s.size() + 1 > size || s.size() + 1 > static_cast<size_t>(DOS_MAX_PATH)) return DOS_ENOPATH;
    std::memcpy(out, s.c_str(), s.size() + 1);
    return 0;
}

int folder_true_name(int drive, std::vector<std::string>* parts) {
    // Names that exist keep their spelling; new ones take their 8.3 form. A drive without a
    // disk needs none to be named: every component is then new.
    const std::string* root = drive_root(drive);
    HostDirRef root_fd = root ? root_dir(*root) : nullptr;
    HostDirRef dir = root_fd;
    std::string dir_host = root ? *root : "";
    for (std::string& part : *parts) {
        if (has_wildcard(part) || dos_is_device_name(part.c_str())) {
            dir = nullptr;
            continue;
        }
        Step step;
        if (int rc = find_component(root ? *root : "", root_fd, dir, dir_host, &part, &step))
            return rc;
        dir = step.inside ? step.folder : nullptr;
        dir_host = step.next;
    }
    return 0;
}

int host_resolve(const char* dos_path, HostPath* out, bool allow_wildcards) {
    // A call that looks at files by their paths sees every byte written so far.
    dos_write_held();
    Components c;
    if (int rc = split_absolute(dos_path, &c)) return rc;
    if (join_dos(c).size() + 1 > static_cast<size_t>(DOS_MAX_PATH)) return DOS_ENOPATH;
    MachineState& m = machine_state();
    DriveState& drive = m.drives[c.drive];
    // A device known by several letters is now in use under this one.
    int owner = drive.same_as >= 0 ? drive.same_as : c.drive;
    if (drive.last_used_as >= 0 || m.drives[owner].last_used_as >= 0) {
        m.drives[owner].last_used_as = c.drive;
        for (DriveState& other : m.drives)
            if (other.same_as == owner) other.last_used_as = c.drive;
    }
    if (int rc = drive_ready(c.drive, false)) return rc;
    if (int rc = drive_backend(c.drive).resolve(c.drive, &c.parts, allow_wildcards, out)) return rc;
    out->dos = join_dos(c);
    return 0;
}

int folder_resolve(int drive, std::vector<std::string>* parts, bool allow_wildcards,
                   HostPath* out) {
    const std::string root = *drive_root(drive);
    HostPath r;
    r.drive = drive;
    r.is_root = parts->empty();
    // A root folder that is not there (taken away behind the machine's back) holds nothing.
    // The kept root is asked about again where the walk finds nothing in it, or names it alone.
    bool checked = r.is_root;
    HostDirRef root_fd = root_dir(root, checked);
    HostDirRef dir = root_fd;
    std::string cur = root;
    for (size_t i = 0; i < parts->size(); ++i) {
        std::string& part = (*parts)[i];
        bool last = i + 1 == parts->size();
        if (has_wildcard(part)) {
            if (!(last && allow_wildcards)) return DOS_ENOPATH;
            r.host = host_join(cur, part);
            r.leaf = part;
            r.name_dir = r.dir = dir;
            r.name_entry = r.entry = part;
            break;
        }
        if (dos_is_device_name(part.c_str())) {
            if (!last) return DOS_ENOPATH;
            r.is_device = true;
        }
        Step step;
        if (int rc = find_component(root, root_fd, dir, cur, &part, &step)) return rc;
        if (i == 0 && !checked && (step.name.empty() || !step.inside)) {
            checked = true;
            HostDirRef now = root_dir(root, true);
            if (now != root_fd) {
                root_fd = dir = now;
                --i;
                continue;
            }
        }
        if (step.name.empty()) {
            if (!last) return DOS_ENOPATH;
            r.host = host_join(cur, host_spelling(part));
            r.leaf = part;
            r.name_dir = r.dir = dir;
            r.name_entry = r.entry = host_spelling(part);
            break;
        }
        if (!step.inside) return DOS_EACCES;
        if (!last && !S_ISDIR(step.st.st_mode)) return DOS_ENOPATH;
        if (last) {
            r.exists = true;
            r.is_dir = S_ISDIR(step.st.st_mode);
            r.is_special = !r.is_dir && !S_ISREG(step.st.st_mode);
            r.is_link = step.is_link;
            r.leaf = part;
            r.name_host = host_join(cur, step.name);
            r.name_dir = dir;
            r.name_entry = step.name;
            r.dir = step.is_link ? step.target_dir : dir;
            r.entry = step.is_link ? step.target_name : step.name;
            r.self = step.folder;
        }
        cur = step.next;
        if (!last) dir = step.folder;
    }
    if (r.is_root) {
        r.exists = true;
        r.is_dir = true;
        r.host = root;
        r.name_dir = r.dir = r.self = root_fd;
    } else if (r.exists) {
        r.host = cur;
    }
    if (r.name_host.empty()) r.name_host = r.host;
    *out = r;
    return 0;
}

int host_final_path(const char* dos_path, char* out, size_t size) {
    HostPath r;
    std::string result = dos_path ? dos_path : "";
    if (dos_path && host_resolve(dos_path, &r) == 0 && r.is_link) {
        // The target's DOS path: its host names below the drive's root, as DOS shows them; it
        // must lead back to the same file (a name that differs only in case could shadow it).
        const std::string root = *drive_root(r.drive);
        std::vector<std::string> rp = split_host(root), tp = split_host(r.host);
        result = std::string(1, static_cast<char>('A' + r.drive)) + ":";
        for (size_t i = rp.size(); i < tp.size(); ++i) result += "\\" + host_dos_name(tp[i]);
        HostPath back;
        if (host_resolve(result.c_str(), &back) != 0 || back.host != r.host || back.is_link)
            return DOS_EACCES;
    }
    if (result.size() + 1 > size) return DOS_ENOPATH;
    std::memmove(out, result.c_str(), result.size() + 1);
    return 0;
}

int dos_get_current_drive() {
    return machine_state().current_drive;
}

int dos_set_current_drive(int drive) {
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    machine_state().current_drive = drive;
    return 0;
}

int dos_get_current_dir(int drive_number, char* out, size_t size) {
    MachineState& m = machine_state();
    int drive = drive_number == 0 ? m.current_drive : drive_number - 1;
    if (!drive_mapped(drive)) return DOS_EDRIVE;
    const std::string& cur = m.drives[drive].current_dir;
    if (cur.size() + 1 > size) return DOS_ENOPATH;
    std::memcpy(out, cur.c_str(), cur.size() + 1);
    return 0;
}

int dos_set_current_dir(const char* path) {
    HostPath r;
    if (int rc = host_resolve(path, &r))
        return rc == DOS_EDRIVE || rc == DOS_ENOT_READY ? rc : DOS_ENOPATH;
    if (!r.exists || !r.is_dir) return DOS_ENOPATH;
    machine_state().drives[r.drive].current_dir = r.dos.substr(3);
    return 0;
}
