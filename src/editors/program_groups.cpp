// Program Manager group files and PROGMAN.INI.

#include "editors/program_groups.h"

#include <cstring>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/internal/editor_state.h"
#include "editors/internal/text_lines.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "platform/base/byte_order.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"

namespace {

// Offsets are words, so everything a group file refers to lies in its first 128 KiB.
constexpr size_t kMaxGroupRead = 2 * 65536;
// A string is taken only when it ends within this window.
constexpr size_t kStringWindow = 150;
// What one group may hold in memory: a file whose slots all point at the same large item is
// read as far as this allows, the rest left out as when memory runs short.
constexpr size_t kMaxGroupMemory = 4u << 20;
// This spacing applies when WIN.INI yields no positive IconSpacing. Being above zero, it also
// keeps write_group_file from taking the stored spacing as not yet read.
constexpr int kDefaultSpacing = 75;
// An icon whose x would exceed this starts a new row. With a spacing of 75, a row takes nine
// icons, x = 0 to 600, since the next x of 675 is too large.
constexpr int kRowWidth = 640;

// The result serves comparisons only; text written to a file keeps its own case. The cast to
// unsigned char keeps characters above 127 from reaching editor_upper as negative numbers.
std::string country_upper(const std::string& text) {
    std::string out = text;
    for (char& c : out) c = static_cast<char>(editor_upper(static_cast<unsigned char>(c)));
    return out;
}

// A NUL-terminated string at `offset` that ends within the window.
bool window_string(const std::vector<uint8_t>& file, size_t offset, std::string* out) {
    if (offset >= file.size()) return false;
    size_t end = std::min(file.size(), offset + kStringWindow);
    for (size_t i = offset; i < end; ++i) {
        if (file[i] == 0) {
            out->assign(reinterpret_cast<const char*>(file.data() + offset), i - offset);
            return true;
        }
    }
    // Without a NUL in the window, `out` stays untouched and the string counts as absent. The
    // longest text accepted is therefore 149 bytes.
    return false;
}

// Reads a group file: 0, DOS_ENOFILE when there is none, another error when it cannot be read
// or is no group file; *empty tells a file of no bytes at all.
int load_group(const char* path, GroupRecord* group, bool* empty = nullptr) {
    group_free(group);
    if (empty) *empty = false;
    // A stopped rewrite of the file is put right before it is read.
    if (int rc = durable_recover(path)) return rc;
    int handle = -1;
    int rc = dos_open(path, DOS_READ, &handle);
    if (rc) return rc == DOS_ENOPATH ? DOS_ENOFILE : rc;
    HandleGuard guard{&handle};
    std::vector<uint8_t> file(kMaxGroupRead);
    size_t got = 0;
    rc = dos_read(handle, file.data(), file.size(), &got);
    int closed = dos_close(handle);
    handle = -1;
    if (rc == 0) rc = closed;
    if (rc) return rc;
    file.resize(got);
    if (empty) *empty = got == 0;
    if (file.size() < GROUP_HEADER_FIXED || std::memcmp(file.data(), "PMCC", 4) != 0)
        return DOS_EINVAL_FUNCTION;
    size_t slots = group_word(file.data(), GRP_SLOTS);
    size_t header_size = GROUP_HEADER_FIXED + 2 * slots;
    if (file.size() < header_size) return DOS_EINVAL_FUNCTION;
    group->header.assign(file.begin(), file.begin() + static_cast<long>(header_size));
    group->has_name = window_string(file, group_word(file.data(), GRP_NAME), &group->name);
    size_t memory = 0;
    for (size_t slot = 0; slot < slots; ++slot) {
        size_t at = group_word(file.data(), GRP_OFFSETS + 2 * slot);
        // Empty slots are dropped: the group is compacted on the next write.
        if (at == 0 || at + GROUP_ITEM_RECORD > file.size()) continue;
        if (memory + GROUP_ITEM_RECORD > kMaxGroupMemory) break;
        GroupItem item;
        std::memcpy(item.record, file.data() + at, GROUP_ITEM_RECORD);
        memory += sizeof item;
        for (int b = 0; b < 3; ++b) {
            size_t size = group_word(item.record, ITEM_BLOCK_SIZES + 2 * b);
            size_t offset = group_word(item.record, ITEM_BLOCK_OFFSETS + 2 * b);
            if (size == 0 || offset == 0 || offset + size > file.size()) continue;
            if (memory + size > kMaxGroupMemory) continue;
            item.has_block[b] = true;
            item.blocks[b].assign(file.begin() + static_cast<long>(offset),
                                  file.begin() + static_cast<long>(offset + size));
            memory += size;
        }
        for (int s = 0; s < 3; ++s) {
            size_t offset = group_word(item.record, ITEM_STRINGS + 2 * s);
            if (offset != 0) item.has_string[s] = window_string(file, offset, &item.strings[s]);
            memory += item.strings[s].size();
        }
        group->items.push_back(std::move(item));
    }
    return 0;
}

// The data pointer is fetched anew on each call because appending to the image may move its
// storage; a pointer kept across an append would dangle.
void put_word(std::vector<uint8_t>* image, size_t offset, uint16_t value) {
    group_set_word(image->data(), offset, value);
}

// Returns where the bytes begin, which is the offset to store in the file. It is a word, so it
// holds only for images that write_group_file accepts, up to 65535 bytes.
uint16_t append(std::vector<uint8_t>* image, const void* bytes, size_t count) {
    uint16_t at = static_cast<uint16_t>(image->size());
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    image->insert(image->end(), b, b + count);
    return at;
}

// The NUL added here is what window_string searches for when the file is read again.
uint16_t append_string(std::vector<uint8_t>* image, const std::string& text) {
    uint16_t at = append(image, text.data(), text.size());
    image->push_back(0);
    return at;
}

// A decimal number as the run-time library's atoi reads it: blanks, a sign, digits.
long read_decimal(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    long value = 0;
    // Digits beyond the ninth significant one are passed over instead of overflowing:
    // "12345678901" gives 123456789.
    for (; *text >= '0' && *text <= '9'; ++text)
        if (value < 100000000) value = value * 10 + (*text - '0');
    return negative ? -value : value;
}

}  // namespace

