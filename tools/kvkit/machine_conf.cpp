// kvkit machine from-conf: the machine description of a PC emulator's configuration file, read
// from the mount lines of its [autoexec] section. What the description cannot hold is said on
// standard error, one line each, and left out.

#include <sys/stat.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host_file.h"
#include "platform/base/ascii.h"
#include "platform/dos/machine.h"
#include "subcommand.h"

namespace {

// Turns the [autoexec] section of an emulator's configuration file into the text of a machine
// description. run_machine has read_conf fill one Conf, where each accepted mount line becomes a
// Drive, and then has description write that Conf out as text. Both steps add to the warnings kept
// in Conf, so these are printed only after the description is made. The text is written to the
// output file first and then loaded from there as a trial, whose failure is reported but does not
// change the exit code.
struct Drive {
    std::vector<std::string> media;
    bool removable = false;
    bool cdrom = false;
    // -1 means that no usable -freesize was given, and description then writes no "free=" for the
    // drive; 0 is a real value and is written.
    long long free_kib = -1;
    // Kept because description can still warn about this mount after the reading is over.
    int line = 0;
};

// What read_conf gathers and description writes out. The maps are keyed by the upper-case drive
// letter, so the drives come out in letter order whatever the order of the mounts.
struct Conf {
    std::string folder;  // of the configuration file: relative paths are taken from there
    std::map<char, Drive> drives;
    std::vector<std::pair<std::string, std::string>> environment;
    // 0 until a line such as "C:" is met. A "cd" before that belongs to no known drive and is
    // warned about as not carried.
    char current_drive = 0;
    // One folder for each drive, as DOS keeps them: changing to D: and back leaves the folder of
    // C: as it was.
    std::map<char, std::string> current_dir;
    std::vector<std::string> warnings;
};

// Takes "\r" off too, so that a file with CR LF line ends reads like one with LF.
std::string trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

// Words as the emulator's shell splits them: blanks between, double quotes around a word with
// blanks in it.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::string w;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            // `any` and not the length of `w` decides whether there is a word, so that a pair of
            // quotes with nothing between them still counts as an empty one.
            if (any) out.push_back(w);
            w.clear();
            any = false;
        } else {
            w += c;
            any = true;
        }
    }
    if (any) out.push_back(w);
    return out;
}

