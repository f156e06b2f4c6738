// kvkit kit check DIR...: before a kit ships, what the installer would stumble on in it.
//
// The disks are given in order, disk 1 first, each a folder or a floppy image; they become the
// drives A:, B:, ... of a DOS machine (an image read-only), and PACKING.LST and the response
// files of disk 1 are read with the installer's own readers. Every problem is one line "FILE:LINE:
// problem" ("FILE: problem" for a whole file); lines the installer reads deliberately otherwise
// than they look are warnings. Exit code 0 when the kit is clean or has only warnings, 1 with
// problems, 2 on a usage error.

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "installer/description/description_files.h"
#include "installer/description/description_state.h"
#include "installer/description/description_text.h"
#include "installer/description/description_tokens.h"
#include "installer/description/packing_list.h"
#include "installer/description/response_file.h"
#include "installer/settings/install_settings.h"
#include "kit_check.h"
#include "locale/country.h"
#include "packed/packed_file_reader.h"
#include "platform/base/code_page.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_names.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine.h"
#include "subcommand.h"
#include "transfer/copy_questions.h"

namespace {

// Disk i becomes drive 'A' + i, so this limit also bounds the drive letters handed out in
// kit_check_disks, which refuses a longer list before it touches any disk.
constexpr int MAX_DISKS = KIT_CHECK_MAX_DISKS;

// Problems are collected during the checks and only sorted and handed out at the end, so a check
// may report a line it passed long ago, such as the start of a group that turns out to have no
// end.
struct Problem {
    int file;       // index into KitCheck::files
    uint32_t line;  // 0: the whole file
    std::string text;
    bool warning = false;  // what the installer does deliberately, but the kit may not mean
};

struct Disk {
    std::string folder;  // as given on the command line: a folder or a disk image
    bool image = false;
    char letter = 'A';
    // Filled once by index_disk before the checks start. Keys have no drive and no leading
    // backslash, as in "DIR\NAME.EXT", and are upper case, so a lookup must bring its path into
    // the same form first.
    std::map<std::string, uint32_t> files;  // upper-case path below the root -> size
};

// The operations of rule lines and the tokens each needs.
struct Operation {
    const char* name;
    // A null ends a shorter list. An operation with four tokens has no null, so a loop over this
    // array must stop both at a null and at the array's end.
    const char* tokens[4];
};
constexpr Operation OPERATIONS[] = {
    {"ModIni", {"f[", "s[", "k[", "v["}},    {"AddToIni", {"f[", "s[", "k[", "v["}},
    {"ModNetCfg", {"f[", "s[", "k[", "v["}}, {"ModFile", {"f[", "s[", "o[", nullptr}},
    {"DeleteFile", {"f[", nullptr}},         {"CreateDir", {"f[", nullptr}},
    {"AddIcon", {"t[", "g[", "n[", "c["}},   {"BackupFile", {"f[", nullptr}},
};

struct Module {
    std::string name;
    uint32_t line = 0;
    // Without "] c[" the name taken from the line still carries its "]" and the line end, so no
    // group can be looked up by it. check_packing_list reports such a module once and then skips
    // the group check for it.
    bool whole_name = true;  // its line has "] c[" after the name
};

// The state that the checks share. check_packing_list fills groups and modules, and
// check_response_file later relies on groups, so the packing list has to be checked first. The
// sets and maps of things already reported or expanded keep one cause from being reported for each
// entry it touches.
struct KitCheck {
    std::vector<Disk> disks;
    std::vector<std::string> files;  // host paths of the files problems are reported in
    std::vector<Problem> problems;
    int list_file = 0;
    std::vector<Module> modules;
    std::set<std::string> missing_markers;     // f[...] values already reported
    std::map<std::string, uint32_t> expanded;  // packed files already expanded: size
    std::set<std::string> bad_packed;          // packed files that do not expand
    std::map<std::string, uint32_t> groups;    // upper-case name -> line of its first group

    // Returns the index of a path and adds it on first use, so one path has one index. The indexes
    // also decide the order of the output, because the final sort compares them: a file registered
    // earlier is listed earlier.
    int file(const std::string& path) {
        for (size_t i = 0; i < files.size(); ++i)
            if (files[i] == path) return static_cast<int>(i);
        files.push_back(path);
        return static_cast<int>(files.size() - 1);
    }
    // Leaves warning at its default of false, which makes the whole check end with exit code 1.
    // Use warn() for something that must not fail the kit.
    void report(int in, uint32_t line, std::string text) {
        problems.push_back({in, line, std::move(text)});
    }
    void warn(int in, uint32_t line, std::string text) {
        problems.push_back({in, line, std::move(text), true});
    }
};

// In the kit's code page: a trail byte is no letter.
std::string upper(const std::string& s) {
    return dos_upper(s);
}

// Where a file of a disk is, as the user names it: FOLDER/DIR/NAME, or IMAGE:\DIR\NAME (as
// kvkit disk shows a file on an image).
std::string host_path(const Disk& disk, const std::string& below) {
    // An image path keeps its DOS spelling with backslashes, while a folder path is turned into
    // host names below.
    if (disk.image) return disk.folder + ":\\" + below;
    std::string path = disk.folder, rest = below, names;
    if (!path.empty() && path.back() != '/') path += '/';
    // Each name in its host spelling, split at the backslashes that are characters.
    for (size_t at; (at = dos_last_backslash(rest)) != std::string::npos; rest.resize(at))
        names = "/" + host_spelling(rest.substr(at + 1)) + names;
    return path + host_spelling(rest) + names;
}

std::string without_line_end(const char* text) {
    // Cuts at the first carriage return or line feed, or takes the whole text when there is
    // neither. Messages need this because a line end inside the text would break the rule of one
    // problem per output line.
    return std::string(text, std::strcspn(text, "\r\n"));
}

// Every file of a disk, by its path below the root as DOS shows it.
void index_disk(Disk& disk, const std::string& below) {
    std::string pattern = std::string(1, disk.letter) + ":\\" + below + "*.*";
    DosFind find;
    // A DOS search returns folders, hidden files and system files only when their attributes are
    // asked for. Without these bits the index would lack them, and an entry naming a hidden file
    // would be reported as being on no disk.
    int rc = dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
                            &find);
    // Subfolders are gathered first and entered after the search of this folder has ended, so two
    // searches are not under way at once.
    std::vector<std::string> folders;
    for (; rc == 0; rc = dos_find_next(&find)) {
        std::string name = find.name;
        // Following "." or ".." would lead back into the same or the parent folder, and the
        // recursion would not end.
        if (name == "." || name == "..") continue;
        if (find.attributes & DOS_ATTR_DIRECTORY)
            folders.push_back(below + name + "\\");
        else
            disk.files[upper(below + name)] = find.size;
    }
    for (const std::string& folder : folders) index_disk(disk, folder);
}

