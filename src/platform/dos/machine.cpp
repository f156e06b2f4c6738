// The machine description and the state of the DOS machine it describes.

#include "platform/dos/machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/code_page.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/internal/drive_backend.h"
#include "platform/dos/internal/file_table.h"
#include "platform/dos/internal/host_path.h"
#include "platform/dos/internal/machine_state.h"

namespace {

// Holds the one live DOS machine, which the drive and medium queries below read and the loaders
// replace as a whole. A description is parsed into a Loader's own MachineState first, so a syntax
// error leaves this one as it was. machine_load_text then moves the new state in, because the path
// checks resolve DOS names on the live machine, and moves the old one back if they fail. Pointers
// from drive_root, drive_medium and machine_state lead into this object, so what was read through
// them must not be kept across a load.
MachineState g_machine;

// A description is a page of text; anything near this size is not one.
constexpr long long kMaxDescriptionBytes = 1 << 20;
// The most free space a drive may claim (2 TiB); DOS reports at most about 2 GiB of it.
constexpr unsigned long long kMaxFreeKib = 2147483647ull;
// Conventional memory ends at segment A000h.
constexpr unsigned long long kMaxMemoryParagraphs = 0xA000;

// A string of blanks alone gives "". The carriage return of a CRLF line end counts as space, so
// descriptions with DOS line ends parse the same.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Takes a zero-based drive, 0 for "A:" and 25 for "Z:", and does no range check.
// MachineState::boot_drive counts from 1 instead.
std::string letter_name(int drive) {
    return std::string(1, static_cast<char>('A' + drive)) + ":";
}

// A ";" at the start of a line or after a blank starts a comment; one inside a value
// (PATH = C:\DOS;C:\WINDOWS) does not.
std::string strip_comment(const std::string& line) {
    // "#" follows the same rule as ";": "C = /srv/a#b" keeps its value whole, while "C = /srv/a
    // #b" is cut before the "#".
    for (size_t i = 0; i < line.size(); ++i) {
        if ((line[i] == ';' || line[i] == '#') &&
            (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

// Splits at `sep`, but not inside the square brackets of a medium's options.
std::vector<std::string> split_outside_brackets(const std::string& s, char sep) {
    // The result has at least one part: "" gives one empty part and "a,,b" has an empty one in the
    // middle. The callers rely on this to report an empty medium or option rather than pass over
    // it.
    std::vector<std::string> parts;
    std::string part;
    int depth = 0;
    for (char c : s) {
        if (c == '[') ++depth;
        // A stray "]" does not take the depth below zero, so separators after it still split.
        if (c == ']' && depth > 0) --depth;
        if (c == sep && depth == 0) {
            parts.push_back(trim(part));
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no separator after it and is added here. "d1 [empty,protected], removable"
    // gives "d1 [empty,protected]" and "removable".
    parts.push_back(trim(part));
    return parts;
}

// A whole number of decimal digits not above `max`.
bool whole_number(const std::string& s, unsigned long long max, unsigned long long* out) {
    // 20 digits are enough for the largest 64-bit number. On failure *out is left as it was, so
    // callers start it at 0.
    if (s.empty() || s.size() > 20) return false;
    unsigned long long n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        unsigned d = static_cast<unsigned>(c - '0');
        // Tested before the multiplication, so that n cannot overflow. With max 999, n = 99 and d
        // = 9 the bound is (999 - 9) / 10 = 99 and 999 passes; one more digit makes n = 999 exceed
        // it. The subtraction needs max to be at least 9, which holds for the limits passed here.
        if (n > (max - d) / 10) return false;
        n = n * 10 + d;
    }
    *out = n;
    return true;
}

// Accepts either case; the callers fold the case themselves before they subtract 'A' or 'a'.
bool is_letter(const std::string& s) {
    return s.size() == 1 && std::isalpha(static_cast<unsigned char>(s[0]));
}

// Returns the absolute path with symbolic links resolved, or "" with *error set. A successful
// result is at least "/", so parse_medium can take "" as the sign of failure.
std::string canonical_folder(const std::string& folder, const std::string& base,
                             std::string* error) {
    std::string path = folder;
    // Relative folders count from the description's base folder, not from the process's current
    // folder.
    if (path.empty() || path[0] != '/') path = base + "/" + path;
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(path.c_str(), resolved) || stat(resolved, &st) != 0) {
        // Say what is wrong with the name the user gave: a missing folder is not the only way.
        int why = errno;
        // The lstat below can overwrite errno, which is why it was saved first. lstat looks at the
        // name itself, so a dangling link can be told from a name that does not exist: both give
        // ENOENT above.
        struct stat link;
        bool is_link = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
        if (why == ELOOP)
            *error = path +
                     " is a symbolic link that leads round in a loop (to itself, or through links "
                     "back to it)";
        else if (why == ENOENT && is_link)
            *error = path + " is a symbolic link to something that does not exist";
        else if (why == ENOENT)
            *error = "folder " + path + " does not exist";
        else if (why == ENOTDIR)
            *error = path + " does not name a folder: a part of it is a file";
        else
            *error = "folder " + path + " cannot be reached: " + std::strerror(why);
        return "";
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = path + " is not a folder";
        return "";
    }
    return resolved;
}

// The words of a description, one table each: the parser takes these and no others.
const char* const kSectionNames[] = {"drives", "environment", "machine"};
// A new key needs an entry here and a branch in parse_machine_key. machine_description_words hands
// out the same table.
const char* const kMachineKeyNames[] = {"current",     "program",   "boot",         "memory",
                                        "country",     "code_page", "link_support", "machine_type",
                                        "dos_version", "clock",     "autoload"};
// An option that takes a value ends with "=".
const char* const kDriveOptionNames[] = {"fixed",  "removable", "network",  "subst",
                                         "joined", "free=",     "norename", "same="};
const char* const kMediumOptionNames[] = {"empty", "protected", "partition="};

// An entry ending in "=" matches by prefix and the others must match whole: "free=100" is found
// through "free=", but "free" alone is not. Case counts, so callers pass lower-case words.
template <size_t N>
bool in_table(const char* const (&table)[N], const std::string& word) {
    for (const char* entry : table) {
        std::string e = entry;
        if (e.back() == '=' ? word.rfind(e, 0) == 0 : word == e) return true;
    }
    return false;
}

template <size_t N>
std::string joined(const char* const (&table)[N], const char* before, const char* after) {
    std::string s;
    for (const char* entry : table)
        s += (s.empty() ? "" : ", ") + std::string(before) + entry + after;
    return s;
}

// One medium of a media list: a host folder or a FAT disk image, optionally followed by options
// in square brackets ("disks/disk2 [protected]", "dos.img [partition=2]"), or "[empty]" alone
// for a slot without a disk.
bool parse_medium(const std::string& text, const std::string& base, Medium* out,
                  std::string* error) {
    std::string path = text;
    // Options are kept apart from the path because "[]" (brackets with nothing in them) is an
    // error, while no brackets at all is fine; `bracketed` tells the two apart.
    std::string options;
    bool bracketed = false;
    if (!text.empty() && text.back() == ']') {
        size_t open = text.rfind('[');
        // The bracket must open the text or follow a blank, so a folder called "disk[1]" stays a
        // name. For "dos.img [partition=2]" the bracket is at 8 of 21 characters: the path is
        // "dos.img" and the options are the 21 - 8 - 2 = 11 characters "partition=2".
        if (open != std::string::npos &&
            (open == 0 || std::isspace(static_cast<unsigned char>(text[open - 1])))) {
            path = trim(text.substr(0, open));
            options = text.substr(open + 1, text.size() - open - 2);
            bracketed = true;
        }
    }
    // Built up locally and copied to *out on success alone, so a refused medium leaves the
    // caller's untouched.
    Medium m;
    if (bracketed) {
        for (std::string option : split_outside_brackets(options, ',')) {
            option = ascii_lower(option);
            // "partition=" is 10 characters long, so a size of 11 to 13 allows one to three
            // digits. Together with the ban on a leading zero this gives 1 to 999, which std::stoi
            // cannot fail on. 0 is kept for "no partition named".
            bool known = in_table(kMediumOptionNames, option);
            if (known && option == "empty")
                m.empty = true;
            else if (known && option == "protected")
                m.write_protected = true;
            else if (known && option.size() >= 11 && option.size() <= 13 &&
                     option.find_first_not_of("0123456789", 10) == std::string::npos &&
                     option[10] != '0')
                m.partition = std::stoi(option.substr(10));
            else {
                *error = "unknown medium option [" + option +
                         "] (a medium takes [empty], [protected] or, for a disk image, "
                         "[partition=N]: 1 to 4 a "
                         "primary partition, 5 and on a logical one)";
                return false;
            }
        }
    }
    // Tested after the loop, so the order of options in the brackets does not matter: [protected,
    // empty] is refused just like [empty, protected].
    if (m.empty) {
        if (!path.empty() || m.write_protected || m.partition) {
            *error =
                "[empty] stands alone: a slot without a disk has no folder and no other option";
            return false;
        }
        *out = m;
        return true;
    }
    if (path.empty()) {
        *error = bracketed ? "a medium needs a folder before its options"
                           : "an empty medium in the list: give a folder, or [empty] for a slot "
                             "without a disk";
        return false;
    }
    // The host decides what the medium is, not the file's extension: a regular file is taken as an
    // image, and whatever else the name leads to goes on to the folder check below.
    std::string full = path[0] == '/' ? path : base + "/" + path;
    struct stat st;
    char resolved[PATH_MAX];
    if (stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode) && realpath(full.c_str(), resolved)) {
        m.image = resolved;
        // An empty answer accepts the image. Otherwise its text becomes the error, so a bad image
        // is refused at load time and not at the first access to the drive.
        std::string why = image_check(m.image, m.partition);
        if (!why.empty()) {
            *error = why;
            return false;
        }
        *out = m;
        return true;
    }
    if (m.partition) {
        *error = "[partition=N] is for a disk image, and " + full + " is none";
        return false;
    }
    // Gets the name as written, since canonical_folder puts the base in front itself. Names that
    // do not exist also end up here and get their exact error from it.
    m.folder = canonical_folder(path, base, error);
    if (m.folder.empty()) return false;
    *out = m;
    return true;
}

// Falls back to "/" when the host cannot name the current folder. The default machine's C: and Z:
// then both show the host's root.
std::string host_cwd() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "/";
    return buf;
}

// Host variables that a DOS user sets by hand pass into the DOS environment unless the
// description sets them.
void pass_host_variables(MachineState& m) {
    // The names are matched with their case, as DOS variables are here. An unset or empty host
    // variable adds nothing.
    for (const char* name : {"KVLANGUAGE", "windir"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        std::string prefix = std::string(name) + "=";
        // The "=" in the prefix keeps a longer name from matching: "windir2=X" does not count as
        // windir.
        bool set = false;
        for (const std::string& e : m.environment)
            if (e.compare(0, prefix.size(), prefix) == 0) set = true;
        if (!set) m.environment.push_back(std::string(name) + "=" + value);
    }
}

// Needs the final current drive and folder, so it runs after those are settled. With drive C:,
// current_dir "WORK" and the name "TOOL.EXE" the result is "C:\WORK\TOOL.EXE". A program path from
// the description is kept.
void set_default_program(MachineState& m, const char* program_name) {
    if (!m.program_path.empty()) return;
    const DriveState& d = m.drives[m.current_drive];
    std::string p = letter_name(m.current_drive) + "\\";
    if (!d.current_dir.empty()) p += d.current_dir + "\\";
    m.program_path = p + (program_name ? program_name : "PROGRAM.EXE");
}

// `month` must be 1 to 12, as it indexes the table. 2000 is a leap year and 2100, which is within
// the DOS range, is not.
int days_in_month(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool parse_clock(const std::string& v, DosDateTime* out) {
    DosDateTime t;
    // %n stores how many characters were consumed. Comparing that with the whole length refuses
    // text after the seconds, which sscanf alone would let pass.
    int used = 0;
    if (std::sscanf(v.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &t.year, &t.month, &t.day, &t.hour,
                    &t.minute, &t.second, &used) != 6 ||
        static_cast<size_t>(used) != v.size())
        return false;
    // The order matters: the month is known to be 1 to 12 before days_in_month uses it as an
    // index. 1980 to 2107 is what the seven year bits of a DOS date can hold.
    if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 ||
        t.day > days_in_month(t.year, t.month) || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
        t.minute > 59 || t.second < 0 || t.second > 59)
        return false;
    // The weekday is derived from the date and not read, so the two cannot disagree.
    t.weekday = dos_weekday(t.year, t.month, t.day);
    *out = t;
    return true;
}

// "X:\PATH" with a drive letter and no wildcards; the rest is judged once the drives are known.
bool dos_absolute_form(const std::string& value) {
    if (value.size() < 2 || value[1] != ':' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    // This checks the form alone; "C:" and "C:DOS" pass too. check_paths does the rest.
    return value.find_first_of("*?") == std::string::npos;
}

// What is read from the description before the whole machine can be judged.
struct Loader {
    // The machine under construction. It is moved into g_machine after parsing, so check_paths
    // must not read it from here.
    MachineState m;
    // Folder that relative host paths in the description count from.
    std::string base;
    std::array<int, 26> drive_line{};          // line of each drive's entry (0: none)
    std::map<std::string, int> machine_lines;  // line of each [machine] key
    std::map<std::string, int> environment_lines;
    // `current`, `program` and `link_support` are held as written, with their lines for error
    // messages. They may stand before the [drives] section, so they can be resolved only once the
    // whole text is read.
    std::string current;
    int current_line = 0;
    std::string link_support;
    int link_line = 0;
    std::string program;
    int program_line = 0;
};

bool is_drive_option(const std::string& option) {
    return in_table(kDriveOptionNames, option);
}

const char* const kDriveOptions =
    "fixed, removable, network, subst, joined, free=KIB, norename or same=X";

// Returns 0, or 1 with *error set; the caller puts the line number in front. The drive is stored
// in the Loader at the very end, after the entry as a whole has been judged.
int parse_drive(const std::string& key, const std::string& value, int line, Loader& in,
                std::string* error) {
    if (!is_letter(key)) {
        *error = "drive name " + key + " is not a letter (A to Z)";
        return 1;
    }
    int letter = ascii_upper(static_cast<unsigned char>(key[0])) - 'A';
    std::string name = "drive " + letter_name(letter) + " ";
    if (in.drive_line[letter]) {
        *error = name + "is described twice (first on line " +
                 std::to_string(in.drive_line[letter]) + ")";
        return 1;
    }
    DriveState d;
    // Without a kind word a drive is fixed. kind_given remembers whether that was said or assumed,
    // which matters for same= below.
    d.kind = DriveKind::fixed;
    bool kind_given = false;
    std::vector<std::string> parts = split_outside_brackets(value, ',');
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        // Options are compared in lower case, while `part` keeps the spelling for messages and for
        // host folders, whose case counts. A folder whose whole name is an option word has to be
        // written with a path, such as "./fixed".
        std::string option = ascii_lower(part);
        // The media list comes first; a drive without folders (same=X) starts with its options.
        if (i == 0 && !is_drive_option(option)) {
            // The list was split at "," first, so "d1 [protected] | d2, removable" arrives here as
            // "d1 [protected] | d2" and yields two media.
            for (const std::string& text : split_outside_brackets(part, '|')) {
                Medium medium;
                if (!parse_medium(text, in.base, &medium, error)) {
                    *error = name + *error;
                    return 1;
                }
                // An image has no host rename that replaces a file in one step: editors write
                // their files in place there, from a backup.
                if (!medium.image.empty()) d.no_rename = true;
                d.media.push_back(medium);
            }
            continue;
        }
        // `none` here means that the word is not a kind and goes on to the other options.
        DriveKind kind = DriveKind::none;
        if (option == "fixed")
            kind = DriveKind::fixed;
        else if (option == "removable")
            kind = DriveKind::removable;
        else if (option == "network")
            kind = DriveKind::network;
        else if (option == "subst")
            kind = DriveKind::subst;
        else if (option == "joined")
            kind = DriveKind::joined;
        if (kind != DriveKind::none) {
            if (kind_given) {
                *error = name + "has two kinds: " + part + " after another";
                return 1;
            }
            d.kind = kind;
            kind_given = true;
        } else if (option == "norename") {
            d.no_rename = true;
        } else if (option.rfind("free=", 0) == 0) {
            unsigned long long kib = 0;
            if (!whole_number(option.substr(5), kMaxFreeKib, &kib)) {
                *error = name + part + ": free= takes a whole number of KiB from 0 to " +
                         std::to_string(kMaxFreeKib);
                return 1;
            }
            // 0 is a real value, a full disk; -1, the default, asks the host instead.
            d.free_kib = static_cast<long long>(kib);
        } else if (option.rfind("same=", 0) == 0) {
            std::string other = option.substr(5);
            if (!is_letter(other)) {
                *error = name + part + ": same= takes a drive letter";
                return 1;
            }
            // `other` comes from the lower-cased option, hence 'a' as the base.
            d.same_as = other[0] - 'a';
            if (d.same_as == letter) {
                *error = name + part + ": a drive cannot be another letter of itself";
                return 1;
            }
        } else {
            *error = name +
                     (part.empty() ? std::string("has an empty option")
                                   : "has an unknown option " + part) +
                     " (allowed: " + kDriveOptions + ")";
            return 1;
        }
    }
    // These checks wait until all options are read, because same= or the kind may come after the
    // folder.
    if (d.same_as >= 0 && !d.media.empty()) {
        *error = name + "with same= has no folder of its own: it sees the other letter's";
        return 1;
    }
    if (d.media.empty() && d.same_as < 0) {
        *error = name + "has no folder";
        return 1;
    }
    // An image or a folder on a drive that is not removable must be the single medium, and it
    // cannot be a slot without a disk.
    if (d.kind != DriveKind::removable) {
        if (d.media.size() > 1) {
            *error = name + "has several media: only a removable drive has several media";
            return 1;
        }
        if (!d.media.empty() && d.media[0].empty) {
            *error = name + "has an [empty] slot: only a removable drive can be empty";
            return 1;
        }
    }
    // A drive of kind `none` otherwise counts as not mapped. check_drives fills the kind in once
    // all drives are known, since the other letter may be described further down.
    if (!kind_given && d.same_as >= 0) d.kind = DriveKind::none;  // taken from the other letter
    in.m.drives[letter] = d;
    in.drive_line[letter] = line;
    return 0;
}

// `key` arrives in lower case. Simple values go straight into the machine, while DOS paths are
// parked in the Loader for check_paths.
int parse_machine_key(const std::string& key, const std::string& value, int line, Loader& in,
                      std::string* error) {
    MachineState& m = in.m;
    // The duplicate test works across repeated [machine] sections, since the Loader lives for the
    // whole text.
    auto it = in.machine_lines.find(key);
    if (it != in.machine_lines.end()) {
        *error = key + " is set twice (first on line " + std::to_string(it->second) + ")";
        return 1;
    }
    if (!in_table(kMachineKeyNames, key)) {
        *error = "unknown key " + key +
                 " in [machine] (known: " + joined(kMachineKeyNames, "", "") + ")";
        return 1;
    }
    std::string said = key + " = " + value + ": ";
    if (key == "current") {
        if (!dos_absolute_form(value)) {
            *error = said + "not a DOS folder with its drive, such as C:\\DOS";
            return 1;
        }
        in.current = value;
        in.current_line = line;
    } else if (key == "program") {
        if (!dos_absolute_form(value)) {
            *error = said + "not a DOS file with its drive, such as A:\\INSTALL.EXE";
            return 1;
        }
        in.program = value;
        in.program_line = line;
    } else if (key == "boot") {
        std::string letter = ascii_upper(value);
        // Both "A" and "A:" are taken.
        if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
        if (!is_letter(letter)) {
            *error = said + "not a drive letter (A to Z)";
            return 1;
        }
        // Counts from 1, so A is 1 and C is 3.
        m.boot_drive = letter[0] - 'A' + 1;
    } else if (key == "memory") {
        std::string v = ascii_upper(value);
        size_t digits = 0;
        while (digits < v.size() && std::isdigit(static_cast<unsigned char>(v[digits]))) ++digits;
        std::string unit = trim(v.substr(digits));
        unsigned long long n = 0;
        // The cap of ULLONG_MAX / 64 keeps n * 64 from overflowing, so the limit test below sees
        // the true product.
        bool number = whole_number(v.substr(0, digits), ULLONG_MAX / 64, &n);
        // A KiB is 64 paragraphs of 16 bytes: "600K" and a plain "600" give 600 * 64 = 38400, and
        // "24319p" is taken as it stands. The limit of 40960 paragraphs is 640K.
        unsigned long long paragraphs = unit == "P" ? n : n * 64;
        if (!number || !(unit.empty() || unit == "K" || unit == "KB" || unit == "P") || n == 0 ||
            paragraphs > kMaxMemoryParagraphs) {
            *error = said +
                     "a size in KiB (600K) or in paragraphs of 16 bytes (24319p), from 1 to "
                     "640K (40960p)";
            return 1;
        }
        m.memory_paragraphs = static_cast<unsigned>(paragraphs);
    } else if (key == "country") {
        unsigned long long code = 0;
        if (!whole_number(value, 999, &code) || code == 0) {
            *error = said +
                     "a country code is a whole number from 1 to 999 (1 United States, 49 "
                     "Germany, ...)";
            return 1;
        }
        m.country = static_cast<int>(code);
    } else if (key == "code_page") {
        unsigned long long page = 0;
        if (!whole_number(value, 9999, &page) || !code_page_known(static_cast<int>(page))) {
            *error = said + "not a code page the screen can show (" + code_page_list() + ")";
            return 1;
        }
        m.code_page = static_cast<int>(page);
    } else if (key == "link_support") {
        if (!value.empty() && !dos_absolute_form(value)) {
            *error = said +
                     "not a DOS file with its drive, such as C:\\KVCLIENT\\KVLINK.COM (or "
                     "nothing: no driver)";
            return 1;
        }
        // An empty value is allowed and leaves the machine without a driver, as if the key were
        // not there.
        in.link_support = value;
        in.link_line = line;
    } else if (key == "machine_type") {
        bool good = value.size() <= 15;
        for (unsigned char c : value)
            if (!std::isalnum(c) && c != '_' && c != '-' && c != '$') good = false;
        if (!good) {
            *error = said +
                     "a machine-type name is up to 15 letters, digits, _, - or $ (or "
                     "nothing)";
            return 1;
        }
        m.machine_type = ascii_upper(value);
    } else if (key == "dos_version") {
        int major = 0, minor = 0, used = 0;
        // The widths limit this to one digit, a dot and two digits. sscanf would skip blanks and
        // take signs before a number, so the last test refuses "+", "-" and spaces.
        if (std::sscanf(value.c_str(), "%1d.%2d%n", &major, &minor, &used) != 2 ||
            static_cast<size_t>(used) != value.size() || major < 2 ||
            value.find_first_of("+- ") != std::string::npos) {
            *error = said + "a DOS version is MAJOR.MINOR, from 2.0 to 9.99 (6.22)";
            return 1;
        }
        // `used` is 3 for one minor digit and 4 for two: "3.3" gives 3 * 10 = 30, "6.22" gives 22,
        // and "3.03" gives 3.
        m.dos_major = major;
        // "3.3" is DOS 3.30, as DOS counts its minor version in hundredths.
        m.dos_minor = used == 3 ? minor * 10 : minor;
    } else if (key == "clock") {
        if (!parse_clock(value, &m.clock_start)) {
            *error = said +
                     "not a date and time YYYY-MM-DD HH:MM:SS that exists, between 1980 and "
                     "2107";
            return 1;
        }
        m.clock_fixed_start = true;
    } else if (key == "autoload") {
        std::string v = ascii_lower(value);
        if (v != "on" && v != "off") {
            *error = said + "on or off";
            return 1;
        }
        m.autoload = v == "on";
    } else {
        *error = "unknown key " + key +
                 " in [machine] (known: " + joined(kMachineKeyNames, "", "") + ")";
        return 1;
    }
    // Recorded after the value has been accepted; any failure ends the load, so a refused key
    // needs no entry.
    in.machine_lines[key] = line;
    return 0;
}

int parse_environment(const std::string& key, const std::string& value, int line, Loader& in,
                      std::string* error) {
    if (key.empty()) {
        *error = "a variable without a name";
        return 1;
    }
    // Kept as written: DOS matches names exactly, and windir is not WINDIR.
    const std::string& name = key;
    // The key was cut at the first "=" of the line, so the name cannot hold one, while the value
    // may, and may also be empty.
    auto it = in.environment_lines.find(name);
    if (it != in.environment_lines.end()) {
        *error = name + " is set twice (first on line " + std::to_string(it->second) + ")";
        return 1;
    }
    in.environment_lines[name] = line;
    in.m.environment.push_back(name + "=" + value);
    return 0;
}

std::string at_line(int line) {
    return "line " + std::to_string(line) + ": ";
}

// Checks that need every drive: same= letters, the current drive.
int check_drives(Loader& in, std::string* error) {
    MachineState& m = in.m;
    // All entries are parsed by now, so a same= may name a letter that stands later in the
    // alphabet or in the text.
    for (int d = 0; d < 26; ++d) {
        DriveState& drive = m.drives[d];
        if (drive.same_as < 0) continue;
        const DriveState& other = m.drives[drive.same_as];
        std::string said = at_line(in.drive_line[d]) + "drive " + letter_name(d) +
                           " same=" + static_cast<char>('A' + drive.same_as) + ": ";
        // A drive with same= and no kind of its own is still `none` at this point, so `none` alone
        // does not prove that the letter is unused.
        if (other.kind == DriveKind::none && other.same_as < 0) {
            *error = said + "names a drive that is not in [drives]";
            return 1;
        }
        // Refusing chains is what lets device_of reach the device in one step, and it rules out
        // circles such as A same=B with B same=A.
        if (other.same_as >= 0) {
            *error = said + "names a drive that is itself another letter (same= of line " +
                     std::to_string(in.drive_line[drive.same_as]) +
                     "); name the device's own letter";
            return 1;
        }
        // A kind given with same= is kept, so two letters of one device may differ in kind.
        if (drive.kind == DriveKind::none) drive.kind = other.kind;
        // Both letters start out agreeing that the device was last used under its own letter.
        drive.last_used_as = drive.same_as;
        m.drives[drive.same_as].last_used_as = drive.same_as;
    }
    if (in.current.empty()) {
        // Without `current`, the first mapped drive's root.
        for (int d = 0; d < 26; ++d)
            if (m.drives[d].kind != DriveKind::none) {
                // First by letter, not by place in the description: with D: listed before C:, C:
                // becomes current.
                m.current_drive = d;
                break;
            }
        if (m.drives[m.current_drive].kind == DriveKind::none) {
            *error = "no drive in [drives]";
            return 1;
        }
    }
    return 0;
}

// Checks that resolve DOS paths on the new machine, now installed: `current` must name an
// existing folder (its ".." never leaves the drive's root), `program` and `link_support` are
// taken in their absolute form.
int check_paths(Loader& in, std::string* error) {
    // Reads g_machine and not in.m, whose contents were moved here. Changes made before a failure
    // do not last, because machine_load_text puts the previous machine back.
    MachineState& m = g_machine;
    if (!in.current.empty()) {
        std::string said = at_line(in.current_line) + "current = " + in.current + ": ";
        int drive = ascii_upper(static_cast<unsigned char>(in.current[0])) - 'A';
        if (!drive_mapped(drive)) {
            *error = said + "the drive " + letter_name(drive) + " is not in [drives]";
            return 1;
        }
        // The part after "C:" is made to start at the root, so "C:" means "C:\" and "C:DOS" means
        // "C:\DOS".
        std::string dir = in.current.substr(2);
        if (dir.empty() || (dir[0] != '\\' && dir[0] != '/')) dir = "\\" + dir;
        std::string path = letter_name(drive) + dir;
        char canonical[DOS_MAX_PATH];
        if (dos_truename(path.c_str(), canonical, sizeof canonical) != 0) {
            *error = said + "not a DOS folder name";
            return 1;
        }
        m.current_drive = drive;
        // "C:\" is three characters long, so a longer name is a folder below the root. The root
        // itself needs no lookup and may be current on a drive without a disk; a folder needs a
        // disk to be found on.
        if (std::strlen(canonical) > 3) {
            if (!drive_root(drive)) {
                *error = said + "the drive " + letter_name(drive) + " has no disk in it";
                return 1;
            }
            if (dos_set_current_dir(canonical) != 0) {
                *error = said + "no such folder on the drive";
                return 1;
            }
        }
    }
    // Pairs each raw value with the field it fills, so both keys go through the same checks. An
    // empty value is skipped and leaves its field empty.
    struct Named {
        std::string* target;
        const std::string& value;
        int line;
        const char* key;
    } named[] = {{&m.program_path, in.program, in.program_line, "program"},
                 {&m.link_support, in.link_support, in.link_line, "link_support"}};
    for (const Named& n : named) {
        if (n.value.empty()) continue;
        char canonical[DOS_MAX_PATH];
        int drive = ascii_upper(static_cast<unsigned char>(n.value[0])) - 'A';
        std::string said = at_line(n.line) + n.key + " = " + n.value + ": ";
        if (!drive_mapped(drive)) {
            *error = said + "the drive " + letter_name(drive) + " is not in [drives]";
            return 1;
        }
        // Three characters or fewer would be the root, which cannot be a program or a driver. The
        // file itself is not looked for here.
        if (dos_truename(n.value.c_str(), canonical, sizeof canonical) != 0 ||
            std::strlen(canonical) <= 3) {
            *error = said + "not a DOS file name";
            return 1;
        }
        *n.target = canonical;
    }
    return 0;
}

void start_clock(const MachineState& m) {
    if (m.clock_fixed_start)
        dos_clock_start_at(m.clock_start);
    else
        dos_clock_start_host();
}

// Finds the state that holds the media: the drive's own, or that of the letter it shares a device
// with. `media` and `inserted` must be reached through this, while current_dir belongs to each
// letter. Returns nullptr outside 0 to 25, but not for a letter that is merely unmapped.
DriveState* device_of(int drive) {
    if (drive < 0 || drive >= 26) return nullptr;
    DriveState* d = &g_machine.drives[drive];
    if (d->same_as >= 0) d = &g_machine.drives[d->same_as];
    return d;
}

// `medium` counts from 0. Unlike drive_medium this also returns empty slots and media that are not
// inserted.
const Medium* medium_at(int drive, int medium) {
    DriveState* d = device_of(drive);
    if (!d || medium < 0 || medium >= static_cast<int>(d->media.size())) return nullptr;
    return &d->media[medium];
}

}  // namespace

MachineState& machine_state() {
    return g_machine;
}

bool drive_mapped(int drive) {
    if (drive < 0 || drive >= 26) return false;
    return g_machine.drives[drive].kind != DriveKind::none;
}

const Medium* drive_medium(int drive) {
    if (!drive_mapped(drive)) return nullptr;
    const DriveState* d = device_of(drive);
    // `inserted` needs no range check: it starts at 0, and machine_insert_medium refuses an index
    // outside the list.
    if (d->media.empty() || d->media[d->inserted].empty) return nullptr;
    return &d->media[d->inserted];
}

const std::string* drive_root(int drive) {
    if (!drive_mapped(drive)) return nullptr;
    // Another letter of a shared device sees the medium inserted in that device.
    const DriveState* d = device_of(drive);
    if (d->media.empty() || d->media[d->inserted].empty) return nullptr;
    // For a disk image this points to an empty string and is not nullptr, so a caller that needs a
    // host folder has to tell the two apart.
    return &d->media[d->inserted].folder;
}

void machine_load_default(const char* program_name) {
    // Open files belong to the old machine's drives, so they are closed before its state is
    // dropped.
    dos_close_all();
    g_machine = MachineState{};
    // The host's current folder is C:, so that names below it are short at any depth; the host's
    // root is Z:, for absolute host paths.
    MachineState& m = g_machine;
    m.host_root_drive = 'Z' - 'A';
    m.host_cwd_drive = 'C' - 'A';
    std::string cwd = host_cwd();
    // The two drives overlap: a file in the current folder can be reached through C: by a short
    // name and through Z: by its full host path.
    for (int d : {m.host_root_drive, m.host_cwd_drive}) {
        Medium medium;
        medium.folder = d == m.host_root_drive ? "/" : cwd;
        m.drives[d].kind = DriveKind::fixed;
        m.drives[d].media.push_back(medium);
    }
    // "/srv/build/app" becomes SRV, BUILD and APP. The empty piece before the first slash is
    // dropped, so the root gives no parts at all.
    std::stringstream parts(cwd);
    std::string part;
    while (std::getline(parts, part, '/'))
        if (!part.empty()) m.host_cwd_parts.push_back(ascii_upper(part));
    g_machine.current_drive = m.host_cwd_drive;
    g_machine.boot_drive = 3;
    // 600 KiB is 38400 paragraphs. Both loaders set this over the struct's own default of 36864,
    // so the two kinds of machine start with the same memory.
    g_machine.memory_paragraphs = 600 * 64;
    pass_host_variables(g_machine);
    set_default_program(g_machine, program_name);
    start_clock(g_machine);
}

int machine_load_text(const std::string& text, const std::string& base_dir,
                      const char* program_name, std::string* error) {
    // Gives the code below a string to write to when the caller does not want the message.
    std::string ignored;
    if (!error) error = &ignored;
    // The tables for finding duplicates live as long as the Loader, so a section may be opened
    // twice but a key in it still cannot be set twice.
    Loader in;
    in.base = base_dir;
    in.m.memory_paragraphs = 600 * 64;
    in.m.described = true;
    std::string section;
    int line_number = 0;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // The last line may lack its newline. `start` then becomes size + 1, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string raw = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        std::string where = at_line(line_number);
        // Looked for in the raw line, comments included. A std::string can carry a NUL, but C
        // calls such as stat and sscanf stop at it and would see a shorter value than the messages
        // show.
        if (raw.find('\0') != std::string::npos) {
            *error = where + "a NUL byte: a description is text";
            return 1;
        }
        std::string line = trim(strip_comment(raw));
        if (line.empty()) continue;
        if (line.front() == '[') {
            if (line.back() != ']') {
                *error = where + "unclosed section name";
                return 1;
            }
            // Case and inner blanks do not matter: "[ Drives ]" is [drives]. "[]" gives an empty
            // name and is refused as unknown.
            section = ascii_lower(trim(line.substr(1, line.size() - 2)));
            if (!in_table(kSectionNames, section)) {
                *error = where + "unknown section [" + section +
                         "] (known: " + joined(kSectionNames, "[", "]") + ")";
                return 1;
            }
            continue;
        }
        // Split at the first "=", so values can hold more of them: "D = /srv/data, free=1000" has
        // the key "D" and the value "/srv/data, free=1000".
        size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) {
            *error = where + "expected KEY = VALUE inside [drives], [environment] or [machine]";
            return 1;
        }
        // Keys are passed on as written, because environment names keep their case. The [machine]
        // key is lowered at its call, and parse_drive folds its letter itself.
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        int rc = 0;
        if (section == "drives")
            rc = parse_drive(key, value, line_number, in, error);
        else if (section == "environment")
            rc = parse_environment(key, value, line_number, in, error);
        else
            rc = parse_machine_key(ascii_lower(key), value, line_number, in, error);
        if (rc != 0) {
            *error = where + *error;
            return 1;
        }
    }
    // No line number is put in front here: these errors belong to an earlier line, which the
    // checks name themselves where there is one.
    if (check_drives(in, error) != 0) return 1;
    // Runs after parsing, so a variable set in the description wins over the host's.
    pass_host_variables(in.m);
    // The old machine is kept until the paths are accepted. A failed check moves it back, so a
    // refused description leaves the machine that was running in place.
    MachineState previous = std::move(g_machine);
    g_machine = std::move(in.m);
    if (check_paths(in, error) != 0) {
        g_machine = std::move(previous);
        return 1;
    }
    // Placed after the last check that can fail, so a refused description does not close the files
    // of the old machine.
    dos_close_all();
    set_default_program(g_machine, program_name);
    start_clock(g_machine);
    return 0;
}

// Returns 0, or 1 with a message that names the description file. The text is read whole before
// any of it is parsed.
int machine_load_file(const std::string& path, const char* program_name, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe. The type
    // test below then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) {
        *error = "cannot read the machine description " + path + ": " + std::strerror(errno);
        // fstat can fail after a successful open, so the descriptor may still need closing. The
        // message is built first, as close can change errno.
        if (fd >= 0) ::close(fd);
        return 1;
    }
    // Holds the reason for a refusal, so that the single close below serves good and bad outcomes
    // alike.
    const char* refusal = nullptr;
    if (S_ISDIR(st.st_mode))
        refusal = " is a folder, not a machine description file";
    else if (!S_ISREG(st.st_mode))
        refusal = " is not a regular file, so not a machine description";
    else if (st.st_size > kMaxDescriptionBytes)
        refusal = " is larger than 1 MiB, too large for a machine description";
    std::string text;
    if (!refusal) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            // A signal can interrupt the read before any data came; it is simply tried again.
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                refusal = ": cannot be read";
                break;
            }
            if (n == 0) break;
            text.append(buffer, static_cast<size_t>(n));
            // Counted again while reading, because the file can grow after fstat or report a size
            // that does not match its contents. Exactly 1 MiB is still accepted, as in the test
            // above.
            if (static_cast<long long>(text.size()) > kMaxDescriptionBytes) {
                refusal = " is larger than 1 MiB, too large for a machine description";
                break;
            }
        }
    }
    ::close(fd);
    if (refusal) {
        *error = "the machine description " + path + refusal;
        return 1;
    }
    // Relative folders count from where the description lies: "maps/dev.ini" gives "maps",
    // "/dev.ini" gives "/" and a bare "dev.ini" gives ".".
    std::string base = ".";
    size_t slash = path.rfind('/');
    if (slash != std::string::npos) base = slash == 0 ? "/" : path.substr(0, slash);
    if (machine_load_text(text, base, program_name, error) != 0) {
        *error = path + ": " + *error;
        return 1;
    }
    return 0;
}