// Makes a path independent of the directory kvkit runs in: with the configuration in /cfg,
// "disks/" becomes "/cfg/disks". "~" is replaced first, since the result then starts with "/" and
// is not put below the folder.
std::string host_path(const Conf& conf, std::string path) {
    if (path.rfind("~/", 0) == 0 || path == "~") {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + path.substr(1);
    }
    if (!path.empty() && path[0] != '/') path = conf.folder + "/" + path;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

void warn(Conf& conf, int line, const std::string& what) {
    conf.warnings.push_back("line " + std::to_string(line) + ": " + what);
}

// "mount C PATH [-t floppy|cdrom|dir] [-freesize N] ..." and "imgmount C IMAGE... [-t ...]".
void mount(Conf& conf, int line, const std::vector<std::string>& w, bool image) {
    std::string command = ascii_lower(w[0]);
    if (w.size() < 2) {
        warn(conf, line, command + " without a drive: left out");
        return;
    }
    if (ascii_lower(w[1]) == "-u") {
        // An unmount takes back an earlier mount of the drive, so a drive mounted and then
        // released does not reach the description.
        if (w.size() > 2 && w[2].size() >= 1) conf.drives.erase(ascii_upper(w[2][0]));
        return;
    }
    std::string letter = w[1];
    // Both "C" and "C:" are taken; a longer word is refused just below.
    if (letter.size() == 2 && letter[1] == ':') letter.pop_back();
    if (letter.size() != 1 || !std::isalpha(static_cast<unsigned char>(letter[0]))) {
        warn(conf, line, command + " of \"" + w[1] + "\", which is no drive letter: left out");
        return;
    }
    char drive = ascii_upper(letter[0]);
    Drive d;
    d.line = line;
    std::string type;
    long long freesize = -1;
    // Words that are neither options nor values of options are the folders or images. So an option
    // that takes a value has to step over it here, or the value would be taken for a path.
    for (size_t i = 2; i < w.size(); ++i) {
        std::string o = ascii_lower(w[i]);
        if (o == "-t" && i + 1 < w.size()) {
            type = ascii_lower(w[++i]);
        } else if (o == "-freesize" && i + 1 < w.size()) {
            char* end = nullptr;
            freesize = std::strtoll(w[++i].c_str(), &end, 10);
            // The number has to fill the whole word: "100MB" stops at the M and is dropped with a
            // warning, and the drive is still mounted.
            if (!end || *end || freesize < 0) {
                warn(conf, line, "-freesize " + w[i] + " is no number: left out");
                freesize = -1;
            }
        } else if ((o == "-label" || o == "-size" || o == "-fs" || o == "-usecd" || o == "-ide" ||
                    o == "-u" || o == "-o") &&
                   i + 1 < w.size()) {
            warn(conf, line,
                 w[i] + " " + w[i + 1] + " is not carried (the machine has no such setting)");
            ++i;
        } else if (!o.empty() && o[0] == '-') {
            // An option of unknown form loses only its own word, as nothing tells whether a value
            // follows it.
            warn(conf, line, w[i] + " is not carried (the machine has no such setting)");
        } else {
            d.media.push_back(host_path(conf, w[i]));
        }
    }
    if (d.media.empty()) {
        warn(conf, line,
             command + " " + std::string(1, drive) + " names no folder or image: left out");
        return;
    }
    // An "iso" type is refused for both commands, "cdrom" only for imgmount: a folder mounted with
    // -t cdrom goes on and becomes a protected network drive in description.
    if (type == "iso" || (image && type == "cdrom")) {
        warn(conf, line,
             "drive " + std::string(1, drive) +
                 ": CD images are not carried (only FAT disk images and folders)");
        return;
    }
    // The type is settled before the free space because the unit depends on it: -freesize 360 on a
    // floppy stays 360 KiB, while -freesize 10 on a fixed drive becomes 10240 KiB.
    if (type == "floppy")
        d.removable = true;
    else if (type == "cdrom")
        d.cdrom = true;
    else if (!type.empty() && type != "dir" && type != "hdd")
        warn(conf, line, "-t " + type + " is not carried: a fixed drive");
    // The emulator takes -freesize in KiB for floppies and in MiB for other drives.
    if (freesize >= 0) d.free_kib = d.removable ? freesize : freesize * 1024;
    // A floppy drive may keep several folders or images as its disks. For other drives, further
    // folders are dropped with a warning, while further images are kept.
    if (d.media.size() > 1 && !d.removable) {
        if (!image) {
            warn(conf, line,
                 "only the first folder of drive " + std::string(1, drive) + " is carried");
            d.media.resize(1);
        } else {
            // Several images of one drive are swapped as disks are: a removable drive.
            d.removable = true;
        }
    }
    // These checks only warn. The drive is kept, so that a description can be made before its
    // folders exist.
    for (const std::string& m : d.media) {
        struct stat st;
        if (stat(m.c_str(), &st) != 0)
            warn(conf, line,
                 m + " does not exist (yet): the description will not load until it does");
        else if (!image && !S_ISDIR(st.st_mode))
            warn(conf, line, m + " is not a folder");
    }
    if (conf.drives.count(drive))
        warn(conf, line,
             "drive " + std::string(1, drive) + " is mounted again: the later mount is taken");
    conf.drives[drive] = d;
}

// Returns 0 with *conf filled, or 1 with the reason in *error. Lines it cannot carry are warnings
// and do not make it fail.
int read_conf(const std::string& path, Conf* conf, std::string* error) {
    std::string text;
    if (!read_host_file(path, &text, error)) return 1;
    size_t slash = path.find_last_of('/');
    // "a.conf" gives ".", "/a.conf" gives "/" and "/cfg/a.conf" gives "/cfg".
    conf->folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    // realpath allocates its result when given no buffer, hence the free. If it fails, the folder
    // stays as it was written in the path.
    if (char* real = realpath(conf->folder.c_str(), nullptr)) {
        conf->folder = real;
        std::free(real);
    }
    std::istringstream lines(text);
    std::string raw, section;
    bool any_autoexec = false;
    // n counts blank lines, comments and other sections as well, so that the warnings name the
    // line as an editor shows it.
    for (int n = 1; std::getline(lines, raw); ++n) {
        std::string line = trim(raw);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // For "[autoexec]" the bracket is found at 9, so 8 characters are taken from position
            // 1. Without a closing bracket the rest of the line is the name.
            section = ascii_lower(trim(line.substr(1, line.find(']') - 1)));
            if (section == "autoexec") any_autoexec = true;
            continue;
        }
        if (section != "autoexec") continue;
        // A leading "@" only keeps a batch line from being echoed, so the command behind it is
        // read as usual.
        if (line[0] == '@') line = trim(line.substr(1));
        std::vector<std::string> w = words(line);
        if (w.empty()) continue;
        std::string command = ascii_lower(w[0]);
        if (command == "mount" || command == "imgmount") {
            mount(*conf, n, w, command == "imgmount");
        } else if (command.size() == 2 && command[1] == ':' &&
                   std::isalpha(static_cast<unsigned char>(command[0]))) {
            conf->current_drive = ascii_upper(command[0]);
        } else if (command == "cd" && w.size() == 2 && conf->current_drive) {
            std::string dir = ascii_upper(w[1]);
            std::string& cur = conf->current_dir[conf->current_drive];
            // A path from the root replaces the drive's folder and another is put below it: after
            // "cd \GAMES", "cd KV" gives "\GAMES\KV". On a drive without a folder yet, "cd KV"
            // gives "\KV".
            cur = dir[0] == '\\' || dir[0] == '/' ? dir : cur + "\\" + dir;
        } else if (command == "set" && line.find('=') != std::string::npos) {
            // The value is cut from the line and not from the words, so its quotes and inner
            // blanks survive. Only the first "=" divides: "set opt=a=b" gives OPT the value "a=b".
            std::string rest = trim(line.substr(line.find_first_of(" \t")));
            size_t eq = rest.find('=');
            conf->environment.push_back(
                {ascii_upper(trim(rest.substr(0, eq))), trim(rest.substr(eq + 1))});
        } else if (command.rfind("path", 0) == 0 && (command == "path" || command[4] == '=')) {
            // Serves both "path C:\DOS" and "path=C:\DOS": what follows the four letters is
            // trimmed, and one "=" is taken off if it leads.
            std::string value = trim(line.substr(4));
            if (!value.empty() && value[0] == '=') value = trim(value.substr(1));
            conf->environment.push_back({"PATH", value});
        } else if (command == "rem" || command == "echo" || command == "cls") {
        } else {
            warn(*conf, n,
                 "\"" + line +
                     "\" is not carried (only mounts, the drive and folder, SET and PATH are)");
        }
    }
    if (!any_autoexec) {
        *error = path + " has no [autoexec] section: nothing to carry";
        return 1;
    }
    // Also reached when every mount was refused or released again. description relies on this
    // check, since it falls back on the first drive of the map.
    if (conf->drives.empty()) {
        *error = path + ": its [autoexec] mounts no drive";
        return 1;
    }
    return 0;
}

