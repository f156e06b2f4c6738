// kvkit kit build SOURCE -o OUT: a kit's disks from the folder its author writes.
//
//   SOURCE/PACKING.LST            the packing list; AN_ENTRY lines may leave out f[...] and s[...]
//   SOURCE/DEFAULT.RSP, USER.RSP  response files (optional), MEMMGR.DAT the memory managers
//   SOURCE/files/...              the entries' files under their p[...] paths
//   SOURCE/disk1/...              more files for disk 1 as they are (the installer's program)
//   SOURCE/messages/*.src         message sources: NAME.MSG.src, NAME.IDX.src into NLS\ENGLISH
//                                 (a folder LANG/ of them into NLS\LANG); .MSG .IDX .HEP copied
//   SOURCE/overlay/*.ovl.txt      overlay descriptions: RUN.ovl.txt as _RUN.OVL, X_RUN.ovl.txt as
//                                 X_RUN.OVL
//
// Disk 1 holds what the installer reads before it asks for any disk; the entries follow in the
// order an installation copies them, each disk filled as far as a floppy of the size holds, so
// that an installation of every module asks for each disk once. The kit is built into a folder
// beside OUT, checked as `kvkit kit check` checks a kit, and only then moved into OUT.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "disk_build.h"
#include "host_file.h"
#include "installer/description/description_text.h"
#include "installer/description/description_tokens.h"
#include "installer/description/packing_list.h"
#include "kit_check.h"
#include "kit_placement.h"
#include "locale/country.h"
#include "messages/message_source.h"
#include "overlay_build.h"
#include "pack_encoder.h"
#include "platform/base/code_page.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/machine.h"
#include "platform/image/disk_image.h"
#include "shown_text.h"
#include "transfer/copy_questions.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t k_line_limit = 255;  // the installer's line buffer, line end included

// DOS names and paths are in the kit's code page (the machine's, set up by the build): the
// platform's own upper-casing, 8.3 rule and host spelling keep a double-byte character whole.
std::string upper(const std::string& s) {
    return dos_upper(s);
}

// A DOS 8.3 name as FAT stores it (upper case, no character DOS refuses; 8.3 counts bytes).
bool is_dos_name(const std::string& name) {
    return is_short_name(name) && name.find('\x7F') == std::string::npos && upper(name) == name;
}

// The names of a DOS path ("BIN\TOOL.EXE"), split at the backslashes that are characters.
std::vector<std::string> dos_names(std::string path) {
    std::vector<std::string> names;
    for (size_t at; (at = dos_last_backslash(path)) != std::string::npos; path.resize(at))
        names.insert(names.begin(), path.substr(at + 1));
    names.insert(names.begin(), path);
    return names;
}

// The host path of a DOS path below a folder: each name in its host spelling (UTF-8).
std::string host_of(const std::string& below) {
    std::string s;
    for (const std::string& name : dos_names(below))
        s += (s.empty() ? "" : "/") + host_spelling(name);
    return s;
}

// A file to write onto a disk: from a host file, or bytes the build made.
struct Made {
    std::string path;   // below the disk's root, upper case
    std::string from;   // host file to copy, or ""
    std::string bytes;  // else these
    struct timespec time {};
};

// One AN_ENTRY line of a group an installation copies.
struct Entry {
    size_t line = 0;          // index into the list's lines
    std::string disk_path;    // below the disk's root, upper case
    std::string packed_path;  // its packed name there
    int file = -1;            // index into Build::files
    bool has_disk = false, has_size = false;
    int pinned = 0;
    int disk = 0;
};

// One source file of the entries, packed or not.
struct SourceFile {
    std::string host;
    std::string stored;  // the name a packed form stores
    uint64_t plain = 0;
    struct timespec time {};
    bool packed = false;  // its packed form is smaller and is used
    uint64_t packed_size = 0;
    std::string staged;  // the packed form's host file
    bool moved = false;  // staged has moved onto its first disk
};

struct Build {
    std::string source, out;
    int kib = 1440;
    bool images = false, pack = true;
    bool have_epoch = false;
    struct timespec epoch {};
    int code_page = 0;  // of the kit's names and texts; 0 until given or found

    std::string list_path;  // SOURCE's PACKING.LST
    struct timespec list_time {};
    std::vector<std::string> lines;  // PACKING.LST, each with its line end
    std::vector<Entry> entries;      // in the order an installation copies them
    std::vector<SourceFile> files;
    std::vector<Made> first;  // disk 1's own files, PACKING.LST last
    std::vector<std::string> problems;
    std::string temp;

    void problem(const std::string& text) { problems.push_back(text); }
    void at_line(size_t line, const std::string& text) {
        problem(list_path + ":" + std::to_string(line + 1) + ": " + text);
    }
    struct timespec time_of(const struct stat& st) const {
        return have_epoch ? epoch : st.st_mtim;
    }
};

