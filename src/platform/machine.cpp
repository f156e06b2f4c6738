// The machine description and the state of the DOS machine it describes.

#include "platform/machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/dos_clock.h"
#include "platform/file_table.h"
#include "platform/machine_state.h"

namespace {

// Turns a text of [drives], [environment] and [machine] sections, or the host's current folder
// when no such text is named, into the one machine state that the DOS services share.
// machine_start picks the source, machine_load_file reads the text, and machine_load_text sends
// each line to parse_drive or parse_machine_key. Those fill a local state that replaces this
// global only once the whole text has passed, so a bad description leaves the running machine as
// it was. Errors gain context on the way out: drive, then line number, then file path. The
// functions after the loaders read or change media on the loaded state.
MachineState g_machine;

// The casts matter: isspace is undefined for a negative char, which a byte above 127 can be. For a
// string of blanks b runs up to e and the result is empty.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Changes ASCII letters only, so the result does not depend on the locale and bytes above 127 pass
// through unchanged.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

// A ";" at the start of a line or after a blank starts a comment; one inside a value
// (PATH = C:\DOS;C:\WINDOWS) does not.
std::string strip_comment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        // "#" follows the same rule as ";". In "A=1#2" the mark has no blank before it, so the
        // value stays whole.
        if ((line[i] == ';' || line[i] == '#') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
            return line.substr(0, i);
    }
    return line;
}

