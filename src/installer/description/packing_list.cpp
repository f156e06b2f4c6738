// Reading the packing list: groups, sets, walks, sizes and the module list.

#include "installer/description/packing_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "installer/description/description_state.h"
#include "installer/description/description_text.h"
#include "installer/settings/install_settings.h"

namespace {

// "KEYWORD n[name]" into `pattern`; false when it cannot fit a line of the file.
bool name_pattern(char* pattern, size_t size, const char* keyword, const char* name) {
    if (!name) return false;
    int length = std::snprintf(pattern, size, "%s n[%s]", keyword, name);
    // snprintf returns the length the full text needs, so a result of `size` or more means the
    // pattern was cut. A cut pattern has lost its "]" and could match a longer name, so it is
    // refused.
    return length > 0 && static_cast<size_t>(length) < size;
}

// Tests the line as given, without skipping blanks. The walks pass the raw line, so an indented
// END_GROUP does not end them, while pl_find_set skips the blanks first and stops at it.
bool ends_group(const char* line) {
    return starts_with_word(line, "END_GROUP");
}

// The next rule or copyable entry line of the walk that stands at the stream's position; the
// walk ends at END_GROUP in the first column, and for a set walk also at END_SET.
int next_walk_line(DescriptionStream* stream, char* buffer, size_t size, int want_rules,
                   bool in_set) {
    DescriptionState& state = description_state();
    // Once a walk has ended, calls without restart must get 0 without reading, or they would run
    // on into the next group.
    if (!state.walk_open) return 0;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        pl_read_line(line, sizeof line, stream, &end);
        const char* text = skip_blanks(line);
        if (end || ends_group(line) || (in_set && starts_with_word(text, "END_SET"))) {
            state.walk_open = false;
            return 0;
        }
        bool wanted = want_rules ? starts_with_word(text, "A_RULE") : pl_is_copyable_entry(text);
        if (!wanted) continue;
        if (size) settings_copy_text(buffer, size, text);
        return 1;
    }
}

}  // namespace

DescriptionStream* pl_open(int rewind) {
    DescriptionStream* stream = &description_state().packing_list;
    if (!stream_is_open(stream)) {
        if (!stream_open(stream, install_settings().packing_list_path.data())) return nullptr;
    } else if (rewind && !stream_rewind(stream)) {
        return nullptr;
    }
    return stream;
}

void pl_close() {
    stream_close(&description_state().packing_list);
    // A later call without restart would reopen the file at its first line, outside any group; the
    // cleared flag makes it return 0.
    description_state().walk_open = false;
}

size_t pl_read_line(char* buffer, size_t size, DescriptionStream* stream, bool* end) {
    if (!stream) {
        *end = true;
        if (size) buffer[0] = 0;
        return 0;
    }
    return stream_read_line(stream, buffer, size, end);
}

bool pl_is_group_line(const char* line, const char* name) {
    char pattern[DESCRIPTION_LINE_SIZE];
    return name_pattern(pattern, sizeof pattern, "BEGIN_GROUP", name) &&
           starts_with_word(line, pattern);
}

bool pl_is_set_line(const char* line, const char* name) {
    char pattern[DESCRIPTION_LINE_SIZE];
    return name_pattern(pattern, sizeof pattern, "BEGIN_SET", name) &&
           starts_with_word(skip_blanks(line), pattern);
}

int pl_module_name(const char* line, char* out, size_t size) {
    if (size) out[0] = 0;
    const char* text = skip_blanks(line);
    if (!starts_with_word(text, "A_MODULE ")) return 0;
    // In "A_MODULE n[Client] c[Client files]" `cut` stands at the "]" after Client, and the name
    // is the 6 characters before it. Without "] c[" the name runs to the end of the line.
    const char* cut = std::strstr(text, "] c[");
    const char* name = std::strstr(text, "n[");
    // An "n[" that first appears after the cut belongs to the text behind "c[", not to the name.
    if (!name || (cut && name > cut)) return 0;
    name += 2;
    size_t length = cut && cut >= name ? static_cast<size_t>(cut - name) : std::strlen(name);
    if (size) {
        if (length > size - 1) length = size - 1;
        std::memcpy(out, name, length);
        out[length] = 0;
    }
    return 1;
}

bool pl_is_copyable_entry(const char* line) {
    const char* text = skip_blanks(line);
    return starts_with_word(text, "AN_ENTRY") && !std::strstr(text, "s[]");
}