// False for an empty text, so a caller may look at the first character or convert the text after a
// true result. It sets no limit on the length; callers that convert to a number check that
// themselves.
bool all_digits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The disk whose root holds the marker "Disk" + value, or -1.
int disk_with_marker(const KitCheck& kit, const std::string& value) {
    // The value need not be a number, nor match the disk's position: f[2] looks for DISK2 and f[a]
    // for DISKA on each disk in turn. If two disks carry the same marker, the earlier one is
    // taken.
    std::string marker = upper("Disk" + value);
    for (size_t i = 0; i < kit.disks.size(); ++i)
        if (kit.disks[i].files.count(marker)) return static_cast<int>(i);
    return -1;
}

// The disk at the position that a numeric f[...] value names when that disk lacks its own
// marker (reported once for the disk), or -1.
int unmarked_disk(const KitCheck& kit, const std::string& value) {
    // Two digits at most keep the conversion from overflowing, whatever the list holds.
    if (!all_digits(value) || value.size() > 2) return -1;
    size_t position = std::stoul(value);
    // Positions count from 1, so f[0] and numbers beyond the disks given name no disk.
    if (position < 1 || position > kit.disks.size()) return -1;
    std::string own = position == 1 ? "DISK1" : "DISK" + std::to_string(position);
    // Gives the disk only when its own marker is absent, so its entries can still be checked
    // although check_markers has reported the marker. If the marker is there, the value itself is
    // wrong: f[02] finds no DISK02, and when disk 2 holds DISK2 the result is -1 and the value
    // gets reported.
    return kit.disks[position - 1].files.count(own) ? -1 : static_cast<int>(position - 1);
}

// Expands a packed file to nowhere: its size, or the reason it does not expand.
bool expand_to_nowhere(const std::string& dos_path, uint32_t* size, std::string* reason) {
    // The nothrow form gives null when memory runs out, which the next test turns into a reason
    // instead of an exception.
    std::unique_ptr<PackedFileReader> r(new (std::nothrow) PackedFileReader);
    if (!r) {
        *reason = "out of memory";
        return false;
    }
    int rc = packed_open(r.get(), dos_path.c_str());
    bool right = true;
    if (rc == PACKED_OK) rc = packed_check_magic(r.get());
    if (rc == PACKED_OK) rc = packed_read_name(r.get());
    if (rc == PACKED_OK) rc = packed_read_version(r.get(), &right);
    // Reading the version can succeed and still find another version than expected. Turning that
    // into an error code here stops the later steps and lets the switch below explain it.
    if (rc == PACKED_OK && !right) rc = PACKED_WRONG_VERSION;
    if (rc == PACKED_OK) rc = packed_read_size(r.get());
    if (rc == PACKED_OK) rc = packed_read_trees(r.get());
    PackedOutput nowhere;
    nowhere.capacity = SIZE_MAX;  // no buffer: the bytes are only counted
    if (rc == PACKED_OK) rc = packed_expand_to(r.get(), &nowhere);
    // Reached after success and failure alike, since a failing step skips the others but does not
    // return early.
    packed_close(r.get());
    if (rc == PACKED_OK) {
        *size = static_cast<uint32_t>(nowhere.length);
        return true;
    }
    switch (rc) {
        case PACKED_OPEN_FAILURE:
            *reason = "it cannot be opened";
            break;
        case PACKED_HEADER_FAILURE:
            *reason = "it is too short for a packed file";
            break;
        case PACKED_NOT_PACKED:
            *reason = "it is not a packed file";
            break;
        case PACKED_WRONG_VERSION:
            *reason = "its version is not 1.10";
            break;
        case PACKED_INVALID_TREE:
            *reason = "a code tree is invalid";
            break;
        case PACKED_NO_MEMORY:
            *reason = "its code trees are beyond reason";
            break;
        case PACKED_READ_PAST_END:
            *reason = "its data ends before its size is reached";
            break;
        default:
            *reason = "it cannot be read";
            break;
    }
    return false;
}

// Where an entry's file lies on a disk: the packed form first, as the copy engine looks for it.
struct Found {
    bool plain = false, packed = false;
    std::string below;  // path below the root of the form found
};