// An empty KVDOS_MACHINE counts as unset. The default machine cannot fail, and *error is not
// touched for it.
int machine_start(const char* program_name, std::string* error) {
    const char* path = std::getenv("KVDOS_MACHINE");
    if (path && *path) return machine_load_file(path, program_name, error);
    machine_load_default(program_name);
    return 0;
}

bool machine_is_described() {
    return g_machine.described;
}

bool machine_autoload() {
    return g_machine.autoload;
}

void machine_set_autoload(bool on) {
    g_machine.autoload = on;
}

// Counts empty slots too, and gives the same number under each letter of a shared device. 0 means
// no such drive.
int machine_medium_count(int drive) {
    DriveState* d = device_of(drive);
    return d ? static_cast<int>(d->media.size()) : 0;
}

int machine_inserted_medium(int drive) {
    DriveState* d = device_of(drive);
    return d ? d->inserted : 0;
}

// Returns 0, or 1 for an unknown drive or an index outside the list. Choosing an [empty] slot is
// allowed and is how a disk is taken out.
int machine_insert_medium(int drive, int medium) {
    DriveState* d = device_of(drive);
    if (!d || medium < 0 || medium >= static_cast<int>(d->media.size())) return 1;
    d->inserted = medium;
    // Every letter of the device starts again at the root of the new disk.
    for (int letter = 0; letter < 26; ++letter)
        if (device_of(letter) == d) g_machine.drives[letter].current_dir.clear();
    return 0;
}

