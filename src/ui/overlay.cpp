// Finding and loading the run-time overlay file.

#include "ui/overlay.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/base/byte_order.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/screen/screen.h"
#include "ui/internal/ui_state.h"

namespace {

// Finds the run-time file by machine-type name, reads it into a private Loaded record and copies
// that into the shared UI state only when every read has worked, so a failed load leaves palettes,
// keys and line characters as they were. ovl_load drives the path: find_file opens the file,
// load_file checks the header and reads the parts through the directory's offsets, and commit
// publishes them. The loaded flag makes later calls return early until ovl_unload clears it. The
// two hooks live in the same state and must be set before ovl_load to affect it.
const char k_file_suffix[] = "_RUN.OVL";

int open_read(const std::string& path, int* handle) {
    if (path.size() >= static_cast<size_t>(DOS_MAX_PATH)) return DOS_ENOPATH;
    return dos_open(path.c_str(), DOS_READ, handle);
}

// Current directory; only when the file is missing there, each PATH directory; then the load
// directory. 0 with the handle, or the DOS error of the last attempt.
int find_file(const std::string& name, int* handle) {
    int error = open_read(name, handle);
    if (error == 0) return 0;
    // Another error than DOS_ENOFILE, also the one open_read gives for a name that is too long,
    // skips the PATH walk.
    if (error == DOS_ENOFILE) {
        const char* path = dos_getenv("PATH");
        std::string list = path ? path : "";
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos) end = list.size();
            std::string dir = list.substr(start, end - start);
            if (dir.empty()) break;  // an empty element ends the walk
            if (dir.back() != '\\' && dir.back() != '/') dir += '\\';
            error = open_read(dir + name, handle);
            if (error == 0) return 0;
            start = end + 1;
        }
    }
    const UiOverlay& o = ui_state().overlay;
    const char* load_dir = o.load_directory ? o.load_directory() : nullptr;
    if (load_dir && *load_dir) {
        // The two texts are joined as they are, so the provider's directory has to end in a
        // separator.
        error = open_read(std::string(load_dir) + name, handle);
        if (error == 0) return 0;
    }
    return error;
}

// A short read fails too, so a truncated file cannot pass for a whole one.
bool read_exact(int handle, void* buffer, size_t count) {
    size_t done = 0;
    return dos_read(handle, buffer, count, &done) == 0 && done == count;
}

bool seek_to(int handle, uint32_t offset) {
    uint32_t at = 0;
    return dos_seek(handle, offset, DOS_SEEK_SET, &at) == 0 && at == offset;
}

bool read_at(int handle, uint32_t offset, void* buffer, size_t count) {
    return seek_to(handle, offset) && read_exact(handle, buffer, count);
}

// Everything the file gives, kept apart until the whole load has worked.
struct Loaded {
    uint16_t directory[8] = {};
    uint16_t entries[OVL_ENTRY_COUNT] = {};
    std::vector<uint8_t> code;
    // Each set keeps its count byte in front of its colours.
    std::vector<uint8_t> colour_set, mono_set;
    uint8_t keys[OVL_KEY_TABLE_SIZE] = {};
    uint8_t lines[OVL_LINE_TABLE_SIZE] = {};
    std::vector<uint8_t> names;
};

// load_file may call this twice, so it replaces both parts completely from the directory words as
// they are now.
bool read_entries_and_code(int handle, uint32_t base, Loaded* l) {
    uint8_t table[OVL_ENTRY_TABLE_SIZE];
    if (!read_at(handle, base + l->directory[OVL_DIR_ENTRIES], table, sizeof table)) return false;
    // An entry is four bytes with the offset first, and only the offset is kept: entry 2 comes
    // from bytes 8 and 9.
    for (size_t i = 0; i < OVL_ENTRY_COUNT; ++i) l->entries[i] = le16(table + i * 4);
    l->code.assign(l->directory[OVL_DIR_CODE_SIZE], 0);
    return l->code.empty() ||
           read_at(handle, base + l->directory[OVL_DIR_CODE], l->code.data(), l->code.size());
}