int usage() {
    std::fprintf(
        stderr,
        "usage: kvkit kit build SOURCE -o OUT [--disk-size 360|720|1200|1440|2880] [--images]"
        " [--no-pack] [--code-page N]\n");
    return 2;
}

// The entry of a host folder whose name is `name` without regard to case (an all upper-case
// one first, as the DOS machine takes it), or "".
std::string find_in(const std::string& folder, const std::string& name) {
    static std::map<std::string, std::map<std::string, std::string>> listings;
    auto it = listings.find(folder);
    if (it == listings.end()) {
        std::map<std::string, std::string> names;
        std::error_code ec;
        std::vector<std::string> all;
        for (const auto& e : fs::directory_iterator(folder, ec))
            all.push_back(e.path().filename().string());
        std::sort(all.begin(), all.end());
        for (const std::string& n : all) {
            std::string dos = dos_spelling(n);
            auto [at, fresh] = names.emplace(upper(dos), n);
            if (!fresh && dos == upper(dos)) at->second = n;
        }
        it = listings.emplace(folder, std::move(names)).first;
    }
    auto found = it->second.find(upper(name));
    return found == it->second.end() ? "" : folder + "/" + found->second;
}

// The host file of a path below a folder ("BIN\TOOL.EXE"), matched without regard to case.
std::string find_below(const std::string& folder, const std::string& below) {
    std::string at = folder;
    for (const std::string& name : dos_names(below))
        if ((at = find_in(at, name)).empty()) break;
    return at;
}