// Gives the absolute path with symbolic links resolved, or "" with *error set. A resolved path
// starts with "/", so "" can only mean failure. A relative folder is taken from `base`, the
// description's own folder, and not from the process's current one.
std::string canonical_folder(const std::string& folder, const std::string& base, std::string* error) {
    std::string path = folder;
    if (path.empty() || path[0] != '/') path = base + "/" + path;
    char resolved[PATH_MAX];
    struct stat st;
    if (!realpath(path.c_str(), resolved) || stat(resolved, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *error = "folder " + path + " does not exist";
        return "";
    }
    return resolved;
}

// The result is never empty, which machine_load_default needs when it cuts off the leading slash.
std::string host_cwd() {
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return "/";
    return buf;
}

// Host variables that a DOS user sets by hand pass into the DOS environment unless the
// description sets them.
void pass_host_variables(MachineState& m) {
    for (const char* name : {"KVLANGUAGE", "windir"}) {
        const char* value = std::getenv(name);
        if (!value || !*value) continue;
        // The "=" is part of the compared prefix, so a longer name such as WINDIRX does not count
        // as windir. Both sides are upper-cased for the comparison, but the variable is added
        // under the spelling in the list.
        std::string prefix = upper(name) + "=";
        bool set = false;
        for (const std::string& e : m.environment)
            if (upper(e.substr(0, prefix.size())) == prefix) set = true;
        if (!set) m.environment.push_back(std::string(name) + "=" + value);
    }
}

void set_default_program(MachineState& m, const char* program_name) {
    // A `program` key wins. Otherwise the path is built from the current drive and folder, so this
    // must run after both are settled: Z with HOME\X gives Z:\HOME\X\PROGRAM.EXE when no name is
    // passed.
    if (!m.program_path.empty()) return;
    const DriveState& d = m.drives[m.current_drive];
    std::string p = std::string(1, static_cast<char>('A' + m.current_drive)) + ":\\";
    if (!d.current_dir.empty()) p += d.current_dir + "\\";
    m.program_path = p + (program_name ? program_name : "PROGRAM.EXE");
}

// "C:\DIR\SUB" into drive and current directory. Returns false when it is not such a path.
bool parse_current(const std::string& value, MachineState& m) {
    if (value.size() < 2 || value[1] != ':' || !std::isalpha(static_cast<unsigned char>(value[0])))
        return false;
    int drive = std::toupper(static_cast<unsigned char>(value[0])) - 'A';
    // The folder is kept in upper case with backslashes and with none at either end: "c:/games/"
    // gives drive 2 and "GAMES", and "C:" or "C:\" gives "", the root. set_default_program relies
    // on this form when it joins the path.
    std::string dir = upper(value.substr(2));
    for (char& c : dir)
        if (c == '/') c = '\\';
    while (!dir.empty() && dir.front() == '\\') dir.erase(dir.begin());
    while (!dir.empty() && dir.back() == '\\') dir.pop_back();
    m.current_drive = drive;
    m.drives[drive].current_dir = dir;
    return true;
}

bool parse_clock(const std::string& v, DosDateTime* out) {
    DosDateTime t;
    if (std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                    &t.second) != 6)
        return false;
    if (t.year < 1980 || t.year > 2107 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    // The text holds no weekday, so it is worked out from the date. *out is written only after the
    // checks, so a refused value leaves the caller's clock untouched.
    t.weekday = dos_weekday(t.year, t.month, t.day);
    *out = t;
    return true;
}

// Parses one line such as "A = disk1 | disk2, removable". Commas separate the parts; the first
// part lists the media, split at "|", unless it starts with "same=", and the rest are options. A
// folder name can therefore hold neither a comma nor a "|".
int parse_drive(const std::string& key, const std::string& value, const std::string& base,
                MachineState& m, std::string* error) {
    if (key.size() != 1 || !std::isalpha(static_cast<unsigned char>(key[0]))) {
        *error = "drive name " + key + " is not a letter";
        return 1;
    }
    int letter = std::toupper(static_cast<unsigned char>(key[0])) - 'A';
    DriveState d;
    d.kind = DriveKind::fixed;
    std::stringstream parts(value);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ',')) {
        part = trim(part);
        // A drive that only shares another's device has no folder list, so a leading "same=" falls
        // through to the options below.
        if (first && part.rfind("same=", 0) != 0) {
            first = false;
            std::stringstream media(part);
            std::string folder;
            while (std::getline(media, folder, '|')) {
                folder = trim(folder);
                std::string canonical = canonical_folder(folder, base, error);
                if (canonical.empty()) {
                    *error = "drive " + upper(key) + ": " + *error;
                    return 1;
                }
                d.media.push_back(canonical);
            }
            continue;
        }
        // Options match in any case, while `part` keeps the user's spelling for the error message.
        std::string lower = part;
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == "fixed") d.kind = DriveKind::fixed;
        else if (lower == "removable") d.kind = DriveKind::removable;
        else if (lower == "network") d.kind = DriveKind::network;
        else if (lower == "subst") d.kind = DriveKind::subst;
        else if (lower == "joined") d.kind = DriveKind::joined;
        else if (lower == "norename") d.no_rename = true;
        else if (lower.rfind("free=", 0) == 0) d.free_kib = std::atoll(lower.c_str() + 5);
        else if (lower.rfind("same=", 0) == 0 && lower.size() == 6 && std::isalpha(static_cast<unsigned char>(lower[5])))
            d.same_as = lower[5] - 'a';
        else {
            *error = "drive " + upper(key) + ": unknown option " + part;
            return 1;
        }
        first = false;
    }
    // These two checks wait for the end of the line because `same=` and `removable` may come after
    // the folders.
    if (d.media.empty() && d.same_as < 0) {
        *error = "drive " + upper(key) + ": no folder";
        return 1;
    }
    if (d.media.size() > 1 && d.kind != DriveKind::removable) {
        *error = "drive " + upper(key) + ": only a removable drive has several media";
        return 1;
    }
    // Stored only when the whole line is valid, replacing what the letter held before.
    m.drives[letter] = d;
    return 0;
}