// The entry's source path is built by the installer's own function, so the installer's source
// folder is first set to this disk's root. That setting is global and stays at the disk asked
// about last.
Found find_on_disk(const Disk& disk, const std::string& path) {
    Found found;
    char source[256];
    settings_set_text(install_settings().source_dir, (std::string(1, disk.letter) + ":\\").c_str());
    if (!entry_source_path(path.c_str(), source, sizeof source)) return found;
    char absolute[DOS_MAX_PATH];
    char packed[256];
    // dos_truename gives a full path such as "A:\DIR\NAME.EXT"; adding 3 skips "A:\" and leaves
    // the form that the disk's index uses as its key.
    if (packed_source_name(source, packed, sizeof packed) == 0 &&
        dos_truename(packed, absolute, sizeof absolute) == 0 && disk.files.count(absolute + 3)) {
        found.packed = true;
        found.below = absolute + 3;
        return found;
    }
    // Reached only when the disk has no packed form. When both forms lie on the disk, the packed
    // one is the one whose size is checked.
    if (dos_truename(source, absolute, sizeof absolute) == 0 && disk.files.count(absolute + 3)) {
        found.plain = true;
        found.below = absolute + 3;
    }
    return found;
}

// Goes from the tokens to the disk, then the file, then its size, and returns as soon as a problem
// leaves nothing for the later steps to work on. A bad s[...] does not return, because the file
// can still be looked for without it.
void check_entry(KitCheck& kit, const char* text, uint32_t line) {
    if (!pl_is_copyable_entry(text)) return;
    char disk_value[256], path[256], size_value[256];
    if (!find_token(text, " f[", disk_value, sizeof disk_value)) {
        kit.report(kit.list_file, line,
                   "AN_ENTRY without f[...]: the installer cannot name its disk");
        return;
    }
    if (!find_token(text, " p[", path, sizeof path)) {
        kit.report(kit.list_file, line, "AN_ENTRY without p[...]: no file to copy");
        return;
    }
    bool has_size = find_token(text, " s[", size_value, sizeof size_value);
    uint32_t listed = 0;
    // Taken from the installer's own reader, not from size_value, because the two can differ: a
    // token may be present and numeric and still not be counted. Only a counted size is compared
    // with the file at the end.
    bool counted = pl_entry_size(text, &listed);
    if (!has_size) {
        kit.report(kit.list_file, line, "AN_ENTRY without s[...]: its size is not counted");
    } else if (!all_digits(size_value)) {
        kit.report(kit.list_file, line, std::string("s[") + size_value + "] is not a number");
        // Drops the comparison with the real size, which would only add a second message about the
        // same token.
        counted = false;
    } else if (!counted) {
        kit.report(kit.list_file, line,
                   std::string("s[") + size_value +
                       "] ends the line: a size is counted only when a blank follows it");
    }

    // The value of f[...] is tested with "Disk" in front, as that is the marker name it stands
    // for. The test comes before the search for the disk, since a refused entry is not copied
    // wherever its file lies.
    if (kit_path_names_device(path) ||
        kit_path_names_device((std::string("Disk") + disk_value).c_str())) {
        const char* token = kit_path_names_device(path) ? "p[" : "f[";
        kit.report(kit.list_file, line,
                   std::string(token) + (*token == 'p' ? path : disk_value) +
                       "] names a DOS device: the installer refuses the entry");
        return;
    }
    int disk = disk_with_marker(kit, disk_value);
    // A missing marker must not hide the other faults of that disk's entries, so a number falls
    // back to the position on the command line.
    if (disk < 0) disk = unmarked_disk(kit, disk_value);
    if (disk < 0) {
        // insert() tells whether the value is new, so a marker missing for a hundred entries gives
        // one message, at the first entry. Upper case makes f[a] and f[A] the same value.
        if (kit.missing_markers.insert(upper(disk_value)).second)
            kit.report(
                kit.list_file, line,
                std::string("f[") + disk_value + "]: no disk carries the marker Disk" + disk_value);
        return;
    }
    Found found = find_on_disk(kit.disks[disk], path);
    if (!found.plain && !found.packed) {
        // The kit fails either way; this search only makes the message more useful, by telling a
        // wrong disk number from a file that is nowhere.
        for (size_t other = 0; other < kit.disks.size(); ++other) {
            if (static_cast<int>(other) == disk) continue;
            Found elsewhere = find_on_disk(kit.disks[other], path);
            if (elsewhere.plain || elsewhere.packed) {
                kit.report(kit.list_file, line,
                           std::string("p[") + path + "] is not on disk " + disk_value + " (" +
                               kit.disks[disk].folder + ") but on " +
                               host_path(kit.disks[other], elsewhere.below));
                return;
            }
        }
        kit.report(kit.list_file, line,
                   std::string("p[") + path + "] is on no disk, neither plain nor packed");
        return;
    }
    const Disk& on = kit.disks[disk];
    // at() cannot throw here: found.below was set only after the same disk's index was seen to
    // hold it.
    uint32_t actual = on.files.at(found.below);
    std::string where = host_path(on, found.below);
    if (found.packed) {
        std::string dos_path = std::string(1, on.letter) + ":\\" + found.below;
        // Expanding is the costly step, so its result is kept by DOS path, drive letter included.
        // A later entry for the same file reuses the size, or returns quietly if the file is known
        // not to expand, since the first entry has reported that.
        auto known = kit.expanded.find(dos_path);
        if (known != kit.expanded.end()) {
            actual = known->second;
        } else if (kit.bad_packed.count(dos_path)) {
            return;
        } else {
            std::string reason;
            if (!expand_to_nowhere(dos_path, &actual, &reason)) {
                kit.bad_packed.insert(dos_path);
                kit.report(kit.list_file, line, where + " does not expand: " + reason);
                return;
            }
            kit.expanded[dos_path] = actual;
        }
    }
    // For a packed file the listed size must be the expanded one. With s[5000], a packed file of
    // 2100 bytes that expands to 5000 is right, while one that expands to 5200 is reported.
    if (counted && listed != actual)
        kit.report(kit.list_file, line,
                   std::string("s[") + size_value + "] but " + where +
                       (found.packed ? " expands to " : " has ") + std::to_string(actual) +
                       " bytes");
}