bool stat_file(const std::string& path, struct stat* st) {
    return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// A file found below a host folder: its path below it in DOS form (not yet upper-cased), and as
// the host names it.
struct Found {
    std::string dos, host;
};

// Every regular file below a host folder.
void walk(const std::string& root, const Found& below, std::vector<Found>* out) {
    std::error_code ec;
    std::vector<fs::directory_entry> here;
    for (const auto& e :
         fs::directory_iterator(root + (below.host.empty() ? "" : "/" + below.host), ec))
        here.push_back(e);
    std::sort(here.begin(), here.end());
    for (const auto& e : here) {
        std::string name = e.path().filename().string();
        Found path{below.dos.empty() ? dos_spelling(name) : below.dos + "\\" + dos_spelling(name),
                   below.host.empty() ? name : below.host + "/" + name};
        if (e.is_directory(ec))
            walk(root, path, out);
        else if (e.is_regular_file(ec))
            out->push_back(path);
    }
}

bool dos_path_ok(const std::string& path) {
    for (const std::string& name : dos_names(path))
        if (!is_dos_name(name)) return false;
    return true;
}

// Disk 1's own files: the description files, the messages, the overlay, SOURCE/disk1.
void read_first_disk(Build& b) {
    struct stat st;
    for (const char* name : {"DEFAULT.RSP", "USER.RSP", "MEMMGR.DAT"}) {
        std::string host = find_in(b.source, name);
        if (!host.empty() && stat_file(host, &st))
            b.first.push_back({name, host, "", b.time_of(st)});
    }
    std::string programs = find_in(b.source, "disk1");
    if (!programs.empty()) {
        std::vector<Found> paths;
        walk(programs, {}, &paths);
        for (const Found& f : paths) {
            const std::string& p = f.dos;
            if (!dos_path_ok(upper(p))) {
                b.problem(programs + "/" + f.host + ": not a DOS 8.3 name");
                continue;
            }
            stat_file(programs + "/" + f.host, &st);
            b.first.push_back({upper(p), programs + "/" + f.host, "", b.time_of(st)});
        }
    }
    std::string messages = find_in(b.source, "messages");
    if (!messages.empty()) {
        std::vector<Found> paths;
        walk(messages, {}, &paths);
        for (const Found& f : paths) {
            std::vector<std::string> names = dos_names(f.dos);
            if (names.size() > 2) continue;  // deeper than one language folder
            std::string language = names.size() == 1 ? "ENGLISH" : upper(names[0]);
            std::string name = upper(names.back());
            std::string host = messages + "/" + f.host;
            bool compiled = name.size() > 4 && name.ends_with(".SRC");
            if (compiled) name.resize(name.size() - 4);
            std::string ext = name.size() > 4 ? name.substr(name.size() - 4) : "";
            if (ext != ".MSG" && ext != ".IDX" && ext != ".HEP") continue;
            if (compiled && ext == ".HEP") continue;
            std::string path = "NLS\\" + language + "\\" + name;
            if (!dos_path_ok(path)) {
                b.problem(host + ": " + path + " is not a DOS 8.3 path");
                continue;
            }
            stat_file(host, &st);
            Made m{path, host, "", b.time_of(st)};
            if (compiled) {
                std::string text, error;
                m.from.clear();
                if (!read_host_file(host, &text, &error)) {
                    b.problem(error);
                    continue;
                }
                int rc = ext == ".IDX" ? err_compile_source(text, &m.bytes, &error)
                                       : msg_compile_source(text, &m.bytes, &error);
                if (rc != 0) {
                    b.problem(host + ": " + shown_message(error));
                    continue;
                }
            }
            b.first.push_back(m);
        }
    }
    std::string overlay = find_in(b.source, "overlay");
    if (!overlay.empty()) {
        std::vector<Found> paths;
        walk(overlay, {}, &paths);
        for (const Found& f : paths) {
            const std::string& p = f.dos;
            std::string name = upper(p);
            if (name.find('\\') != std::string::npos) continue;
            std::string host = overlay + "/" + f.host;
            stat_file(host, &st);
            if (name.ends_with(".OVL")) {
                b.first.push_back({name, host, "", b.time_of(st)});
                continue;
            }
            if (!name.ends_with(".OVL.TXT")) continue;
            name = name.substr(0, name.size() - 8);
            if (name == "RUN") name = "_RUN";
            name += ".OVL";
            std::string text, error;
            Made m{name, "", "", b.time_of(st)};
            if (!is_dos_name(name)) {
                b.problem(host + ": " + name + " is not a DOS 8.3 name");
            } else if (!read_host_file(host, &text, &error)) {
                b.problem(error);
            } else if (!ovl_build_text(text, &m.bytes, &error)) {
                b.problem(host + ": " + shown_message(error));
            } else {
                b.first.push_back(m);
            }
        }
    }
    std::set<std::string> seen;
    for (const Made& m : b.first)
        if (!seen.insert(m.path).second) b.problem("disk 1 would get two files " + m.path);
    // The installer starts only with its message file and its screen's overlay, which it looks
    // for on its own disk and on the machine's PATH: a kit without them passes every check of
    // its list and still cannot start.
    auto holds = [&b](const char* ending) {
        for (const Made& m : b.first)
            if (m.path.ends_with(ending)) return true;
        return false;
    };
    if (!holds(".MSG"))
        std::fprintf(
            stderr,
            "kvkit kit build: warning: %s has no message file for disk 1 "
            "(messages/INSTALL.MSG.src): "
            "the installer cannot start from these disks unless the machine's PATH holds one\n",
            b.source.c_str());
    if (!holds("_RUN.OVL"))
        std::fprintf(
            stderr,
            "kvkit kit build: warning: %s has no overlay for disk 1 (overlay/RUN.ovl.txt): the "
            "installer cannot start from these disks unless the machine's PATH holds one\n",
            b.source.c_str());
}

std::string without_line_end(const std::string& line) {
    return line.substr(0, line.find_first_of("\r\n"));
}

// The packing list's lines, its groups and the entries an installation copies, in its order:
// the group Common first, then each module's, then any other group, entries in list order.
bool read_packing_list(Build& b) {
    b.list_path = find_in(b.source, "PACKING.LST");
    struct stat st;
    std::string text, error;
    if (b.list_path.empty() || !stat_file(b.list_path, &st)) {
        b.problem(b.source + "/PACKING.LST: missing");
        return false;
    }
    if (!read_host_file(b.list_path, &text, &error)) {
        b.problem(error);
        return false;
    }
    b.list_time = b.time_of(st);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        end = end == std::string::npos ? text.size() : end + 1;
        b.lines.push_back(text.substr(at, end - at));
        at = end;
    }
    std::vector<std::string> modules;
    std::vector<std::string> group_order;               // upper-case names, first lines only
    std::map<std::string, std::vector<size_t>> groups;  // upper-case name -> its entry lines
    enum { before, in, after } list = before;
    std::string group;  // upper case; "" outside a group, "\n" in a group that is passed over
    for (size_t i = 0; i < b.lines.size(); ++i) {
        std::string line = without_line_end(b.lines[i]);
        const char* t = skip_blanks(line.c_str());
        if (list == in) {
            char name[DESCRIPTION_LINE_SIZE];
            if (starts_with_word(line.c_str(), "END_MODULES"))
                list = after;
            else if (pl_module_name(line.c_str(), name, sizeof name) && std::strstr(t, "] c["))
                modules.push_back(name);
            continue;
        }
        if (list == before && starts_with_word(line.c_str(), "BEGIN_MODULES")) {
            list = in;
            continue;
        }
        if (starts_with_word(line.c_str(), "BEGIN_GROUP")) {
            char name[DESCRIPTION_LINE_SIZE];
            if (find_token(line.c_str(), "n[", name, sizeof name) &&
                pl_is_group_line(line.c_str(), name) && !groups.count(upper(name))) {
                group = upper(name);
                groups[group];
                group_order.push_back(group);
            } else {
                group = "\n";
            }
            continue;
        }
        if (starts_with_word(line.c_str(), "END_GROUP")) {
            group.clear();
            continue;
        }
        if (!group.empty() && group != "\n" && starts_with_word(t, "AN_ENTRY") &&
            pl_is_copyable_entry(t))
            groups[group].push_back(i);
    }
    std::vector<std::string> order{"COMMON"};
    for (const std::string& m : modules) order.push_back(upper(m));
    order.insert(order.end(), group_order.begin(), group_order.end());
    std::set<std::string> taken;
    for (const std::string& g : order) {
        if (!groups.count(g) || !taken.insert(g).second) continue;
        for (size_t line : groups[g]) {
            Entry e;
            e.line = line;
            b.entries.push_back(e);
        }
    }
    return true;
}