// Takes the Conf as changeable because it can still add warnings. The caller has to print them
// after this call.
std::string description(Conf& conf, const std::string& source) {
    std::string out = "; The DOS machine of " + source + " (kvkit machine from-conf)\n[drives]\n";
    for (auto& [letter, d] : conf.drives) {
        std::string media;
        bool skip = false;
        for (const std::string& m : d.media) {
            // These characters have a meaning in the description's own syntax. One such path
            // leaves out the whole drive, but the loop goes on so that each bad path gets its
            // warning.
            if (m.find_first_of(",|[];=#\n") != std::string::npos) {
                warn(conf, d.line,
                     m + ": a path with any of , | [ ] ; = # cannot be written: drive left out");
                skip = true;
            }
            // Two floppy images come out as "a.img | b.img"; on a CD-ROM drive each path is
            // followed by its own "[protected]".
            media += (media.empty() ? "" : " | ") + m + (d.cdrom ? " [protected]" : "");
        }
        if (skip) continue;
        out += std::string(1, letter) + " = " + media;
        // A CD-ROM drive is a network drive to DOS (its redirector), and read-only.
        if (d.removable) out += ", removable";
        if (d.cdrom) out += ", network";
        if (d.free_kib >= 0) out += ", free=" + std::to_string(d.free_kib);
        out += "\n";
    }
    if (!conf.environment.empty()) {
        out += "[environment]\n";
        for (const auto& [name, value] : conf.environment) out += name + " = " + value + "\n";
    }
    out += "[machine]\n";
    // The drive the section changed to if it is mounted, else C, else the first letter mounted.
    char current = conf.current_drive && conf.drives.count(conf.current_drive) ? conf.current_drive
                   : conf.drives.count('C')                                    ? 'C'
                                            : conf.drives.begin()->first;
    std::string dir = conf.current_dir.count(current) ? conf.current_dir[current] : "";
    for (char& c : dir)
        if (c == '/') c = '\\';
    // The folder has to start at the root: an empty one becomes "\" and "KV" becomes "\KV".
    if (dir.empty() || dir[0] != '\\') dir = "\\" + dir;
    out += "current = " + std::string(1, current) + ":" + dir + "\n";
    if (conf.drives.count('C')) out += "boot = C\n";
    return out;
}