int parse_machine_key(const std::string& key, const std::string& value, MachineState& m,
                      bool* current_set, std::string* error) {
    if (key == "current") {
        if (!parse_current(value, m)) {
            *error = "current = " + value + " is not a DOS path";
            return 1;
        }
        *current_set = true;
    } else if (key == "program") {
        m.program_path = upper(value);
    } else if (key == "boot") {
        if (value.size() != 1 || !std::isalpha(static_cast<unsigned char>(value[0]))) {
            *error = "boot = " + value + " is not a drive letter";
            return 1;
        }
        // The boot drive counts from 1 (A is 1, C is 3), unlike current_drive, which counts from
        // 0.
        m.boot_drive = std::toupper(static_cast<unsigned char>(value[0])) - 'A' + 1;
    } else if (key == "memory") {
        char* end = nullptr;
        unsigned long n = std::strtoul(value.c_str(), &end, 10);
        // What follows the digits is the unit: "640 KB" leaves " KB", which is trimmed and
        // accepted. When `end` has not moved there were no digits at all.
        std::string unit = upper(trim(end ? end : ""));
        if (end == value.c_str() || !(unit.empty() || unit == "K" || unit == "KB")) {
            *error = "memory = " + value + " is not a size in KiB";
            return 1;
        }
        // The cap comes before the multiplication, so the product is at most 65536. A KiB is 64
        // paragraphs of 16 bytes: 640 gives 40960.
        if (n > 1024) n = 1024;
        m.memory_paragraphs = static_cast<unsigned>(n * 64);
    } else if (key == "country") {
        m.country = std::atoi(value.c_str());
    } else if (key == "link_support") {
        m.link_support = upper(value);
    } else if (key == "machine_type") {
        m.machine_type = upper(value);
    } else if (key == "dos_version") {
        int major = 0, minor = 0;
        // The minor part is read as a whole number, so "3.3" gives minor 3 and "3.30" gives minor
        // 30.
        if (std::sscanf(value.c_str(), "%d.%d", &major, &minor) != 2) {
            *error = "dos_version = " + value + " is not MAJOR.MINOR";
            return 1;
        }
        m.dos_major = major;
        m.dos_minor = minor;
    } else if (key == "clock") {
        if (!parse_clock(value, &m.clock_start)) {
            *error = "clock = " + value + " is not YYYY-MM-DD HH:MM:SS between 1980 and 2107";
            return 1;
        }
        m.clock_fixed_start = true;
    } else {
        *error = "unknown key " + key + " in [machine]";
        return 1;
    }
    return 0;
}

void start_clock(const MachineState& m) {
    if (m.clock_fixed_start) dos_clock_start_at(m.clock_start);
    else dos_clock_start_host();
}

}  // namespace

// Loading assigns into the same object, so this reference stays good across loads, though its
// contents change.
MachineState& machine_state() { return g_machine; }

// Gives the host folder behind a letter, or nullptr when the letter is out of range, unmapped or
// without media. The pointer leads into the global state, so it must not be kept across a load,
// which replaces the media lists.
const std::string* drive_root(int drive) {
    if (drive < 0 || drive >= 26) return nullptr;
    const DriveState* d = &g_machine.drives[drive];
    if (d->kind == DriveKind::none) return nullptr;
    // Another letter of a shared device sees the medium inserted in that device.
    if (d->same_as >= 0) d = &g_machine.drives[d->same_as];
    if (d->media.empty()) return nullptr;
    return &d->media[d->inserted];
}

void machine_load_default(const char* program_name) {
    dos_close_all();
    g_machine = MachineState{};
    // The host's whole file system becomes drive Z, so any current folder can be named on it:
    // /home/x becomes HOME\X.
    DriveState& z = g_machine.drives['Z' - 'A'];
    z.kind = DriveKind::fixed;
    z.media.push_back("/");
    std::string cwd = host_cwd();
    std::string dir = upper(cwd.substr(1));
    for (char& c : dir)
        if (c == '/') c = '\\';
    z.current_dir = dir;
    g_machine.current_drive = 'Z' - 'A';
    g_machine.boot_drive = 3;
    g_machine.memory_paragraphs = 600 * 64;
    pass_host_variables(g_machine);
    set_default_program(g_machine, program_name);
    start_clock(g_machine);
}