std::string number_text(uint64_t n) {
    return std::to_string(n);
}

bool all_digits(const std::string& s) {
    return !s.empty() && s.size() < 10 && s.find_first_not_of("0123456789") == std::string::npos;
}

// Each entry's disk path, source file, given disk and size.
void read_entries(Build& b) {
    std::string files = find_in(b.source, "files");
    std::map<std::string, int> by_host;
    std::map<std::string, size_t> packed_names;     // packed name -> the entry line that has it
    std::map<std::string, std::string> disk_paths;  // packed name -> disk path
    for (Entry& e : b.entries) {
        std::string line = without_line_end(b.lines[e.line]);
        const char* t = line.c_str();
        char value[DESCRIPTION_LINE_SIZE];
        if (!find_token(t, " p[", value, sizeof value) || !value[0]) {
            b.at_line(e.line, "AN_ENTRY without p[...]: no file to copy");
            continue;
        }
        std::string p = host_spelling(value);  // as the author reads it (UTF-8)
        const char* rest = value;
        EntryPlace place = entry_place(value, &rest);
        std::string path = place == EntryPlace::windows  ? std::string("WINDOWS\\") + rest
                           : place == EntryPlace::client ? std::string("KVCLIENT\\") + rest
                                                         : std::string(value);
        std::replace(path.begin(), path.end(), '/', '\\');
        path = upper(path);
        if (!dos_path_ok(path)) {
            b.at_line(e.line, "p[" + p + "] is not a path of DOS 8.3 names below the disk's root");
            continue;
        }
        e.disk_path = path;
        char packed[DESCRIPTION_LINE_SIZE];
        if (packed_source_name(path.c_str(), packed, sizeof packed) != 0) {
            b.at_line(e.line, "p[" + p + "] is too long");
            continue;
        }
        e.packed_path = packed;
        // The installer takes NAME.EX_ for NAME.EXT: two files with one packed name would be
        // taken for each other on a disk.
        auto [same, fresh] = disk_paths.emplace(e.packed_path, path);
        if (!fresh && same->second != path) {
            b.at_line(e.line, "p[" + p + "] and the entry of line " +
                                  std::to_string(packed_names[e.packed_path] + 1) + " (" +
                                  same->second + ") share the packed name " + e.packed_path +
                                  ": the installer would take one for the other");
            continue;
        }
        packed_names.emplace(e.packed_path, e.line);

        e.has_disk = find_token(t, " f[", value, sizeof value);
        if (e.has_disk) {
            if (!all_digits(value) || std::atoi(value) < 1 || std::atoi(value) > 99) {
                b.at_line(
                    e.line,
                    std::string("f[") + value +
                        "]: the build numbers the disks from 1; give a number or leave f[...] out");
                continue;
            }
            e.pinned = std::atoi(value);
        }
        std::string host = files.empty() ? "" : find_below(files, path);
        struct stat st;
        if (host.empty() || !stat_file(host, &st)) {
            b.at_line(e.line, "p[" + p + "]: no file " + b.source + "/files/" + host_of(path));
            continue;
        }
        auto known = by_host.find(host);
        if (known == by_host.end()) {
            SourceFile f;
            f.host = host;
            f.stored = dos_names(path).back();
            f.plain = static_cast<uint64_t>(st.st_size);
            f.time = b.time_of(st);
            known = by_host.emplace(host, static_cast<int>(b.files.size())).first;
            b.files.push_back(f);
        }
        e.file = known->second;
        const SourceFile& f = b.files[static_cast<size_t>(e.file)];
        e.has_size = find_token(t, " s[", value, sizeof value);
        if (e.has_size && !value[0]) e.has_size = false;
        if (f.plain > 0xFFFFFFFFull) {
            b.at_line(e.line, host + " is larger than 4 GiB, more than s[...] can give");
        } else if (e.has_size && (!all_digits(value) || std::stoull(value) != f.plain)) {
            b.at_line(e.line, std::string("s[") + value + "] but " + host + " has " +
                                  number_text(f.plain) + " bytes");
        }
    }
    // Files of SOURCE/files that no entry names are left out, and said so.
    if (!files.empty()) {
        std::vector<Found> all;
        walk(files, {}, &all);
        for (const Found& f : all)
            if (!by_host.count(files + "/" + f.host))
                std::fprintf(stderr, "kvkit kit build: %s/%s: no entry names it; left out\n",
                             files.c_str(), f.host.c_str());
    }
}