// Reports at most one problem per rule, the first found: no operation, an unknown one, missing
// tokens, a device name, then a wrong mode.
void check_rule(KitCheck& kit, const char* text, uint32_t line) {
    const char* token = std::strstr(text, "r[");
    char name[256];
    if (!token || !find_token(text, "r[", name, sizeof name)) {
        kit.report(kit.list_file, line, "A_RULE without r[...]: no operation");
        return;
    }
    const Operation* operation = nullptr;
    // The equal length makes this a match of the whole name, so "ModIniFile" is not taken for
    // "ModIni" even though it starts with it.
    for (const Operation& o : OPERATIONS)
        if (std::strlen(name) == std::strlen(o.name) && starts_with_word(name, o.name))
            operation = &o;
    if (!operation) {
        kit.report(kit.list_file, line,
                   std::string("unknown operation r[") + name + "]: the installer passes it over");
        return;
    }
    // The search for the operation's tokens starts behind "r[". A token written before r[...]
    // therefore counts as missing: in "A_RULE f[X.INI] r[DeleteFile]" the file is not seen and the
    // rule is reported as lacking f[...].
    const char* from = token + 2;
    std::string missing;
    // Gathers every missing token before reporting, so one message names them together.
    for (const char* tag : operation->tokens) {
        if (!tag) break;
        char value[256];
        if (!find_token(text, tag, value, sizeof value, from))
            missing += std::string(" ") + tag + "...]";
    }
    if (!missing.empty()) {
        kit.report(kit.list_file, line, std::string("r[") + name + "] lacks" + missing);
        return;
    }
    // g[...] is tested as a file name only for AddIcon, the operation that has this token in the
    // table; for the others it is skipped.
    for (const char* tag : {"f[", "g["}) {
        char file[256];
        if (std::strcmp(tag, "g[") == 0 && std::strcmp(operation->name, "AddIcon") != 0) continue;
        if (find_token(text, tag, file, sizeof file, from) && kit_path_names_device(file)) {
            kit.report(
                kit.list_file, line,
                std::string(tag) + file + "] names a DOS device: the installer refuses the rule");
            return;
        }
    }
    char mode[256];
    if (std::strcmp(operation->name, "ModFile") == 0 &&
        find_token(text, "o[", mode, sizeof mode, from) &&
        !((std::strlen(mode) == 7 && starts_with_word(mode, "Prepend")) ||
          (std::strlen(mode) == 6 && starts_with_word(mode, "Append"))))
        kit.report(kit.list_file, line,
                   std::string("o[") + mode + "] is neither Prepend nor Append");
}

// The name of a "KEYWORD n[name]" line, or "" when it has none.
std::string line_name(const char* text) {
    char name[256];
    return find_token(text, "n[", name, sizeof name) ? std::string(name) : std::string();
}

// Whether the installer finds the group: known from the pass over the list, or (a name that holds
// "]") by the installer's own search.
bool group_exists(const KitCheck& kit, const std::string& group) {
    if (kit.groups.count(upper(group))) return true;
    DescriptionStream* s = pl_open(1);
    return s && pl_find_group(s, group.c_str());
}