int pl_entry_size(const char* line, uint32_t* bytes) {
    const char* token = std::strstr(line, " s[");
    if (!token) return 0;
    const char* value = token + 3;
    // For " s[900] t[...]" `value` stands at the 9 and `close` at the bracket after the last 0. "
    // s[] " makes both equal and gives 0, as does a line with no "] " from the token on.
    const char* close = std::strstr(token, "] ");
    if (!close || close <= value) return 0;
    // The value is read as the run-time library's atol reads it: digits up to the first other
    // character; a 32-bit count that does not wrap.
    uint64_t number = 0;
    // Once the number passes 32 bits no more digits are added, so the 64-bit value cannot
    // overflow: 5000000000 stays as it is and is stored as 0xFFFFFFFF. A value without digits
    // still counts, with 0 bytes.
    for (const char* p = skip_blanks(value); *p >= '0' && *p <= '9' && p < close; ++p)
        if (number <= 0xFFFFFFFFu) number = number * 10 + static_cast<uint64_t>(*p - '0');
    *bytes = number > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(number);
    return 1;
}

int pl_find_group(DescriptionStream* stream, const char* name) {
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        pl_read_line(line, sizeof line, stream, &end);
        if (end) return 0;
        if (pl_is_group_line(line, name)) return 1;
    }
}

int pl_find_set(DescriptionStream* stream, const char* name) {
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        pl_read_line(line, sizeof line, stream, &end);
        // Stopping at END_GROUP keeps a set of the same name in a later group from being taken.
        if (end || ends_group(skip_blanks(line))) return 0;
        if (pl_is_set_line(line, name)) return 1;
    }
}

int pl_next_in_group(char* buffer, size_t size, const char* group, int want_rules, int restart) {
    if (size) buffer[0] = 0;
    DescriptionStream* stream = pl_open(restart);
    if (!stream) return 0;
    // The group name matters only here; without restart the walk goes on from the stream's
    // position. Lines passed over are not seen again, so reading all rules and all entries of a
    // group takes two walks, each with its own restart.
    if (restart) description_state().walk_open = pl_find_group(stream, group) == 1;
    return next_walk_line(stream, buffer, size, want_rules, false);
}

int pl_next_in_set(char* buffer, size_t size, const char* group, const char* set, int want_rules,
                   int restart) {
    if (size) buffer[0] = 0;
    DescriptionStream* stream = pl_open(restart);
    if (!stream) return 0;
    // The set search starts on the line after the group line, so the order of the two calls
    // matters; a failure of either leaves the walk closed.
    if (restart)
        description_state().walk_open =
            pl_find_group(stream, group) == 1 && pl_find_set(stream, set) == 1;
    return next_walk_line(stream, buffer, size, want_rules, true);
}

int pl_count_group(const char* group, uint16_t* entry_count, uint16_t* rule_count) {
    DescriptionStream* stream = pl_open(1);
    // Counting moves the one shared stream, so a walk in progress could not go on from its place
    // and is closed.
    description_state().walk_open = false;
    if (!stream || !pl_find_group(stream, group)) return 0;
    uint64_t total = 0;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    for (;;) {
        pl_read_line(line, sizeof line, stream, &end);
        if (end || ends_group(line)) break;
        const char* text = skip_blanks(line);
        uint32_t bytes = 0;
        if (starts_with_word(text, "AN_ENTRY")) {
            if (pl_entry_size(text, &bytes)) {
                ++*entry_count;
                total += bytes;
            }
        } else if (starts_with_word(text, "A_RULE")) {
            ++*rule_count;
        }
    }
    // Bytes are summed before rounding: sizes 900 and 200 give 1100 and so 1 KiB, where rounding
    // each would give 0.
    uint64_t kib = total >> 10;
    return kib > 0xFFFF ? 0xFFFF : static_cast<int>(kib);
}

bool pl_has_group() {
    DescriptionStream* stream = pl_open(1);
    description_state().walk_open = false;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    while (stream) {
        pl_read_line(line, sizeof line, stream, &end);
        if (end) return false;
        if (starts_with_word(line, "BEGIN_GROUP n[")) return true;
    }
    return false;
}

int pl_read_modules(ListContext* list) {
    UiLists& lists = lst_state();
    ListContext saved = lists.context;
    // The lst_ calls work on the shared context, so the caller's list is put in its place and the
    // former one restored at the end. Leave the loop with break, not return, or the restore is
    // skipped and the caller's list is not updated.
    lists.context = *list;
    lst_free();
    int count = 0;
    DescriptionStream* stream = pl_open(1);
    description_state().walk_open = false;
    char line[DESCRIPTION_LINE_SIZE];
    bool end = false;
    bool in_list = false;
    // With no stream the loop is skipped: the caller gets an emptied list and 0.
    while (stream) {
        pl_read_line(line, sizeof line, stream, &end);
        if (end) break;
        if (!in_list) {
            in_list = starts_with_word(line, "BEGIN_MODULES");
            continue;
        }
        if (starts_with_word(line, "END_MODULES")) break;
        char name[DESCRIPTION_LINE_SIZE];
        if (!pl_module_name(line, name, sizeof name)) continue;
        if (lst_add(name, nullptr)) ++count;
    }
    *list = lists.context;
    lists.context = saved;
    return count;
}