// Packs every entry's file side by side, keeping the packed form where it is smaller.
bool pack_files(Build& b) {
    if (!b.pack || b.files.empty()) return true;
    std::string staging = b.temp + "/.packed";
    fs::create_directories(staging);
    std::vector<size_t> order(b.files.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The largest first, so that no core is left with a large file at the end.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t x, size_t y) { return b.files[x].plain > b.files[y].plain; });
    std::vector<std::string> failed(b.files.size());
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t k; (k = next.fetch_add(1)) < order.size();) {
            SourceFile& f = b.files[order[k]];
            std::string data, error;
            if (!read_host_file(f.host, &data, &error)) {
                failed[order[k]] = error;
                continue;
            }
            std::vector<uint8_t> packed = pack_encode(reinterpret_cast<const uint8_t*>(data.data()),
                                                      data.size(), f.stored.c_str());
            if (packed.size() >= data.size()) continue;
            std::string staged = staging + "/" + std::to_string(order[k]);
            std::FILE* out = std::fopen(staged.c_str(), "wb");
            bool ok = out && std::fwrite(packed.data(), 1, packed.size(), out) == packed.size();
            if (out && std::fclose(out) != 0) ok = false;
            if (!ok) {
                failed[order[k]] = "cannot write " + staged + ": " + std::strerror(errno);
                continue;
            }
            f.packed = true;
            f.packed_size = packed.size();
            f.staged = staged;
        }
    };
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    threads = static_cast<unsigned>(std::min<size_t>(threads, order.size()));
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    for (const std::string& f : failed)
        if (!f.empty()) b.problem(f);
    return b.problems.empty();
}

// PACKING.LST with every entry's disk and size written in: the line as the author wrote it, with
// " f[N]" after the keyword and " s[N] " after p[...] where they were left out.
std::string list_text(Build& b, bool report) {
    std::vector<std::string> lines = b.lines;
    for (const Entry& e : b.entries) {
        std::string& line = lines[e.line];
        if (!e.has_size) {
            size_t p = line.find(" p[");
            size_t close = line.find(']', p + 3);
            std::string size =
                " s[" + number_text(b.files[static_cast<size_t>(e.file)].plain) + "]";
            char after = close + 1 < line.size() ? line[close + 1] : '\n';
            if (after != ' ') size += ' ';
            line.insert(close + 1, size);
        }
        if (!e.has_disk) {
            size_t keyword = static_cast<size_t>(skip_blanks(line.c_str()) - line.c_str()) + 8;
            line.insert(keyword, " f[" + std::to_string(e.disk) + "]");
        }
        if (report && (!e.has_size || !e.has_disk) && line.size() > k_line_limit)
            b.at_line(e.line, "with its f[...] and s[...] written in, the line is longer than " +
                                  std::to_string(k_line_limit) +
                                  " characters (the installer's limit)");
    }
    std::string text;
    for (const std::string& line : lines) text += line;
    return text;
}

// The placement, with disk 1's own files and a packing list of `list_bytes` bytes on disk 1.
bool place(Build& b, uint64_t list_bytes, std::vector<DiskRoom>* disks) {
    DiskRoom first(b.kib);
    for (const Made& m : b.first) {
        uint64_t bytes = m.from.empty() ? m.bytes.size() : 0;
        struct stat st;
        if (!m.from.empty() && stat(m.from.c_str(), &st) == 0)
            bytes = static_cast<uint64_t>(st.st_size);
        if (!first.add(m.path, bytes)) {
            b.problem(
                "disk 1's own files (what the installer reads before it asks for a disk) do not "
                "fit on a " +
                std::to_string(b.kib) + " KiB disk: " + m.path + " is beyond its " +
                number_text(first.capacity()) + " bytes");
            return false;
        }
    }
    if (!first.add("PACKING.LST", list_bytes) || !first.add("DISK1", 0)) {
        b.problem("disk 1's own files and PACKING.LST do not fit on a " + std::to_string(b.kib) +
                  " KiB disk");
        return false;
    }
    std::vector<PlacedEntry> placed;
    for (const Entry& e : b.entries) {
        const SourceFile& f = b.files[static_cast<size_t>(e.file)];
        placed.push_back(
            {f.packed ? e.packed_path : e.disk_path, f.packed ? f.packed_size : f.plain, e.pinned});
    }
    PlacementFailure failure;
    if (!place_entries(first, &placed, disks, &failure)) {
        const Entry& e = b.entries[failure.entry];
        b.at_line(e.line, b.files[static_cast<size_t>(e.file)].host + ": " + failure.text);
        return false;
    }
    for (size_t i = 0; i < placed.size(); ++i) b.entries[i].disk = placed[i].disk;
    return true;
}