// One pass over PACKING.LST: its structure, every rule and every entry.
void check_packing_list(KitCheck& kit) {
    DescriptionStream* stream = pl_open(1);
    if (!stream) {
        kit.report(kit.list_file, 0, "cannot be read");
        return;
    }
    enum { before_modules, in_modules, after_modules } modules = before_modules;
    // Empty means that no group or set is open. One without a usable name is held as "?", so that
    // the lines inside it are still checked and its end line is still accepted.
    std::string group, set;
    uint32_t group_line = 0, set_line = 0;
    std::map<std::string, uint32_t>& groups = kit.groups;
    std::map<std::string, uint32_t> sets;  // of the current group
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        pl_read_line(line, sizeof line, stream, &end);
        if (end) break;
        uint32_t n = stream->line;
        // The problem is reported, but the part that was read is checked like any other line, as
        // that is what the installer sees of it.
        if (stream->line_cut)
            kit.report(kit.list_file, n, "longer than 255 characters: the rest is not read");
        const char* cr = std::strchr(line, '\r');
        // A carriage return at the very end of the buffer is accepted, since there is no next
        // character to judge it by.
        if (cr && cr[1] != '\n' && cr[1] != 0)
            kit.report(kit.list_file, n,
                       "a carriage return without a line feed: the line goes on to the next line "
                       "feed");
        // Keywords are looked for in the text without its leading blanks, so that an indented one
        // can be reported. Where the first column decides, the code tests line itself.
        const char* text = skip_blanks(line);
        bool indented = text != line;
        // Inside the module list everything but A_MODULE and END_MODULES is passed over,
        // BEGIN_GROUP included. If END_MODULES is missing or indented, the rest of the file is
        // swallowed and the end of the pass reports that there is no BEGIN_GROUP line.
        if (modules == in_modules) {
            if (starts_with_word(line, "END_MODULES")) {
                modules = after_modules;
            } else if (starts_with_word(text, "A_MODULE ")) {
                char name[DESCRIPTION_LINE_SIZE];
                if (!pl_module_name(line, name, sizeof name)) {
                    kit.report(kit.list_file, n, "A_MODULE without n[...]: passed over");
                } else {
                    Module m{name, n, std::strstr(text, "] c[") != nullptr};
                    if (!m.whole_name)
                        kit.report(
                            kit.list_file, n,
                            "A_MODULE without c[...] after its name: the name keeps its \"]\" "
                            "and the line end");
                    kit.modules.push_back(m);
                }
            }
            continue;
        }
        // Only an unindented first BEGIN_MODULES changes the state. A second or indented one is
        // reported and its A_MODULE lines are then read as ordinary lines, so their modules are
        // not collected.
        if (starts_with_word(text, "BEGIN_MODULES")) {
            if (modules == after_modules)
                kit.report(kit.list_file, n, "a second BEGIN_MODULES: only the first list is read");
            else if (indented)
                kit.report(kit.list_file, n, "indented BEGIN_MODULES: it must start the line");
            else
                modules = in_modules;
            continue;
        }
        if (starts_with_word(text, "BEGIN_GROUP")) {
            std::string name = line_name(text);
            // The line does not open a group here, so the state stays as it was. Entries that
            // follow count for the group still open, or are reported as outside any group.
            if (indented) {
                kit.report(kit.list_file, n, "indented BEGIN_GROUP: it must start the line");
                continue;
            }
            // Reported at the line where the unfinished group began, not at the new one, because
            // that is where the missing end belongs.
            if (!group.empty())
                kit.report(kit.list_file, group_line,
                           "group " + group + " has no END_GROUP before the next group");
            bool valid = !name.empty() && pl_is_group_line(line, name.c_str());
            if (!valid) kit.report(kit.list_file, n, "BEGIN_GROUP without n[...] after one blank");
            // Names are compared in upper case, so "Base" and "BASE" are the same group. The map
            // keeps the line of the first one, which the message about a second one quotes.
            auto first = groups.find(upper(name));
            if (valid && first != groups.end())
                kit.report(kit.list_file, n,
                           "a second group " + name + ": only the first (line " +
                               std::to_string(first->second) + ") is used");
            else if (valid)
                groups[upper(name)] = n;
            group = name.empty() ? "?" : name;
            group_line = n;
            set.clear();
            sets.clear();
            continue;
        }
        if (starts_with_word(line, "END_GROUP")) {
            if (!set.empty()) kit.report(kit.list_file, set_line, "set " + set + " has no END_SET");
            if (group.empty()) kit.report(kit.list_file, n, "END_GROUP outside any group");
            group.clear();
            set.clear();
            continue;
        }
        // Only rules and entries are reported here, since they would have an effect inside a
        // group. Other lines outside groups may be comments or blank and are passed over.
        if (group.empty()) {
            if (starts_with_word(text, "A_RULE") || starts_with_word(text, "AN_ENTRY"))
                kit.report(kit.list_file, n, "outside any group: never read");
            continue;
        }
        if (starts_with_word(text, "BEGIN_SET")) {
            std::string name = line_name(text);
            if (!set.empty()) kit.report(kit.list_file, set_line, "set " + set + " has no END_SET");
            if (name.empty() || !pl_is_set_line(line, name.c_str()))
                kit.report(kit.list_file, n, "BEGIN_SET without n[...] after one blank");
            // The sets map is emptied at each BEGIN_GROUP, so the same set name in two groups is
            // no problem; only a repeat within one group is.
            auto first = sets.find(upper(name));
            if (!name.empty() && first != sets.end())
                kit.report(kit.list_file, n,
                           "a second set " + name + " in group " + group +
                               ": only the first (line " + std::to_string(first->second) +
                               ") is used");
            else if (!name.empty())
                sets[upper(name)] = n;
            set = name.empty() ? "?" : name;
            set_line = n;
        } else if (starts_with_word(text, "END_SET")) {
            set.clear();
        } else if (starts_with_word(text, "A_RULE")) {
            check_rule(kit, text, n);
        } else if (starts_with_word(text, "AN_ENTRY")) {
            check_entry(kit, text, n);
        }
    }
    // A group still open at the end of the file has no following BEGIN_GROUP to reveal it, so it
    // needs this test of its own.
    if (!group.empty())
        kit.report(kit.list_file, group_line, "group " + group + " has no END_GROUP");
    if (modules == before_modules)
        kit.report(kit.list_file, 0,
                   "no BEGIN_MODULES line: the installer's screens refuse the kit (an unattended "
                   "run needs none)");
    else if (kit.modules.empty())
        kit.report(kit.list_file, 0,
                   "no module between BEGIN_MODULES and END_MODULES: the installer's screens "
                   "refuse the kit");
    if (groups.empty())
        kit.report(kit.list_file, 0, "no BEGIN_GROUP line: the installer refuses the kit");

    // A module beyond the limit still goes through the name and group checks, so that all its
    // problems show in one run.
    for (size_t i = 0; i < kit.modules.size(); ++i) {
        const Module& m = kit.modules[i];
        if (i >= static_cast<size_t>(SETTINGS_MAX_COMPONENTS))
            kit.report(kit.list_file, m.line,
                       "module " + without_line_end(m.name.c_str()) + " is beyond the " +
                           std::to_string(SETTINGS_MAX_COMPONENTS) +
                           " the installer can show: it refuses the kit");
        if (!m.whole_name) continue;
        // One place in the table's name field is kept for the closing zero byte, so a name may be
        // at most one character shorter than the field.
        size_t room = sizeof(ComponentRow::name) - 1;
        if (m.name.size() > room) {
            kit.report(kit.list_file, m.line,
                       "module name longer than " + std::to_string(room) +
                           " characters: the installer's table cuts it and finds no group");
            continue;
        }
        if (!group_exists(kit, m.name))
            kit.report(kit.list_file, m.line,
                       "module " + m.name + " has no group BEGIN_GROUP n[" + m.name + "]");
    }
}