// Returns 2 for wrong arguments, 1 when the configuration cannot be read or the output cannot be
// written, and 0 otherwise.
int run_machine(int argc, char** argv) {
    std::string conf_path, out_path;
    if (argc < 2 || std::string(argv[1]) != "from-conf") {
        std::fprintf(stderr, "usage: kvkit machine from-conf EMULATOR.CONF -o MACHINE.INI\n");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-o" && i + 1 < argc)
            out_path = argv[++i];
        else if (conf_path.empty() && (a.empty() || a[0] != '-'))
            conf_path = a;
        else {
            std::fprintf(stderr, "usage: kvkit machine from-conf EMULATOR.CONF -o MACHINE.INI\n");
            return 2;
        }
    }
    if (conf_path.empty() || out_path.empty()) {
        std::fprintf(stderr, "usage: kvkit machine from-conf EMULATOR.CONF -o MACHINE.INI\n");
        return 2;
    }
    Conf conf;
    std::string error;
    if (read_conf(conf_path, &conf, &error)) {
        std::fprintf(stderr, "kvkit machine: %s\n", error.c_str());
        return 1;
    }
    std::string text = description(conf, conf_path);
    for (const std::string& w : conf.warnings)
        std::fprintf(stderr, "kvkit machine: %s: %s\n", conf_path.c_str(), w.c_str());
    std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    // Tested after close, so that an error in writing out the last buffered bytes is seen too.
    if (!out) {
        std::fprintf(stderr, "kvkit machine: cannot write %s\n", out_path.c_str());
        return 1;
    }
    // Said when the result would not load as it stands (a folder that is not there yet).
    if (machine_load_file(out_path, "KVKIT.EXE", &error) != 0)
        std::fprintf(stderr, "kvkit machine: %s does not load yet: %s\n", out_path.c_str(),
                     error.c_str());
    // Still 0 when the trial load failed: the file is written, and it may load once its folders
    // exist.
    return 0;
}

const bool registered = register_subcommand(
    {"machine", run_machine, "machine from-conf EMULATOR.CONF -o MACHINE.INI",
     "      write the machine description of an emulator's configuration file: its\n"
     "      [autoexec] mount and imgmount lines (-t floppy, -t cdrom, -freesize), the drive and\n"
     "      folder it changes to, SET and PATH; what it cannot carry is said on standard error\n"});

}  // namespace
