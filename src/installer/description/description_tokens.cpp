// Token values and the paths of entry lines.

#include "installer/description/description_tokens.h"

#include <cstdio>
#include <cstring>

#include "editors/text_file_editor.h"
#include "installer/description/description_text.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "platform/dos/dos_path.h"

namespace {

// The parts joined into `out`: 1, or 0 (out emptied) when they do not fit.
int join(char* out, size_t size, const char* a, const char* b, const char* c = "") {
    if (size == 0) return 0;
    int length = std::snprintf(out, size, "%s%s%s", a, b, c);
    if (length < 0 || static_cast<size_t>(length) >= size) {
        out[0] = 0;
        return 0;
    }
    return 1;
}

// The rest of a path after its directory word and the separator that follows it, as the
// editors' path rule takes it.
const char* after_word(const char* path, size_t length) {
    return std::strlen(path) > length + 1 ? path + length + 1 : "";
}

// Whether a part of the path between separators ("\\", "/" and a drive's ":") is a device name.
bool has_device_part(const char* path) {
    char part[DOS_MAX_PATH];
    size_t length = 0;
    for (int i = 0;; i = next_char(path, i)) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        if (c == 0 || c == '\\' || c == '/' || c == ':') {
            part[length] = 0;
            if (dos_is_device_name(part)) return true;
            length = 0;
            if (c == 0) return false;
            continue;
        }
        for (int k = 0; k < char_size(c) && path[i + k] && length + 1 < sizeof part; ++k)
            part[length++] = path[i + k];
    }
}

}  // namespace

int find_token(const char* line, const char* tag, char* out, size_t size, const char* from) {
    if (size) out[0] = 0;
    const char* token = std::strstr(from ? from : line, tag);
    if (!token) return 0;
    const char* value = token + std::strlen(tag);
    const char* close = std::strchr(value, ']');
    if (!close) return 0;
    return copy_whole(out, size, value, static_cast<size_t>(close - value));
}

EntryPlace entry_place(const char* path, const char** rest) {
    if (starts_with_word(path, "windows")) {
        *rest = after_word(path, 7);
        return EntryPlace::windows;
    }
    if (starts_with_word(path, "kvclient")) {
        *rest = after_word(path, 8);
        return EntryPlace::client;
    }
    *rest = path;
    return EntryPlace::target;
}

int entry_source_path(const char* path, char* out, size_t size) {
    const char* source = install_settings().source_dir.data();
    const char* rest = path;
    switch (entry_place(path, &rest)) {
        case EntryPlace::windows:
            return join(out, size, source, "windows\\", rest);
        case EntryPlace::client:
            return join(out, size, source, "kvclient\\", rest);
        case EntryPlace::target:
            break;
    }
    return join(out, size, source, path);
}

int entry_target_path(const char* path, char* out, size_t size) {
    if (size == 0) return 0;
    char resolved[512];
    if (resolve_target_path(path, resolved, sizeof resolved)) {
        out[0] = 0;
        return 0;
    }
    return join(out, size, resolved, "");
}

bool kit_path_names_device(const char* path) {
    if (!path) return false;
    const char* rest = path;
    entry_place(path, &rest);
    return has_device_part(path) || has_device_part(rest);
}