// The order matters and && keeps it: the list is opened, the group is found, and only then is the
// set looked for. A failure at any step gives false.
bool set_exists(const std::string& group, const std::string& set) {
    DescriptionStream* s = pl_open(1);
    return s && pl_find_group(s, group.c_str()) && pl_find_set(s, set.c_str());
}

// The line number belongs to the latest lookup in the response file. Read it right after
// rsp_find_value and keep it if it is needed later, because the next lookup moves it.
uint32_t response_line() {
    return description_state().response_file.line;
}

// A key line of a response file that the installer can reach.
struct KeyLine {
    std::string section;  // upper case
    std::string key;      // as written
    uint32_t line;
};

// The CompN= lines of a section beyond its ComponentCount, which the installer never reads.
void check_beyond_count(KitCheck& kit, int in, const std::vector<KeyLine>& keys,
                        const std::string& section) {
    int count = rsp_get_int(section.c_str(), "ComponentCount", 0);
    for (const KeyLine& k : keys) {
        // rfind with position 0 is a test for the prefix. "ComponentCount" passes it too, but its
        // rest "onentCount" is no number and drops out two lines below.
        if (k.section != upper(section) || upper(k.key).rfind("COMP", 0) != 0) continue;
        std::string digits = k.key.substr(4);
        // The keys looked up are made from plain numbers, as in "Comp3", so "Comp03" is not one of
        // them and is left out. Five digits at most keep the conversion within an int.
        if (!all_digits(digits) || digits[0] == '0' || digits.size() > 5) continue;
        if (std::stoi(digits) > count)
            kit.warn(in, k.line,
                     k.key + "= is beyond the ComponentCount of [" + section + "] (" +
                         std::to_string(count) + "): it is never read");
    }
}

// Sections named twice, lines the installer reads otherwise than they look, and the components
// and sets the file names.
void check_response_file(KitCheck& kit, const Disk& disk, const char* name) {
    std::string dos_path = std::string(1, disk.letter) + ":\\" + name;
    // A response file is optional, so its absence is not a problem and is passed over silently.
    if (!description_file_exists(dos_path.c_str())) return;
    int in = kit.file(host_path(disk, name));
    InstallSettings& s = install_settings();
    // The reader's state is shared by the response files checked one after the other. Closing it
    // before the path changes makes sure that the next open takes the new file.
    rsp_close();
    settings_set_text(s.response_file_path, dos_path.c_str());
    s.have_response_file = 1;
    DescriptionStream* stream = rsp_open(1);
    if (!stream) {
        kit.report(in, 0, "cannot be read");
        return;
    }
    std::map<std::string, uint32_t> sections;
    std::vector<KeyLine> keys;
    std::string section;  // as written; "" outside a section the installer reads
    // Set by an empty line inside a section and cleared only by the next line that starts with
    // "[". In between, each key is reported as out of reach and is kept out of keys.
    bool after_empty = false;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        stream_read_line(stream, line, sizeof line, &end);
        if (end) break;
        uint32_t n = stream->line;
        const char* body = skip_blanks(line);
        if (line[0] == '[') {
            // Any line that starts with "[" ends a section for the installer.
            section.clear();
            after_empty = false;
            const char* close = std::strchr(line, ']');
            // A line such as "[Header" has ended the section but names no new one, so the lines
            // after it are skipped.
            if (!close) continue;
            std::string name(line + 1, static_cast<size_t>(close - line - 1));
            auto first = sections.find(upper(name));
            if (first == sections.end()) {
                sections[upper(name)] = n;
                section = name;
            } else {
                // section stays empty after a repeated name, so the keys of the second section are
                // neither judged nor collected.
                kit.report(in, n,
                           "a second section [" + name + "]: only the first (line " +
                               std::to_string(first->second) + ") is read");
            }
            continue;
        }
        // This line does not close the section that is open: the keys after it still count for
        // that one.
        if (*body == '[' && std::strchr(body, ']')) {
            kit.warn(in, n,
                     "indented section name " + without_line_end(body) +
                         ": the installer looks for it in the first column and does not find it");
            continue;
        }
        if (section.empty()) continue;
        if (is_empty_line(line)) {
            after_empty = true;
            continue;
        }
        const char* equals = std::strchr(body, '=');
        if (*body == ';' || !equals) continue;
        std::string key(body, static_cast<size_t>(equals - body));
        // Removes blanks between the key and "=". If nothing but blanks were there,
        // find_last_not_of gives npos, which plus 1 is 0, and the key becomes empty and is
        // skipped.
        key.erase(key.find_last_not_of(" \t") + 1);
        if (key.empty()) continue;
        if (after_empty) {
            kit.warn(in, n,
                     key + " comes after an empty line, which ends [" + section +
                         "] for the installer: it is never read");
        } else if (body != line || key.size() != static_cast<size_t>(equals - body)) {
            kit.warn(in, n,
                     "\"" + without_line_end(line) + "\": the installer reads a key only as " +
                         key + "= in the first column, so it does not see " + key);
        } else {
            keys.push_back({upper(section), key, n});
        }
    }

    char value[DESCRIPTION_LINE_SIZE];
    bool unattended = rsp_find_value("Install Switches", "NoInterface", value, sizeof value) &&
                      starts_with_word(value, "True");
    // Kept at once, because the lookups below move the line number. It is used only if unattended
    // is true, and then the key was found.
    uint32_t switch_line = response_line();
    int components = rsp_get_int("Header", "ComponentCount", 0);
    check_beyond_count(kit, in, keys, "Header");
    // Two CompN= lines may name the same component. Remembering its section keeps the lines beyond
    // its count from being warned about twice.
    std::set<std::string> counted;  // component sections already looked at
    if (unattended && components == 0)
        kit.report(in, switch_line,
                   "NoInterface=True but [Header] names no component: the unattended run fails");
    // The unattended run fails when the last component it names runs no set.
    std::string last;
    uint32_t last_line = 0;
    int last_sets = -1;  // -1: no component, or one already reported
    for (int i = 1; i <= components; ++i) {
        std::string key = "Comp" + std::to_string(i);
        // A gap in the numbering is passed over and leaves last as it was, so the last component
        // is the last one that has a name, not necessarily the one whose number equals the count.
        if (!rsp_find_value("Header", key.c_str(), value, sizeof value)) continue;
        uint32_t at = response_line();
        if (!value[0]) {
            kit.warn(in, at, key + "= names no component: the installer passes it over");
            continue;
        }
        // Copied out of value, because the lookups of the sets below write into the same buffer.
        std::string component = value;
        last = key + "=" + component;
        last_line = at;
        // Stays -1 if one of the two checks below reports the component, so the test after the
        // loop does not report it a second time.
        last_sets = -1;
        if (!group_exists(kit, component)) {
            kit.report(in, at,
                       key + "=" + component + ": the packing list has no group " + component);
            continue;
        }
        if (!sections.count(upper(component))) {
            kit.report(in, at,
                       key + "=" + component + ": no section [" + component + "] names its sets");
            continue;
        }
        int sets = rsp_get_int(component.c_str(), "ComponentCount", 0);
        if (counted.insert(upper(component)).second) check_beyond_count(kit, in, keys, component);
        // From here on the component is known to have a group and a section, so a count that is
        // still 0 after the loop really means that it names no set.
        last_sets = 0;
        for (int j = 1; j <= sets; ++j) {
            std::string set_key = "Comp" + std::to_string(j);
            if (!rsp_find_value(component.c_str(), set_key.c_str(), value, sizeof value)) continue;
            if (!value[0]) {
                kit.warn(in, response_line(),
                         set_key + "= of [" + component +
                             "] names no set: the installer passes it over");
                continue;
            }
            // Counts each set that is named, even one the packing list lacks. That one gets its
            // own message just below, and the closing test stays about sections that name nothing.
            ++last_sets;
            if (!set_exists(component, value))
                kit.report(in, response_line(),
                           set_key + "=" + value + ": group " + component +
                               " of the packing list has no set " + value);
        }
    }
    // Only the last component matters. If Comp1 names no set but Comp2 names one, last_sets ends
    // at 1 and nothing is reported here.
    if (unattended && last_sets == 0)
        kit.report(in, last_line,
                   last + ": its section names no set: the unattended run counts as failed");
    rsp_close();
}