// Reads at the current file position: the second set begins where the first ended, so load_file
// seeks once and calls this twice with no other seek between.
bool read_palette_set(int handle, std::vector<uint8_t>* set) {
    uint8_t count = 0;
    if (!read_exact(handle, &count, 1)) return false;
    set->assign(1 + static_cast<size_t>(count) * UI_PALETTE_SIZE, 0);
    (*set)[0] = count;
    return count == 0 || read_exact(handle, set->data() + 1, set->size() - 1);
}

// The header: 0 with the base offset, OVL_FAILED when it cannot be read, OVL_BAD_HEADER.
int check_header(int handle, uint32_t* base) {
    // One prefix longer than the search window: a mark at the last searched index, 409, still has
    // the six bytes after it in the buffer.
    uint8_t start[OVL_HEADER_SEARCH + OVL_PREFIX_SIZE];
    size_t done = 0;
    if (dos_read(handle, start, sizeof start, &done) != 0 || done == 0) return OVL_FAILED;
    size_t limit = done < OVL_HEADER_SEARCH ? done : OVL_HEADER_SEARCH;
    const void* mark = std::memchr(start, OVL_END_OF_TEXT, limit);
    if (!mark) return OVL_BAD_HEADER;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(mark) - start);
    // A prefix cut off by the end of the file counts as a failed read, not as a wrong header. With
    // the mark at index 100 at least 107 bytes are needed, and the base is then 107.
    if (at + OVL_PREFIX_SIZE > done) return OVL_FAILED;
    const uint8_t* p = start + at + 1;
    if (std::memcmp(p, OVL_SIGNATURE, 3) != 0 || p[3] != OVL_FILE_TYPE || p[4] != OVL_MAJOR_VERSION)
        return OVL_BAD_HEADER;
    *base = static_cast<uint32_t>(at + OVL_PREFIX_SIZE);
    return 0;
}

int load_file(int handle, Loaded* l) {
    uint32_t base = 0;
    int header = check_header(handle, &base);
    if (header != 0) return header;
    uint8_t dir[OVL_DIRECTORY_WORDS * 2];
    if (!read_at(handle, base, dir, sizeof dir)) return OVL_FAILED;
    for (size_t i = 0; i < OVL_DIRECTORY_WORDS; ++i) l->directory[i] = le16(dir + i * 2);
    if (!read_entries_and_code(handle, base, l)) return OVL_FAILED;
    // The hook may rewrite directory words in place; comparing with this offset afterwards tells
    // whether it chose another driver.
    uint16_t code_before = l->directory[OVL_DIR_CODE];
    UiOverlay& o = ui_state().overlay;
    if (o.select_driver) o.select_driver(l->directory);
    if (!seek_to(handle, base + l->directory[OVL_DIR_PALETTES]) ||
        !read_palette_set(handle, &l->colour_set) || !read_palette_set(handle, &l->mono_set))
        return OVL_FAILED;
    if (!read_at(handle, base + l->directory[OVL_DIR_KEYS], l->keys, sizeof l->keys) ||
        !read_at(handle, base + l->directory[OVL_DIR_LINES], l->lines, sizeof l->lines))
        return OVL_FAILED;
    l->names.assign(l->directory[OVL_DIR_NAMES_SIZE], 0);
    if (!l->names.empty() &&
        !read_at(handle, base + l->directory[OVL_DIR_NAMES], l->names.data(), l->names.size()))
        return OVL_FAILED;
    // Another driver of the same file was chosen: its entries and code replace the first.
    if (l->directory[OVL_DIR_CODE] != code_before && !read_entries_and_code(handle, base, l))
        return OVL_FAILED;
    return 0;
}