bool machine_medium_empty(int drive, int medium) {
    const Medium* m = medium_at(drive, medium);
    return m && m->empty;
}

bool machine_medium_protected(int drive, int medium) {
    const Medium* m = medium_at(drive, medium);
    return m && m->write_protected;
}

// Looks through all media of the drive, inserted or not, and returns the index of the single one
// with `name` in its root. None gives -1, and so do two or more, since the choice would be a
// guess.
int machine_medium_holding(int drive, const char* name) {
    DriveState* d = device_of(drive);
    // The name must be a plain file name: separators, a drive colon and wildcards are refused.
    if (!d || !name || !*name || std::strpbrk(name, "\\/:*?")) return -1;
    std::string wanted = dos_upper(name);
    int found = -1;
    for (size_t i = 0; i < d->media.size(); ++i) {
        const Medium& m = d->media[i];
        if (m.empty) continue;
        bool holds = m.image.empty() ? host_root_holds_file(m.folder, wanted)
                                     : image_root_holds_file(m.image, m.partition, wanted);
        if (!holds) continue;
        // A second match settles the answer, so the remaining media are not searched.
        if (found >= 0) return -1;
        found = static_cast<int>(i);
    }
    return found;
}

// Returns "" when the path fits; a length equal to `limit` still fits. The length is that of the
// DOS form, which can differ from the length of the text passed in.
std::string machine_long_path_hint(const char* path, size_t limit) {
    size_t length = dos_path_length(path);
    if (length <= limit) return "";
    std::string hint = std::string(path) + " is " + std::to_string(length) +
                       " characters long as a DOS path, more than the " + std::to_string(limit) +
                       " a DOS program takes; ";
    // With a description in use the advice is to map another folder; the default machine has its
    // short names below C:.
    if (g_machine.described)
        return hint + "a drive of the machine description can map a folder nearer to the files";
    return hint +
           "names relative to the current folder (drive C:) stay short, or a machine "
           "description (KVDOS_MACHINE) can map a drive nearer to the files";
}