// A missing marker is reported as a problem of the file that should be there, so the output shows
// the path to create. The path is registered with kit.file although no such file exists.
void check_markers(KitCheck& kit) {
    for (size_t i = 0; i < kit.disks.size(); ++i) {
        const Disk& disk = kit.disks[i];
        std::string marker = i == 0 ? "DISK1" : "Disk" + std::to_string(i + 1);
        if (!disk.files.count(upper(marker)))
            kit.report(kit.file(host_path(disk, marker)), 0,
                       "missing: disk " + std::to_string(i + 1) + "'s marker file");
    }
}

// The DOS machine of the check: disk i as the fixed drive 'A' + i.
bool load_disks(KitCheck& kit, int code_page, std::string* error) {
    std::string text = "[drives]\n";
    for (Disk& disk : kit.disks) {
        // The folder name goes into the text as it stands, and these characters have a meaning
        // there or would end the line. Such a name is refused instead of being read as something
        // else.
        if (disk.folder.find_first_of(",|[];=#\n") != std::string::npos) {
            *error = disk.folder + ": a name with any of , | [ ] ; = # cannot be checked";
            return false;
        }
        text += std::string(1, disk.letter) + " = " + disk.folder +
                (disk.image ? " [protected]" : "") + "\n";
    }
    text += "[machine]\ncurrent = A:\\\ncode_page = " + std::to_string(code_page) + "\n";
    if (machine_load_text(text, ".", "KVKIT.EXE", error) != 0) return false;
    // The installer's readers keep a double-byte character whole by the page's lead bytes.
    locale_load(LOCALE_ALL, "");
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kvkit kit check [--code-page N] DISK...   (the kit's disk folders or "
                 "floppy images, disk 1 first)\n"
                 "       kvkit kit build SOURCE -o OUT [--disk-size KIB] [--images] [--no-pack] "
                 "[--code-page N]\n");
    return 2;
}

}  // namespace