int set_time(const std::string& path, const struct timespec& t) {
    struct timespec times[2] = {t, t};
    return utimensat(AT_FDCWD, path.c_str(), times, 0);
}

bool later(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Writes one file of a disk; folders along its path are made. `move` takes the host file
// instead of copying it (a staged packed form).
bool write_made(Build& b, const std::string& disk, const Made& m, bool move) {
    std::string to = disk + "/" + host_of(m.path);
    std::error_code ec;
    fs::create_directories(fs::path(to).parent_path(), ec);
    bool ok = !ec;
    if (ok && !m.from.empty()) {
        if (move)
            ok = std::rename(m.from.c_str(), to.c_str()) == 0;
        else
            ok = fs::copy_file(m.from, to, fs::copy_options::overwrite_existing, ec) && !ec;
    } else if (ok) {
        std::FILE* f = std::fopen(to.c_str(), "wb");
        ok = f && std::fwrite(m.bytes.data(), 1, m.bytes.size(), f) == m.bytes.size();
        if (f && std::fclose(f) != 0) ok = false;
    }
    if (ok) ok = set_time(to, m.time) == 0;
    if (!ok) b.problem("cannot write " + to + ": " + std::strerror(errno));
    return ok;
}

// Folders dated by the newest file below them, so that the same source gives the same tree.
void date_folders(const std::string& root) {
    std::error_code ec;
    std::vector<std::string> folders;
    for (const auto& e : fs::recursive_directory_iterator(root, ec))
        if (e.is_directory(ec)) folders.push_back(e.path().string());
    folders.push_back(root);
    // Deepest first: a folder's newest file is then known from what it holds.
    std::sort(folders.begin(), folders.end(),
              [](const std::string& x, const std::string& y) { return x.size() > y.size(); });
    for (const std::string& folder : folders) {
        struct timespec newest {};
        bool any = false;
        for (const auto& e : fs::directory_iterator(folder, ec)) {
            struct stat st;
            if (stat(e.path().c_str(), &st) != 0) continue;
            if (S_ISDIR(st.st_mode) && fs::is_empty(e.path(), ec)) continue;
            if (!any || later(st.st_mtim, newest)) newest = st.st_mtim;
            any = true;
        }
        if (any) set_time(folder, newest);
    }
}

bool write_disks(Build& b, const std::string& list, int count) {
    std::vector<std::string> folders;
    for (int n = 1; n <= count; ++n) {
        folders.push_back(b.temp + "/disk" + std::to_string(n));
        fs::create_directories(folders.back());
    }
    for (const Made& m : b.first)
        if (!write_made(b, folders[0], m, false)) return false;
    if (!write_made(b, folders[0], {"PACKING.LST", "", list, b.list_time}, false)) return false;
    // Each entry's file once per disk it is placed on; a staged packed form moves to its first.
    std::set<std::pair<int, std::string>> done;
    for (const Entry& e : b.entries) {
        SourceFile& f = b.files[static_cast<size_t>(e.file)];
        std::string path = f.packed ? e.packed_path : e.disk_path;
        if (!done.insert({e.disk, path}).second) continue;
        Made m{path, f.packed ? f.staged : f.host, "", f.time};
        bool move = f.packed && !f.moved;
        const std::string& folder = folders[static_cast<size_t>(e.disk - 1)];
        if (!write_made(b, folder, m, move)) return false;
        if (move) {
            f.staged = folder + "/" + host_of(path);  // further copies come from the first
            f.moved = true;
        }
    }
    for (int n = 1; n <= count; ++n) {
        Made marker{disk_marker(n), "", "", b.list_time};
        if (!write_made(b, folders[static_cast<size_t>(n - 1)], marker, false)) return false;
        date_folders(folders[static_cast<size_t>(n - 1)]);
    }
    return true;
}

// A problem of the check, told of the files the author knows: the packing list and the response
// files as SOURCE has them (same lines), the rest as OUT will hold them.
std::string shown_problem(const Build& b, const KitProblem& p) {
    std::string file = p.file;
    if (file.rfind(b.temp + "/", 0) == 0) {
        std::string rest = file.substr(b.temp.size() + 1);
        std::string below = rest.substr(rest.find_first_of("/:") + 1);
        if (!below.empty() && below[0] == '\\') below.erase(0, 1);
        std::string source =
            below.find_first_of("/\\") == std::string::npos ? find_in(b.source, below) : "";
        bool description = below == "PACKING.LST" || below == "DEFAULT.RSP" || below == "USER.RSP";
        file = description && !source.empty() ? source : b.out + "/" + rest;
    }
    std::string text = (p.warning ? "warning: " : "") + p.text;
    return p.line ? file + ":" + std::to_string(p.line) + ": " + text : file + ": " + text;
}

bool is_kit_item(const std::string& name) {
    if (name.rfind("disk", 0) != 0) return false;
    std::string n = name.substr(4);
    if (n.ends_with(".img")) n.resize(n.size() - 4);
    return all_digits(n);
}

// Moves the built disks into OUT in place of the disks of an earlier build there; OUT's other
// files stay.
bool move_in(Build& b, int count) {
    std::error_code ec;
    fs::create_directories(b.out, ec);
    if (ec) {
        b.problem("cannot make " + b.out + ": " + ec.message());
        return false;
    }
    std::string old = b.temp + "/.old";
    fs::create_directories(old, ec);
    for (const auto& e : fs::directory_iterator(b.out, ec)) {
        std::string name = e.path().filename().string();
        if (!is_kit_item(name)) continue;
        if (std::rename(e.path().c_str(), (old + "/" + name).c_str()) != 0) {
            b.problem("cannot replace " + e.path().string() + ": " + std::strerror(errno));
            return false;
        }
    }
    for (int n = 1; n <= count; ++n) {
        for (std::string name : {"disk" + std::to_string(n), "disk" + std::to_string(n) + ".img"}) {
            std::string from = b.temp + "/" + name;
            if (!fs::exists(from, ec)) continue;
            if (std::rename(from.c_str(), (b.out + "/" + name).c_str()) != 0) {
                b.problem("cannot move " + from + " into " + b.out + ": " + std::strerror(errno));
                return false;
            }
        }
    }
    return true;
}

int finish(Build& b, int rc) {
    for (const std::string& p : b.problems) std::fprintf(stderr, "%s\n", p.c_str());
    if (!b.temp.empty()) {
        std::error_code ec;
        fs::remove_all(b.temp, ec);
    }
    if (rc) std::fprintf(stderr, "kvkit kit build: %s not written\n", b.out.c_str());
    return rc;
}

// The code page the kit's message sources declare in their code_page lines when they declare one
// alone, else 437: the page of the installer's texts is that of the kit's names.
int declared_code_page(const Build& b) {
    std::set<int> pages;
    std::error_code ec;
    std::string messages = find_in(b.source, "messages");
    if (messages.empty()) return 437;
    for (const auto& e : fs::recursive_directory_iterator(messages, ec)) {
        std::string text, error;
        if (!e.is_regular_file(ec) || !e.path().string().ends_with(".src") ||
            !read_host_file(e.path().string(), &text, &error))
            continue;
        for (size_t at = 0; at < text.size();) {
            size_t end = std::min(text.find('\n', at), text.size());
            std::string line = text.substr(at, end - at);
            int page = 0;
            if (std::sscanf(skip_blanks(line.c_str()), "code_page %d", &page) == 1 &&
                code_page_known(page))
                pages.insert(page);
            at = end + 1;
        }
    }
    return pages.size() == 1 ? *pages.begin() : 437;
}

// The build's DOS machine, for its code page: the names' and the packing list's.
bool set_code_page(Build& b) {
    if (!b.code_page) b.code_page = declared_code_page(b);
    std::string error;
    if (machine_load_text("[drives]\nC = . [protected]\n[machine]\ncode_page = " +
                              std::to_string(b.code_page) + "\n",
                          ".", "KVKIT.EXE", &error) != 0) {
        std::fprintf(stderr, "kvkit kit build: %s\n", error.c_str());
        return false;
    }
    locale_load(LOCALE_ALL, "");
    return true;
}

int build(Build& b) {
    struct stat st;
    if (stat(b.source.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kvkit kit build: %s is not a folder\n", b.source.c_str());
        return 1;
    }
    if (stat(b.out.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "kvkit kit build: %s is not a folder\n", b.out.c_str());
        return 1;
    }
    if (!set_code_page(b)) return 1;
    if (!read_packing_list(b)) return finish(b, 1);
    read_first_disk(b);
    read_entries(b);
    if (!b.problems.empty()) return finish(b, 1);

    fs::path out = fs::absolute(b.out);
    std::error_code ec;
    fs::create_directories(out.parent_path(), ec);
    std::string pattern =
        (out.parent_path() / ("." + out.filename().string() + ".kvkit-build-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    if (!mkdtemp(name.data())) {
        std::fprintf(stderr, "kvkit kit build: cannot make a folder beside %s: %s\n", b.out.c_str(),
                     std::strerror(errno));
        return 1;
    }
    b.temp = name.data();
    if (!pack_files(b)) return finish(b, 1);

    // Written-in disk numbers can make the list longer, and a longer list can move files on:
    // placed again until the list fits the room it was given.
    std::vector<DiskRoom> disks;
    uint64_t reserved = 0;
    std::string list;
    for (int round = 0;; ++round) {
        for (Entry& e : b.entries) e.disk = 1;
        if (round == 0) reserved = list_text(b, false).size();
        if (!place(b, reserved, &disks)) return finish(b, 1);
        list = list_text(b, false);
        if (list.size() <= reserved) break;
        reserved = list.size();
    }
    list_text(b, true);
    int count = static_cast<int>(disks.size());
    if (count > KIT_CHECK_MAX_DISKS)
        b.problem("the kit needs " + std::to_string(count) + " disks of " + std::to_string(b.kib) +
                  " KiB, and a kit is checked on at most " + std::to_string(KIT_CHECK_MAX_DISKS) +
                  " (the drives A: to Z:): give a larger --disk-size");
    if (!b.problems.empty()) return finish(b, 1);
    if (!write_disks(b, list, count)) return finish(b, 1);
    std::vector<std::string> checked;
    for (int n = 1; n <= count; ++n) {
        std::string folder = b.temp + "/disk" + std::to_string(n);
        if (b.images) {
            std::string image = folder + ".img";
            if (disk_build_image(folder, image, b.kib, b.code_page) != 0) return finish(b, 1);
            // Dated as its disk's newest file, as the folder is.
            struct stat folder_st;
            if (stat(folder.c_str(), &folder_st) == 0) set_time(image, folder_st.st_mtim);
            checked.push_back(image);
        } else {
            checked.push_back(folder);
        }
    }
    std::vector<char*> paths;
    for (std::string& c : checked) paths.push_back(c.data());
    std::vector<KitProblem> found;
    int rc = kit_check_disks(static_cast<int>(paths.size()), paths.data(), &found, b.code_page);
    for (const KitProblem& p : found) {
        if (p.warning)
            std::fprintf(stderr, "%s\n", shown_problem(b, p).c_str());
        else
            b.problem(shown_problem(b, p));
    }
    if (rc != 0) {
        if (rc == 2) b.problem("kvkit kit build: the built disks cannot be checked");
        return finish(b, 1);
    }
    if (!move_in(b, count)) return finish(b, 1);

    size_t packed = 0;
    for (const SourceFile& f : b.files) packed += f.packed;
    std::printf("%s: %d disk%s of %d KiB; %zu file%s of the entries, %zu packed\n", b.out.c_str(),
                count, count == 1 ? "" : "s", b.kib, b.files.size(), b.files.size() == 1 ? "" : "s",
                packed);
    for (int n = 1; n <= count; ++n) {
        const DiskRoom& d = disks[static_cast<size_t>(n - 1)];
        std::printf("  disk%d%s: %llu of %llu bytes\n", n, b.images ? " (and .img)" : "",
                    static_cast<unsigned long long>(d.used()),
                    static_cast<unsigned long long>(d.capacity()));
    }
    return finish(b, 0);
}

}  // namespace

int run_kit_build(int argc, char** argv) {
    Build b;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc) {
            b.out = argv[++i];
        } else if (a == "--disk-size" && i + 1 < argc) {
            std::string v = argv[++i];
            b.kib = all_digits(v) ? std::atoi(v.c_str()) : 0;
            if (!disk_image_floppy_size(b.kib)) {
                std::fprintf(stderr,
                             "kvkit kit build: --disk-size takes 360, 720, 1200, 1440 or 2880\n");
                return 2;
            }
        } else if (a == "--images") {
            b.images = true;
        } else if (a == "--no-pack") {
            b.pack = false;
        } else if (a == "--code-page" && i + 1 < argc) {
            std::string v = argv[++i];
            b.code_page = all_digits(v) ? std::atoi(v.c_str()) : 0;
            if (!code_page_known(b.code_page)) {
                std::fprintf(
                    stderr,
                    "kvkit kit build: --code-page takes a code page the programs can show (%s)\n",
                    code_page_list());
                return 2;
            }
        } else if (!a.empty() && a[0] != '-' && b.source.empty()) {
            b.source = a;
        } else {
            return usage();
        }
    }
    if (b.source.empty() || b.out.empty()) return usage();
    while (b.source.size() > 1 && b.source.back() == '/') b.source.pop_back();
    while (b.out.size() > 1 && b.out.back() == '/') b.out.pop_back();
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch && *epoch) {
        std::string v = epoch;
        if (v.find_first_not_of("0123456789") != std::string::npos || v.size() > 12) {
            std::fprintf(stderr,
                         "kvkit kit build: SOURCE_DATE_EPOCH=%s is not a number of seconds\n",
                         epoch);
            return 2;
        }
        b.have_epoch = true;
        b.epoch.tv_sec = static_cast<time_t>(std::stoll(v));
    }
    return build(b);
}