uint16_t group_word(const uint8_t* bytes, size_t offset) {
    return le16(bytes + offset);
}

void group_set_word(uint8_t* bytes, size_t offset, uint16_t value) {
    put_le16(bytes + offset, value);
}

void group_free(GroupRecord* group) {
    *group = GroupRecord{};
}

int read_group_file(const char* path, GroupRecord* group) {
    if (load_group(path, group) == 0) return 0;
    group_free(group);
    return -1;
}

// Makes a header with no slots. Name offset, size and checksum stay zero here, because
// group_file_image works them out when the group is written.
int new_group(GroupRecord* group, const char* title) {
    group_free(group);
    group->header.assign(GROUP_HEADER_FIXED, 0);
    uint8_t* h = group->header.data();
    std::memcpy(h, "PMCC", 4);
    group_set_word(h, GRP_SHOW, 1);
    const int16_t rect[4] = {0, 0, 397, 182};
    for (int i = 0; i < 4; ++i) group_set_word(h, GRP_RECT + 2 * i, static_cast<uint16_t>(rect[i]));
    // 0xFFFF is -1 as a signed word, for both coordinates of the minimized position.
    group_set_word(h, GRP_MIN_POS, 0xFFFF);
    group_set_word(h, GRP_MIN_POS + 2, 0xFFFF);
    group->has_name = true;
    group->name = title ? title : "";
    return 0;
}

// Builds the image front to back: header with room for all slots, the name, then for each item its
// record, strings and blocks. An offset is known only once its data is appended, so words are
// patched in afterwards. The group's own records and header are updated too and match the returned
// image.
std::vector<uint8_t> group_file_image(GroupRecord* group, int spacing) {
    size_t n = group->items.size();
    std::vector<uint8_t> image = group->header;
    image.resize(GROUP_HEADER_FIXED + 2 * n, 0);
    std::memcpy(image.data(), "PMCC", 4);
    // The checksum field lies within the summed range, so it has to be zero while the sum is
    // taken.
    put_word(&image, GRP_CHECKSUM, 0);
    put_word(&image, GRP_SLOTS, static_cast<uint16_t>(n));
    put_word(&image, GRP_NAME, append_string(&image, group->has_name ? group->name : ""));
    int x = 0, y = 0;
    for (size_t i = 0; i < n; ++i) {
        GroupItem& item = group->items[i];
        if (i > 0) {
            x += spacing;
            if (x > kRowWidth) {
                x = 0;
                y += spacing;
            }
        }
        group_set_word(item.record, ITEM_X, static_cast<uint16_t>(x));
        group_set_word(item.record, ITEM_Y, static_cast<uint16_t>(y));
        // This first copy reserves the record's place ahead of its strings and blocks. The loops
        // below fill in their offsets, and the finished record is then copied over it.
        size_t record_at = append(&image, item.record, GROUP_ITEM_RECORD);
        put_word(&image, GRP_OFFSETS + 2 * i, static_cast<uint16_t>(record_at));
        for (int s = 0; s < 3; ++s) {
            // Offset 0 marks an absent string, and load_group reads it that way; a string that is
            // present but empty still gets an offset and a single NUL.
            uint16_t at = item.has_string[s] ? append_string(&image, item.strings[s]) : 0;
            group_set_word(item.record, ITEM_STRINGS + 2 * s, at);
        }
        for (int b = 0; b < 3; ++b) {
            bool present = item.has_block[b] && !item.blocks[b].empty();
            uint16_t at =
                present ? append(&image, item.blocks[b].data(), item.blocks[b].size()) : 0;
            group_set_word(item.record, ITEM_BLOCK_OFFSETS + 2 * b, at);
            group_set_word(item.record, ITEM_BLOCK_SIZES + 2 * b,
                           static_cast<uint16_t>(present ? item.blocks[b].size() : 0));
        }
        std::memcpy(image.data() + record_at, item.record, GROUP_ITEM_RECORD);
    }
    uint16_t size = static_cast<uint16_t>(image.size());
    put_word(&image, GRP_SIZE, size);
    // The checksum makes the word sum of the group data zero (a final odd byte counts alone).
    uint16_t sum = 0;
    size_t covered = std::min<size_t>(size, image.size());
    for (size_t i = 0; i + 1 < covered; i += 2)
        sum = static_cast<uint16_t>(sum + group_word(image.data(), i));
    if (covered % 2) sum = static_cast<uint16_t>(sum + image[covered - 1]);
    // The negated sum brings the total to zero modulo 65536: a sum of 0x1234 gives 0xEDCC, and a
    // sum of 0 is cut back to 0.
    put_word(&image, GRP_CHECKSUM, static_cast<uint16_t>(0x10000 - sum));
    group->header.assign(image.begin(),
                         image.begin() + static_cast<long>(GROUP_HEADER_FIXED + 2 * n));
    return image;
}