// Returns 0, or 1 with *error set and the global state and open files untouched. Sections may come
// in pieces, since each header only switches where the following lines go.
int machine_load_text(const std::string& text, const std::string& base_dir,
                      const char* program_name, std::string* error) {
    std::string ignored;
    // Callers may pass no error string; pointing at a local one lets the helpers write to it
    // unchecked.
    if (!error) error = &ignored;
    MachineState m;
    m.memory_paragraphs = 600 * 64;
    m.described = true;
    std::stringstream in(text);
    std::string raw, section;
    int line_number = 0;
    bool current_set = false;
    while (std::getline(in, raw)) {
        ++line_number;
        std::string line = trim(strip_comment(raw));
        if (line.empty()) continue;
        std::string where = "line " + std::to_string(line_number) + ": ";
        if (line.front() == '[') {
            if (line.back() != ']') {
                *error = where + "unclosed section name";
                return 1;
            }
            section = trim(line.substr(1, line.size() - 2));
            for (char& c : section) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (section != "drives" && section != "environment" && section != "machine") {
                *error = where + "unknown section [" + section + "]";
                return 1;
            }
            continue;
        }
        // Only the first "=" splits the line, so an environment value may contain more of them.
        size_t eq = line.find('=');
        if (eq == std::string::npos || section.empty()) {
            *error = where + "expected KEY = VALUE inside [drives], [environment] or [machine]";
            return 1;
        }
        std::string key = trim(line.substr(0, eq));
        std::string value = trim(line.substr(eq + 1));
        int rc = 0;
        if (section == "drives") {
            rc = parse_drive(key, value, base_dir, m, error);
        } else if (section == "environment") {
            m.environment.push_back(upper(key) + "=" + value);
        } else {
            std::string lower = key;
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            rc = parse_machine_key(lower, value, m, &current_set, error);
        }
        if (rc != 0) {
            *error = where + *error;
            return 1;
        }
    }
    if (!current_set) {
        // Without `current`, the first mapped drive's root.
        for (int d = 0; d < 26; ++d)
            if (m.drives[d].kind != DriveKind::none) {
                m.current_drive = d;
                break;
            }
    }
    if (m.drives[m.current_drive].kind == DriveKind::none) {
        *error = "the current drive " + std::string(1, static_cast<char>('A' + m.current_drive)) +
                 ": is not in [drives]";
        return 1;
    }
    // Runs after the last line because `same=` may name a drive that is described further down.
    for (int d = 0; d < 26; ++d) {
        DriveState& drive = m.drives[d];
        if (drive.same_as >= 0) {
            if (m.drives[drive.same_as].kind == DriveKind::none) {
                *error = std::string("drive ") + static_cast<char>('A' + d) + ": same= names a drive that is not mapped";
                return 1;
            }
            // Fixed is also the kind a drive has when its line names none, so such a drive takes
            // the kind of the device it shares.
            if (drive.kind == DriveKind::fixed) drive.kind = m.drives[drive.same_as].kind;
            // Both letters start out with the device last used as the letter that `same=` names:
            // with B = same=A, both record 0.
            drive.last_used_as = drive.same_as;
            m.drives[drive.same_as].last_used_as = drive.same_as;
        }
    }
    // Must follow the [environment] lines, whose settings take precedence over the host's. Open
    // files are closed only now, when nothing can fail any more, and before the drives they were
    // opened on are replaced.
    pass_host_variables(m);
    dos_close_all();
    g_machine = m;
    set_default_program(g_machine, program_name);
    start_clock(g_machine);
    return 0;
}

int machine_load_file(const std::string& path, const char* program_name, std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read the machine description " + path;
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::string base = ".";
    size_t slash = path.rfind('/');
    // The description's folder is the base for relative drive folders: "conf/m.txt" gives "conf",
    // a bare name gives ".", and a file in the root gives "/".
    if (slash != std::string::npos) base = slash == 0 ? "/" : path.substr(0, slash);
    if (machine_load_text(text.str(), base, program_name, error) != 0) {
        *error = path + ": " + *error;
        return 1;
    }
    return 0;
}

int machine_start(const char* program_name, std::string* error) {
    const char* path = std::getenv("KVDOS_MACHINE");
    // An empty variable counts as unset. A description that fails to load is reported and does not
    // fall back to the default machine.
    if (path && *path) return machine_load_file(path, program_name, error);
    machine_load_default(program_name);
    return 0;
}

bool machine_is_described() { return g_machine.described; }

int machine_medium_count(int drive) {
    if (drive < 0 || drive >= 26) return 0;
    // Counts the letter's own media; `same=` is not followed, so a letter that only shares a
    // device gives 0.
    return static_cast<int>(g_machine.drives[drive].media.size());
}

int machine_inserted_medium(int drive) {
    // 0 is also the index of the first medium, so a caller that must tell a bad drive apart has to
    // check the count.
    if (drive < 0 || drive >= 26) return 0;
    return g_machine.drives[drive].inserted;
}

int machine_insert_medium(int drive, int medium) {
    if (drive < 0 || drive >= 26) return 1;
    DriveState& d = g_machine.drives[drive];
    // The check keeps the index inside the media list, which drive_root uses without a check of
    // its own.
    if (medium < 0 || medium >= static_cast<int>(d.media.size())) return 1;
    d.inserted = medium;
    // The old folder may not exist on the new medium, so the drive goes back to its root.
    d.current_dir.clear();
    return 0;
}

// Gives a copy, which unlike drive_root's pointer stays good after a new machine is loaded; ""
// stands for a drive without a folder.
std::string machine_drive_host_root(int drive) {
    const std::string* root = drive_root(drive);
    return root ? *root : std::string();
}
