// The settings record: initial values and bounded text copies.

#include "installer/settings/install_settings.h"

#include <cstring>

namespace {

// Defined before g_initialised because objects of one file are initialised in order of definition.
InstallSettings g_settings;

// target_dir and target_edit start empty. The arrays are copied by value, so a later change to an
// edit buffer leaves its directory alone.
InstallSettings initial_settings() {
    InstallSettings s;
    settings_set_text(s.language, "ENGLISH");
    settings_set_text(s.client_dir, "C:\\KVCLIENT\\");
    settings_set_text(s.windows_dir, "C:\\WINDOWS\\");
    // The edit buffers of the main screen start as copies of their directories.
    s.target_edit = s.target_dir;
    s.client_edit = s.client_dir;
    s.windows_edit = s.windows_dir;
    return s;
}

// The comma expression exists for its assignment, which fills the record during static
// initialisation.
const bool g_initialised = (g_settings = initial_settings(), true);

}  // namespace

InstallSettings& install_settings() {
    (void)g_initialised;
    return g_settings;
}

// Assigns in place, so references from install_settings() stay valid but see the initial values.
void install_settings_reset() {
    g_settings = initial_settings();
}

// A null text empties the field. With size 4, "ABCDE" becomes "ABC".
void settings_copy_text(char* field, size_t size, const char* text) {
    if (size == 0) return;
    size_t len = text ? std::strlen(text) : 0;
    if (len > size - 1) len = size - 1;
    if (len) std::memmove(field, text, len);
    field[len] = 0;
}

// A field without a NUL is only terminated at its last byte.
void settings_append_text(char* field, size_t size, const char* text) {
    if (size == 0 || !text) return;
    size_t have = strnlen(field, size);
    if (have >= size) {
        field[size - 1] = 0;
        return;
    }
    settings_copy_text(field + have, size - have, text);
}

int settings_dir_path(char* out, size_t size, const char* dir, const char* name) {
    if (size == 0) return 0;
    size_t dir_length = std::strlen(dir);
    size_t name_length = std::strlen(name);
    bool slash = dir_length > 0 && dir[dir_length - 1] != '\\';
    // Using >= keeps room for the NUL: "C:\KV" and "A.INI" need 5 + 1 + 5 characters, so size must
    // be at least 12.
    if (dir_length + (slash ? 1 : 0) + name_length >= size) {
        out[0] = 0;
        return 0;
    }
    std::memmove(out, dir, dir_length);
    if (slash) out[dir_length++] = '\\';
    std::memmove(out + dir_length, name, name_length + 1);
    return 1;
}