void commit(const Loaded& l) {
    UiState& s = ui_state();
    std::memcpy(s.overlay.directory, l.directory, sizeof l.directory);
    std::memcpy(s.overlay.entries, l.entries, sizeof l.entries);
    s.overlay.code = l.code;
    // Zeroed first, so that a shorter set leaves no colours of the previous one behind it.
    s.overlay.colour_set.fill(0);
    s.overlay.mono_set.fill(0);
    std::memcpy(s.overlay.colour_set.data(), l.colour_set.data(), l.colour_set.size());
    std::memcpy(s.overlay.mono_set.data(), l.mono_set.data(), l.mono_set.size());
    for (int k = 0; k < UI_KEY_COUNT; ++k) {
        KeyDefinition& d = s.keyboard.keys[k];
        // Record k starts at byte k * 8: for key 2 the flag is at 16, the length at 17 and the raw
        // bytes from 18.
        const uint8_t* p = l.keys + k * 8;
        d.flag = p[0];
        d.length = p[1] <= UI_KEY_BYTES ? p[1] : 0;  // longer than a key can be: undefined
        std::memcpy(d.bytes, p + 2, UI_KEY_BYTES);
    }
    std::memcpy(s.screen.line_chars.data(), l.lines, sizeof l.lines);
    // Names in order until the first empty one; only keys 0 to 33 have names, cut to fit.
    for (auto& name : s.keyboard.names) name.fill(0);
    size_t at = 0;
    for (int k = 0; k < UI_NAMED_KEYS && at < l.names.size() && l.names[at] != 0; ++k) {
        size_t n = 0;
        while (at + n < l.names.size() && l.names[at + n] != 0) ++n;
        // Room for one byte is kept, so the zeros filled in above end even a cut name. The
        // position still advances by the full length n, or the rest of a cut name would become the
        // next key's name.
        size_t keep = n < UI_KEY_NAME_SIZE - 1 ? n : UI_KEY_NAME_SIZE - 1;
        std::memcpy(s.keyboard.names[k].data(), &l.names[at], keep);
        at += n + 1;
    }
    s.overlay.loaded = true;
}

}  // namespace

int ovl_load(char machine_type[OVL_MACHINE_TYPE_SIZE]) {
    std::memset(machine_type, 0, OVL_MACHINE_TYPE_SIZE);
    // The array was zeroed and the copy stops one short of its end, so a longer name is cut and
    // still ends in NUL. This comes before the loaded test so that the caller gets the name on
    // every call.
    std::strncpy(machine_type, dos_machine_type(), OVL_MACHINE_TYPE_SIZE - 1);
    UiState& s = ui_state();
    if (s.overlay.loaded) return OVL_OK;
    int handle = -1;
    int error = find_file(std::string(machine_type) + k_file_suffix, &handle);
    if (error != 0) return -error;
    Loaded loaded;
    // The handle is closed before the result is looked at, so a failed load does not leave it
    // open.
    int result = load_file(handle, &loaded);
    (void)dos_close(handle);
    if (result != 0) return result;
    commit(loaded);
    return OVL_OK;
}

// Key definitions, key names and line characters stay as the file set them; only the driver data
// and the palette sets are undone.
void ovl_unload() {
    UiOverlay& o = ui_state().overlay;
    o.loaded = false;
    o.code.clear();
    o.code.shrink_to_fit();
    std::memset(o.entries, 0, sizeof o.entries);
    std::memset(o.directory, 0, sizeof o.directory);
    o.colour_set.fill(0);
    o.mono_set.fill(0);
    std::memcpy(o.colour_set.data(), ui_default_colour_set, sizeof ui_default_colour_set);
    std::memcpy(o.mono_set.data(), ui_default_mono_set, sizeof ui_default_mono_set);
}

bool ovl_loaded() {
    return ui_state().overlay.loaded;
}

void ovl_set_load_directory(const char* (*provider)()) {
    ui_state().overlay.load_directory = provider;
}

void ovl_set_select_driver(void (*select)(uint16_t directory[8])) {
    ui_state().overlay.select_driver = select;
}

// The pointer leads into the state's own vector, so it must not be used after ovl_unload. Without
// code the size is 0 and the pointer must not be read.
const uint8_t* ovl_driver_code(size_t* size) {
    const UiOverlay& o = ui_state().overlay;
    if (size) *size = o.code.size();
    return o.code.data();
}

const uint16_t* ovl_entry_offsets() {
    return ui_state().overlay.entries;
}
const uint16_t* ovl_directory() {
    return ui_state().overlay.directory;
}