int write_group_file(const char* path, GroupRecord* group) {
    EditorsState& state = editors_state();
    if (state.icon_spacing == 0)
        state.icon_spacing = read_ini_int("WIN.INI", "Desktop", "IconSpacing", kDefaultSpacing);
    std::vector<uint8_t> image = group_file_image(group, state.icon_spacing);
    // Offsets are words: a larger group could only be written with offsets that point wrong.
    if (image.size() > 0xFFFF) return -1;
    uint8_t attributes = 0;
    if (kept_attributes(path, &attributes)) return -1;
    DurableFile out;
    if (durable_begin(&out, path, 0)) return -1;
    DurableGuard guard{&out};
    (void)durable_write(&out, image.data(), image.size());
    if (apply_kept_attributes(&out, attributes)) {
        durable_abort(&out);
        return -1;
    }
    return durable_commit(&out) == 0 ? 0 : -1;
}

int read_ini_int(const char* ini_file, const char* section, const char* key, int fallback) {
    std::string path = settings_directory(install_settings().windows_dir.data()) + ini_file;
    TextReader reader;
    if (text_reader_open(&reader, path.c_str())) return fallback;
    std::string head = std::string("[") + section + "]";
    std::string k = std::string(key) + "=";
    int result = fallback;
    bool in_section = false;
    std::string line;
    while (text_reader_line(&reader, &line) == 0) {
        if (!in_section) {
            in_section = ascii_starts_with(line, head);
            continue;
        }
        if (ascii_starts_with(line, k)) {
            long value = read_decimal(line.c_str() + k.size());
            // The first matching key settles the result: "IconSpacing=90" gives 90, while zero, a
            // negative number or text without digits leaves the fallback.
            if (value > 0) result = static_cast<int>(value);
            break;
        }
        // Here an empty line ends the section as well as the next heading does, unlike in
        // register_group_file.
        if (line[0] == '[' || line == "\n") break;
    }
    text_reader_close(&reader);
    return result;
}

