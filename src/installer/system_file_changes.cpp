#include "installer/system_file_changes.h"

#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "platform/dos/dos_file.h"
#include "transfer/drive_checks.h"

namespace {

struct Remembered {
    std::string path;
    bool exists = false;
    std::string bytes;
};

std::vector<Remembered>& remembered() {
    static std::vector<Remembered> files;
    return files;
}

// The file's bytes through the DOS services: false when it cannot be opened.
bool read_whole(const std::string& path, std::string* bytes) {
    int handle = -1;
    if (dos_open(path.c_str(), DOS_READ, &handle) != 0) return false;
    bytes->clear();
    char buffer[4096];
    size_t got = 0;
    while (dos_read(handle, buffer, sizeof buffer, &got) == 0 && got > 0)
        bytes->append(buffer, got);
    (void)dos_close(handle);
    return true;
}

// A file of a directory that may still lack its trailing backslash.
std::string in_dir(const char* dir, const char* name) {
    std::string path = dir;
    if (!path.empty() && find_last_char(path.c_str(), '\\') != static_cast<int>(path.size()) - 1)
        path += '\\';
    return path + name;
}

}  // namespace

void system_files_remember() {
    const InstallSettings& s = install_settings();
    std::string boot = std::string(1, boot_drive_letter()) + ":\\";
    const std::string paths[] = {
        boot + "CONFIG.SYS",
        boot + "AUTOEXEC.BAT",
        in_dir(s.client_dir.data(), "NET.CFG"),
        in_dir(s.windows_dir.data(), "WIN.INI"),
        in_dir(s.windows_dir.data(), "SYSTEM.INI"),
        in_dir(s.windows_dir.data(), "PROGMAN.INI"),
    };
    std::vector<Remembered>& files = remembered();
    files.clear();
    for (const std::string& path : paths) {
        Remembered r;
        r.path = path;
        r.exists = read_whole(path, &r.bytes);
        files.push_back(r);
    }
}

std::vector<std::string> system_files_changed() {
    std::vector<std::string> changed;
    for (const Remembered& r : remembered()) {
        std::string now;
        bool exists = read_whole(r.path, &now);
        if (exists != r.exists || now != r.bytes) changed.push_back(r.path);
    }
    return changed;
}
