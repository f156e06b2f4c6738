// Where the description files are read from.

#include "installer/description/description_files.h"

#include <array>
#include <cstdio>

#include "installer/description/packing_list.h"
#include "installer/description/response_file.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "transfer/copy_engine.h"

namespace {

constexpr int FIND_ANY_FILE = DOS_ATTR_READ_ONLY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM;

// "%s%s" into a 256-byte path: false when it does not fit.
bool make_path(char (&out)[256], const char* directory, const char* name) {
    int length = std::snprintf(out, sizeof out, "%s%s", directory, name);
    return length > 0 && static_cast<size_t>(length) < sizeof out;
}

// The response file of the source directory, USER.RSP before DEFAULT.RSP: its name, or null.
const char* response_file_in(const char* directory) {
    for (const char* name : {"USER.RSP", "DEFAULT.RSP"}) {
        char path[256];
        if (make_path(path, directory, name) && description_file_exists(path)) return name;
    }
    return nullptr;
}

// Copies a description file of the source directory into the target's INSTALL directory and
// points `field` at the copy. A copy that fails (or a target path that does not fit) leaves the
// field at the source's file, so that the installation still reads its description.
void copy_into_target(const char* name, std::array<char, 256>& field) {
    InstallSettings& s = install_settings();
    char from[256], to[256];
    char install[256];
    if (!make_path(from, s.source_dir.data(), name) ||
        !settings_dir_path(install, sizeof install, s.target_dir.data(), "INSTALL\\") ||
        !make_path(to, install, name)) {
        settings_set_text(field, from);
        return;
    }
    settings_set_text(field, copy_file(from, to, name) == 0 ? to : from);
}

}  // namespace

bool description_file_exists(const char* path) {
    DosFind find;
    return dos_find_first(path, FIND_ANY_FILE, &find) == 0;
}

int locate_description_files(int copy) {
    InstallSettings& s = install_settings();
    const char* source = s.source_dir.data();
    char path[256];
    if (copy) {
        pl_close();
        rsp_close();
        if (!make_path(path, source, "PACKING.LST") || !description_file_exists(path)) return 0;
        copy_into_target("PACKING.LST", s.packing_list_path);
        if (!s.have_response_file) return 1;
        if (const char* response = response_file_in(source))
            copy_into_target(response, s.response_file_path);
        return 1;
    }
    if (!make_path(path, source, "PACKING.LST")) return 0;
    settings_set_text(s.packing_list_path, path);
    if (!description_file_exists(path)) return 0;
    const char* response = response_file_in(source);
    if (!response) return 1;
    make_path(path, source, response);
    s.have_response_file = 1;
    settings_set_text(s.response_file_path, path);
    return 1;
}