// Goes through PROGMAN.INI twice: the first pass finds the highest number and any existing
// listing, the second copies the lines and puts the new entry in place.
int register_group_file(const char* group_path, const char* group_file) {
    std::string dir = settings_directory(install_settings().system_file_dir.data());
    std::string ini = dir + "PROGMAN.INI";
    TextRewrite rw;
    if (int rc = rewrite_open(&rw, ini.c_str())) return rc;
    // There is no PROGMAN.INI to read, so the new file consists of the section with this group as
    // its first entry.
    if (rw.in.handle < 0) {
        rewrite_put(&rw, std::string("[Groups]\nGroup1=") + group_path + "\n\n");
        return rewrite_commit(&rw);
    }
    // First pass: the largest group number and whether the group is listed.
    std::string wanted = "\\" + country_upper(group_file);
    bool has_groups = false, registered = false, in_groups = false;
    long largest = 0;
    std::string line;
    int rc = 0;
    while (!registered && (rc = rewrite_next(&rw, &line)) == 0) {
        if (!in_groups) {
            if (!has_groups && ascii_starts_with(line, "[GROUPS]")) has_groups = in_groups = true;
            continue;
        }
        // Empty lines inside the section do not end it: a number or a listing after one still
        // counts, so no number is given twice.
        if (line[0] == '[') break;
        if (!ascii_starts_with(line, "Group")) continue;
        long number = read_decimal(line.c_str() + 5);
        if (number > largest) largest = number;
        // The backslash at the front of `wanted` makes the whole file name count: "\APP.GRP" is
        // not found in a path ending in "\MYAPP.GRP".
        if (country_upper(line).find(wanted) != std::string::npos) registered = true;
    }
    // The loop may also end at a heading with rc 0 or at the end of the file; only other results
    // are read errors.
    if (!registered && rc != 0 && rc != DOS_ENMFILE) {
        rewrite_abort(&rw);
        return rc;
    }
    if ((rc = text_reader_rewind(&rw.in))) {
        rewrite_abort(&rw);
        return rc;
    }
    // With Group2 and Group7 listed, the new entry is Group8; gaps are not filled. A section
    // without entries starts at Group1.
    std::string entry = "Group" + std::to_string(largest + 1) + "=" + group_path + "\n";
    enum { before, inside, after } where = before;
    bool any_line = false, last_empty = false;
    while ((rc = rewrite_next(&rw, &line)) == 0) {
        if (registered || where == after) {
            rewrite_put_line(&rw, line);
        } else if (where == before) {
            rewrite_put_line(&rw, line);
            if (has_groups && ascii_starts_with(line, "[GROUPS]")) where = inside;
        } else if (line[0] == '[') {
            // The entry goes in just before the next section's heading, followed by one empty
            // line.
            rewrite_put(&rw, entry + "\n" + line);
            where = after;
        } else if (line != "\n") {
            // Empty lines inside the section are dropped, so the new entry directly follows the
            // last listing.
            rewrite_put_line(&rw, line);
        }
        any_line = true;
        last_empty = line == "\n";
    }
    if (rc == DOS_ENMFILE && !registered) {
        // The section ran to the end of the file, so no later heading triggered the insertion.
        if (where == inside) {
            if (!rw.last_ended) rewrite_put(&rw, "\n");
            rewrite_put(&rw, entry + "\n");
        } else if (!has_groups) {
            // A PROGMAN.INI without the section gets one, so that the group shows.
            if (!rw.last_ended) rewrite_put(&rw, "\n");
            if (any_line && !last_empty) rewrite_put(&rw, "\n");
            rewrite_put(&rw, std::string("[Groups]\nGroup1=") + group_path + "\n\n");
        }
    }
    // Only a copy that reached the end of the file is committed; after any other result it would
    // lack the remaining lines.
    if (rc == DOS_ENMFILE) return rewrite_commit(&rw);
    rewrite_abort(&rw);
    return rc;
}

int add_program_icon(const char* group_title, const char* group_file, const char* item_title,
                     const char* command, const char* icon_path, int icon_index) {
    int at = find_last_char(command, '\\');
    const char* slash = at < 0 ? nullptr : command + at;
    if (!slash) return DOS_ENOFILE;
    std::string program = country_upper(slash + 1);
    std::string group_path = settings_directory(install_settings().windows_dir.data()) + group_file;
    if (group_path.size() >= DOS_MAX_PATH) return DOS_ENOPATH;
    GroupRecord group;
    bool empty = false;
    int rc = load_group(group_path.c_str(), &group, &empty);
    // A file of no bytes (as a crash may leave) holds nothing to keep: the group starts anew.
    // Any other file that is no group file is left as it is, registered all the same.
    bool fresh = rc == DOS_ENOFILE || (rc != 0 && empty);
    if (fresh) new_group(&group, group_title);
    int registered = register_group_file(group_path.c_str(), group_file);
    if (rc != 0 && !fresh) return rc;
    for (const GroupItem& item : group.items)
        if (item.has_string[1] && country_upper(item.strings[1]).find(program) != std::string::npos)
            return registered;
    GroupItem item;
    group_set_word(item.record, ITEM_X, 0xFFFF);
    group_set_word(item.record, ITEM_Y, 0xFFFF);
    group_set_word(item.record, ITEM_ICON_INDEX, static_cast<uint16_t>(icon_index));
    const char* strings[3] = {item_title, command, icon_path};
    for (int s = 0; s < 3; ++s) {
        item.has_string[s] = true;
        item.strings[s] = strings[s] ? strings[s] : "";
    }
    group.items.insert(group.items.begin(), std::move(item));
    group_set_word(group.header.data(), GRP_DISPLAY, 0xFFFF);
    int written = write_group_file(group_path.c_str(), &group);
    return written ? written : registered;
}