// Copies the parser's own tables, so a list built from them cannot drift from what is accepted.
// Options that take a value keep their trailing "=".
std::vector<std::string> machine_description_words(MachineWords which) {
    auto list = [](const auto& table) {
        return std::vector<std::string>(std::begin(table), std::end(table));
    };
    switch (which) {
        case MachineWords::sections:
            return list(kSectionNames);
        case MachineWords::machine_keys:
            return list(kMachineKeyNames);
        case MachineWords::drive_options:
            return list(kDriveOptionNames);
        case MachineWords::medium_options:
            return list(kMediumOptionNames);
    }
    return {};
}

// Returns "" for a usable medium and the reason otherwise. A relative path counts from the
// process's current folder here, not from a description's folder as in parse_medium.
std::string machine_medium_problem(const std::string& path, int partition) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return path + ": " +
               (errno == ENOENT || errno == ENOTDIR ? "no such folder or disk image"
                                                    : std::strerror(errno));
    if (S_ISREG(st.st_mode)) return image_check(path, partition);
    if (!S_ISDIR(st.st_mode)) return path + ": neither a folder nor a disk image";
    if (partition) return "[partition=N] is for a disk image, and " + path + " is a folder";
    return "";
}

// Returns a copy, which stays valid after another machine is loaded. "" covers a drive that is not
// mapped, one without a disk and one whose medium is an image.
std::string machine_drive_host_root(int drive) {
    const std::string* root = drive_root(drive);
    return root ? *root : std::string();
}