// Sets up the machine, indexes the disks, runs the checks and hands the sorted problems to found,
// which is appended to and not cleared. Needs at least one disk, because disk 1 is used without a
// test. With result 2 the message has gone to stderr and found is untouched.
int kit_check_disks(int count, char** paths, std::vector<KitProblem>* found, int code_page) {
    if (count > MAX_DISKS) {
        std::fprintf(stderr, "kvkit kit check: at most %d disks\n", MAX_DISKS);
        return 2;
    }
    KitCheck kit;
    for (int i = 0; i < count; ++i) {
        Disk disk;
        disk.folder = paths[i];
        std::string problem = machine_medium_problem(disk.folder, 0);
        if (!problem.empty()) {
            std::fprintf(stderr, "kvkit kit check: %s\n", problem.c_str());
            return 2;
        }
        struct stat st;
        // A regular file is taken as a floppy image, anything else as a folder. This decides how
        // paths are shown and whether the drive is protected.
        disk.image = stat(paths[i], &st) == 0 && S_ISREG(st.st_mode);
        disk.letter = static_cast<char>('A' + i);
        kit.disks.push_back(disk);
    }
    std::string error;
    if (!load_disks(kit, code_page, &error)) {
        std::fprintf(stderr, "kvkit kit check: %s\n", error.c_str());
        return 2;
    }
    for (Disk& disk : kit.disks) {
        // Only a missing path counts as failure. A search that merely finds nothing passes, so an
        // empty disk is accepted here and gets its problems from the later checks.
        DosFind find;
        if (dos_find_first((std::string(1, disk.letter) + ":\\*.*").c_str(), DOS_ATTR_DIRECTORY,
                           &find) == DOS_ENOPATH ||
            (!disk.image && machine_drive_host_root(disk.letter - 'A').empty())) {
            std::fprintf(stderr, "kvkit kit check: %s: neither a folder nor a disk image\n",
                         disk.folder.c_str());
            return 2;
        }
        index_disk(disk, "");
    }

    // The installer's settings and description state are global, so each check starts from a clean
    // state. The source folder has to be set after the reset and before locate_description_files
    // looks for the files.
    install_settings_reset();
    description_reset();
    settings_set_text(install_settings().source_dir, "A:\\");
    // Registered before any other file, so it has index 0 and its problems come first in the
    // sorted output.
    kit.list_file = kit.file(host_path(kit.disks[0], "PACKING.LST"));
    check_markers(kit);
    if (!locate_description_files(0)) {
        kit.report(kit.list_file, 0, "missing: the installer cannot start without it");
    } else {
        check_packing_list(kit);
        check_response_file(kit, kit.disks[0], "USER.RSP");
        check_response_file(kit, kit.disks[0], "DEFAULT.RSP");
    }
    description_reset();

    // Puts the problems of a file in line order, with those of the whole file first, as their line
    // is 0. The stable sort keeps several problems of one line in the order they were found.
    std::stable_sort(kit.problems.begin(), kit.problems.end(),
                     [](const Problem& a, const Problem& b) {
                         return a.file != b.file ? a.file < b.file : a.line < b.line;
                     });
    bool failed = false;
    for (const Problem& p : kit.problems) {
        failed = failed || !p.warning;
        found->push_back({kit.files[p.file], p.line, p.text, p.warning});
    }
    return failed ? 1 : 0;
}

namespace {

// argv[0] is the subcommand's own name. For "build" the arguments are moved on by one, so the
// builder sees "build" as its argv[0].
int run_kit(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "build") == 0) return run_kit_build(argc - 1, argv + 1);
    if (argc < 3 || std::strcmp(argv[1], "check") != 0) return usage();
    int code_page = 437, first = 2;
    // The option is recognized only directly after "check"; later on it would be taken as the name
    // of a disk.
    if (std::strcmp(argv[2], "--code-page") == 0) {
        if (argc < 5) return usage();
        code_page = std::atoi(argv[3]);
        // atoi stops quietly at the first character that is no digit, so "437x" would pass as 437.
        // The span of digits, 3 of 4 characters here, shows the difference.
        if (std::strspn(argv[3], "0123456789") != std::strlen(argv[3]) ||
            !code_page_known(code_page)) {
            std::fprintf(
                stderr,
                "kvkit kit check: --code-page takes a code page the programs can show (%s)\n",
                code_page_list());
            return 2;
        }
        first = 4;
    }
    std::vector<KitProblem> problems;
    // The argument counts tested above leave at least one path here: argc is at least 3 with first
    // at 2, or at least 5 with first at 4.
    int rc = kit_check_disks(argc - first, argv + first, &problems, code_page);
    for (const KitProblem& p : problems) {
        const char* kind = p.warning ? "warning: " : "";
        if (p.line)
            std::printf("%s:%u: %s%s\n", p.file.c_str(), p.line, kind, p.text.c_str());
        else
            std::printf("%s: %s%s\n", p.file.c_str(), kind, p.text.c_str());
    }
    return rc;
}

// The constant exists for the call that sets it: the subcommand is registered during static
// initialization, and nothing here reads the value afterwards.
const bool registered = register_subcommand(
    {"kit", run_kit,
     "kit check [--code-page N] DISK... | kit build SOURCE -o OUT [--disk-size KIB] [--images] "
     "[--no-pack] [--code-page N]",
     "      check: a kit's disks, folders or floppy images (disk 1 first), for what the installer\n"
     "      would stumble on, one FILE:LINE: problem a line (exit code 1 with problems), and\n"
     "      response-file lines the installer reads otherwise than they look, as FILE:LINE:\n"
     "      warning: ... (warnings alone leave the exit code 0);\n"
     "      build: the kit's disks OUT/disk1... from its source folder: files placed on disks\n"
     "      of KIB (1440 by default), packed where that is smaller, sizes and disk numbers\n"
     "      written into PACKING.LST, checked; --images also OUT/disk1.img...;\n"
     "      --code-page N: the page of the kit's names and texts (check: 437 by default; build:\n"
     "      the one its message sources' code_page lines give, else 437)\n"});

}  // namespace
