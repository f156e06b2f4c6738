// PATH of the running DOS and of AUTOEXEC.BAT.

#include "editors/startup_files.h"

#include <cstring>
#include <string>

#include "editors/internal/text_lines.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace {

// Separators of PATH entries for the Windows-directory test.
constexpr const char* kPathSeparators = " ;\t\n,";

bool canonical(const std::string& dir, std::string* out) {
    char buffer[DOS_MAX_PATH];
    // On failure `out` is left alone, so callers use it only after a true result.
    if (dos_truename(dir.c_str(), buffer, sizeof buffer) != 0) return false;
    *out = buffer;
    return true;
}

}  // namespace

int add_windows_to_path() {
    std::string w;
    if (!canonical(install_settings().windows_dir.data(), &w)) return DOS_ENOPATH;
    const char* path = dos_getenv("PATH");
    // With no PATH set there is nothing to compare, and AUTOEXEC.BAT is left unchanged.
    if (!path) return 0;
    std::string p = path;
    size_t at = p.find_first_not_of(kPathSeparators);
    while (at != std::string::npos) {
        size_t end = p.find_first_of(kPathSeparators, at);
        std::string entry = p.substr(at, end == std::string::npos ? std::string::npos : end - at);
        std::string c;
        // An entry that has no canonical form cannot match and is passed over, without ending the
        // search.
        if (canonical(entry, &c) && ascii_equal(c.c_str(), w.c_str())) return 0;
        at = end == std::string::npos ? end : p.find_first_not_of(kPathSeparators, end);
    }
    // For C:\WINDOWS this gives "PATH C:\WINDOWS;%path%". The editor's own variables do not
    // include %path%, so add_line writes it as it stands, to be expanded when the batch file runs.
    std::string line = "PATH " + w + ";%path%";
    return add_line("\\autoexec.bat", "Append", line.c_str());
}

int find_on_path(const char* name, char* directory, size_t size) {
    const char* path = dos_getenv("PATH");
    if (!path) return 0;
    std::string p = path;
    size_t start = 0;
    for (;;) {
        size_t end = p.find(';', start);
        bool last = end == std::string::npos;
        std::string entry = p.substr(start, last ? std::string::npos : end - start);
        // The part after the last ";" is tried only when it is not empty; an empty entry
        // between two is the root of the current drive.
        if (!(last && entry.empty())) {
            std::string candidate = entry;
            if (candidate.empty() ||
                find_last_char(candidate.c_str(), '\\') != static_cast<int>(candidate.size()) - 1)
                candidate += '\\';
            candidate += name;
            DosFind find;
            int mask = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE;
            if (dos_find_first(candidate.c_str(), mask, &find) == 0) {
                if (directory && size) {
                    // A cut entry would name another directory.
                    if (entry.size() >= size) return -1;
                    std::memcpy(directory, entry.c_str(), entry.size() + 1);
                }
                return 1;
            }
        }
        if (last) return 0;
        start = end + 1;
    }
}
