// The hand-off file for whatever started the installer.

#include "installer/handoff_file.h"

#include <cstring>

#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "locale/format.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/durable_file.h"

namespace {

// Counts the terminator, so a path holds at most 255 characters.
constexpr size_t k_path_size = 256;
constexpr const char* k_file_name = "QTKCFG.TMP";

// The variable's value when it names something (not unset, not empty or blank).
const char* directory_value(const char* name) {
    const char* value = dos_getenv(name);
    if (!value) return nullptr;
    // Blanks only decide whether the value counts as set; the value itself is returned untrimmed.
    for (const char* p = value; *p; ++p)
        if (*p != ' ' && *p != '\t') return value;
    return nullptr;
}

// Whether `directory` (ending in a backslash) is an existing directory: a drive's root, or a
// folder.
bool is_directory(const char* directory) {
    char path[k_path_size] = {};
    settings_copy_text(path, sizeof path, directory);
    size_t length = std::strlen(path);
    if (length > 0 && find_last_char(path, '\\') == static_cast<int>(length) - 1)
        path[--length] = 0;
    if (length == 2 && path[1] == ':') {
        char current[k_path_size] = {};
        int drive = upper_char(static_cast<unsigned char>(path[0])) - 'A';
        return dos_get_current_dir(drive + 1, current, sizeof current) == 0;
    }
    if (length == 0) return false;
    uint8_t attributes = 0;
    return dos_get_attributes(path, &attributes) == 0 && (attributes & DOS_ATTR_DIRECTORY);
}

}  // namespace

int write_handoff_file() {
    const char* directory = directory_value("TMP");
    if (!directory) directory = directory_value("TEMP");
    if (!directory) return 0;

    size_t length = std::strlen(directory);
    bool has_backslash =
        length > 0 && find_last_char(directory, '\\') == static_cast<int>(length) - 1;
    if (length + (has_backslash ? 0 : 1) + std::strlen(k_file_name) + 1 > k_path_size) return 0;
    char path[k_path_size] = {};
    settings_copy_text(path, sizeof path, directory);
    if (!has_backslash) settings_append_text(path, sizeof path, "\\");
    if (!is_directory(path)) return 0;
    settings_append_text(path, sizeof path, k_file_name);

    InstallSettings& s = install_settings();
    char target[k_path_size] = {};
    settings_copy_text(target, sizeof target, s.target_dir.data());
    size_t target_length = std::strlen(target);
    if (target_length > 0 && find_last_char(target, '\\') != static_cast<int>(target_length) - 1)
        settings_append_text(target, sizeof target, "\\");
    char line[k_path_size + 16] = {};
    format_text(line, sizeof line, "%sBIN\\%s", target, "CONFIGD.EXE");
    upper_text(line);

    // Written beside and moved in, as every file the installer replaces: a stop at any moment
    // leaves the old hand-off file or the new one, never an empty one.
    DurableFile file;
    if (durable_begin(&file, path, DOS_TEXT) != 0) return 0;
    // A write that fails makes the commit refuse, the old file kept.
    (void)durable_write_text(&file, line);
    return durable_commit(&file) == 0 ? 1 : 0;
}
