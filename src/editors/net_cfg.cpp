// NET.CFG sections, their backup, and the link-support driver's path.

#include "editors/net_cfg.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "editors/internal/editor_state.h"
#include "editors/internal/text_lines.h"
#include "platform/base/ascii.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/durable_file.h"

// Each table drives both directions: entry_of() finds a line by its keyword, the value kind
// selects the parsing in read_value(), and section_text() prints with the format. The last member
// is the index into NetcfgRecord::value; a `buffers` entry also uses the index after it, for the
// size. Entries are written in table order.
const NetcfgEntry kLinkSupportEntries[] = {
    {"MemPool", NetcfgValue::decimal, "   %s %d\r\n", LINK_MEM_POOL},
    {"Buffers", NetcfgValue::buffers, "   %s %d %d\r\n", LINK_BUFFER_COUNT},
};
// The port is read and printed in hexadecimal, the interrupt in decimal; format and value kind
// must agree, or a rewritten value would read back as another number.
const NetcfgEntry kLinkDriverEntries[] = {
    {"Int", NetcfgValue::instance_decimal, "   %s %d\r\n", DRIVER_INTERRUPT},
    {"Port", NetcfgValue::instance_hex, "   %s %x\r\n", DRIVER_PORT},
};
// The count must match the entry array, as the loops over a table rely on it.
const NetcfgTable NETCFG_LINK_SUPPORT = {"Link Support", kLinkSupportEntries, 2};
const NetcfgTable NETCFG_LINK_DRIVER = {"Link Driver SLDRV", kLinkDriverEntries, 2};

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr size_t kReadChunk = 32768;

// One line of the file's bytes at a time.
struct LineReader {
    // Only a reference: the string must outlive the reader.
    const std::string& data;
    size_t pos = 0;
    bool ended = false;

    // false at the end of the data (the end of the bytes or a Ctrl-Z).
    bool next(std::string* line) {
        line->clear();
        if (ended || pos >= data.size()) return false;
        // A carriage return ends a line; a line feed without one stays in the text, so "A\nB\r\n"
        // is a single line.
        size_t start = pos;
        while (pos < data.size() && data[pos] != '\r' && data[pos] != kCtrlZ) ++pos;
        line->assign(data, start, pos - start);
        if (pos < data.size() && data[pos] == kCtrlZ) {
            // Kept in the editors' shared state rather than the reader, so netcfg_rewrite() can
            // end its output with a Ctrl-Z, also in later calls.
            editors_state().netcfg_ctrl_z = true;
            ended = true;
            // Text right before the Ctrl-Z still counts as a line; a Ctrl-Z at the start of a line
            // does not produce an empty one.
            return pos > start;
        }
        if (pos < data.size()) {
            ++pos;
            // Only a line feed belongs to the carriage return: any other byte is text.
            if (pos < data.size() && data[pos] == '\n') ++pos;
        }
        return true;
    }
};

enum class LineClass { comment, entry, section };

// Only the first character decides. An indented ";" line is therefore classed as an entry, and
// match_name() has to turn it down.
LineClass classify(const std::string& line) {
    if (line.empty() || line[0] == ';' || line[0] == '#') return LineClass::comment;
    if (line[0] == ' ' || line[0] == '\t') return LineClass::entry;
    return LineClass::section;
}

bool blank(char c) {
    return c == ' ' || c == '\t';
}

// The name after leading blanks, followed by a blank, a tab or the end: where the rest starts,
// or npos.
size_t match_name(const std::string& line, const char* name, bool entry) {
    size_t at = 0;
    while (at < line.size() && blank(line[at])) ++at;
    if (entry && at < line.size() && (line[at] == ';' || line[at] == '#')) return std::string::npos;
    size_t len = std::strlen(name);
    // `at` never exceeds the line's size, so the subtraction cannot wrap.
    if (line.size() - at < len) return std::string::npos;
    for (size_t i = 0; i < len; ++i)
        if (ascii_upper(line[at + i]) != ascii_upper(name[i])) return std::string::npos;
    at += len;
    // The name must be a whole word: for "Int", the line "   Int 5" gives 6, while "   Interrupt
    // 5" fails at the "e".
    if (at < line.size() && !blank(line[at])) return std::string::npos;
    return at;
}

// Further text after the name is accepted if a blank separates them. The name itself must start in
// the first column, since classify() takes an indented line for an entry.
bool is_section(const std::string& line, const char* name) {
    return classify(line) == LineClass::section &&
           match_name(line, name, false) != std::string::npos;
}

// Decimal as a 16-bit atoi reads it: blanks, a sign, digits (wrapping at 16 bits).
int16_t atoi16(const char* text) {
    while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n' || *text == '\v' ||
           *text == '\f')
        ++text;
    bool negative = *text == '-';
    if (*text == '-' || *text == '+') ++text;
    uint16_t v = 0;
    // "70000" wraps to 4464, and "40000" comes out as -25536, which the callers' range tests then
    // refuse. Text without digits gives 0.
    for (; *text >= '0' && *text <= '9'; ++text) v = static_cast<uint16_t>(v * 10 + (*text - '0'));
    if (negative) v = static_cast<uint16_t>(-v);
    return static_cast<int16_t>(v);
}

uint16_t hex16(const char* text) {
    while (*text == ' ' || *text == '\t') ++text;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text += 2;
    // Stops at the first character that is no hex digit and keeps the low 16 bits: "12340" gives
    // 0x2340.
    uint16_t v = 0;
    for (;; ++text) {
        char c = ascii_upper(*text);
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (d < 0) break;
        v = static_cast<uint16_t>(v * 16 + d);
    }
    return v;
}

// A value that is missing or out of range leaves its field alone, so what the record held before
// the read remains.
void read_value(const NetcfgEntry& e, const std::string& value_text, NetcfgRecord* record) {
    const char* v = value_text.c_str();
    switch (e.value) {
        case NetcfgValue::decimal: {
            int16_t n = atoi16(v);
            if (n > 0) record->value[e.field] = static_cast<uint16_t>(n);
            break;
        }
        case NetcfgValue::buffers: {
            // For "10 1514" the count is parsed at the first digit and the size after the first
            // blank behind it. "10" alone sets the count and keeps the old size.
            const char* digit = v;
            while (*digit && !(*digit >= '0' && *digit <= '9')) ++digit;
            if (!*digit) break;
            int16_t count = atoi16(digit);
            if (count > 0) record->value[e.field] = static_cast<uint16_t>(count);
            const char* space = digit;
            while (*space && !std::strchr(" \t\r\n\v\f", *space)) ++space;
            if (!*space) break;
            int16_t size = atoi16(space + 1);
            if (size > 0) record->value[e.field + 1] = static_cast<uint16_t>(size);
            break;
        }
        case NetcfgValue::instance_decimal:
        case NetcfgValue::instance_hex: {
            // "#1 5" reads as 5, and "#1" with nothing behind it changes nothing. A value such as
            // "#2 5" parses as 0 from its "#" and is refused below.
            if (v[0] == '#' && v[1] == '1') {
                v += 2;
                while (blank(*v)) ++v;
                if (!*v) break;
            }
            if (e.value == NetcfgValue::instance_decimal) {
                int16_t n = atoi16(v);
                if (n >= 1 && n <= 15) record->value[e.field] = static_cast<uint16_t>(n);
            } else {
                uint16_t n = hex16(v);
                if (n != 0) record->value[e.field] = n;
            }
            break;
        }
    }
}

// The table entry that an entry line names, or nullptr; *value gets its value text.
const NetcfgEntry* entry_of(const std::string& line, const NetcfgTable& table, std::string* value) {
    if (classify(line) != LineClass::entry) return nullptr;
    for (int i = 0; i < table.count; ++i) {
        size_t at = match_name(line, table.entries[i].keyword, true);
        if (at == std::string::npos) continue;
        while (at < line.size() && blank(line[at])) ++at;
        // The value keeps trailing blanks and comments; the number parsers stop before them.
        // netcfg_rewrite() passes nullptr because it only asks whether the line belongs to the
        // table.
        if (value) *value = line.substr(at);
        return &table.entries[i];
    }
    return nullptr;
}

std::string section_text(const NetcfgTable& table, const NetcfgRecord& record) {
    std::string out = std::string(table.section) + "\r\n";
    char buffer[128];
    for (int i = 0; i < table.count; ++i) {
        const NetcfgEntry& e = table.entries[i];
        if (e.value == NetcfgValue::buffers)
            std::snprintf(buffer, sizeof buffer, e.format, e.keyword, record.value[e.field],
                          record.value[e.field + 1]);
        else
            std::snprintf(buffer, sizeof buffer, e.format, e.keyword, record.value[e.field]);
        out += buffer;
    }
    return out;
}

// The whole file: 0, DOS_ENOFILE when there is none, *opened false when it cannot be opened,
// or another error.
int read_file(const char* path, std::string* data, uint16_t* date, uint16_t* time,
              bool* opened = nullptr) {
    data->clear();
    if (opened) *opened = false;
    // A stopped rewrite of the file is put right before it is read.
    if (int rc = durable_recover(path)) return rc;
    int handle = -1;
    int rc = dos_open(path, DOS_READ, &handle);
    // A missing folder is reported like a missing file, so netcfg_write_section() takes the path
    // that creates one.
    if (rc) return rc == DOS_ENOPATH ? DOS_ENOFILE : rc;
    HandleGuard guard{&handle};
    if (opened) *opened = true;
    // A failure here skips the read loop, but the handle is still closed below and the error
    // returned.
    if (date) rc = dos_get_file_time(handle, date, time);
    std::vector<char> chunk(kReadChunk);
    while (rc == 0) {
        size_t got = 0;
        rc = dos_read(handle, chunk.data(), chunk.size(), &got);
        if (rc || got == 0) break;
        data->append(chunk.data(), got);
    }
    int closed = dos_close(handle);
    // The guard must not close the handle a second time. The first error outranks one from
    // closing.
    handle = -1;
    return rc ? rc : closed;
}

int write_durably(const char* path, const std::string& bytes, bool keep_time, uint16_t date,
                  uint16_t time) {
    uint8_t attributes = 0;
    // Taken from the existing file before new content is begun, and given to that content just
    // before the commit that puts it in place.
    if (int rc = kept_attributes(path, &attributes)) return rc;
    DurableFile out;
    if (int rc = durable_begin(&out, path, 0)) return rc;
    DurableGuard guard{&out};
    (void)durable_write(&out, bytes.data(), bytes.size());
    if (keep_time) durable_keep_time(&out, date, time);
    if (int rc = apply_kept_attributes(&out, attributes)) {
        durable_abort(&out);
        return rc;
    }
    return durable_commit(&out);
}

}  // namespace

std::string netcfg_backup_path(const char* path) {
    std::string p = path;
    size_t name = p.find_last_of("\\/:");
    name = name == std::string::npos ? 0 : name + 1;
    // The search starts after the last separator, so a dot in a folder name does not count:
    // "C:\A.B\NET" becomes "C:\A.B\NET.BAK", and "C:\NET.CFG" becomes "C:\NET.BAK".
    size_t dot = p.find('.', name);
    if (dot == std::string::npos) return p + ".BAK";
    return p.substr(0, dot + 1) + "BAK";
}

// Copies everything up to the section, writes the section afresh from the record, then copies the
// rest without the entries just replaced. Comments and unknown entries of the section survive, but
// follow the new entries. A second section of the same name is copied unchanged.
std::string netcfg_rewrite(const std::string& old, const NetcfgTable& table,
                           const NetcfgRecord& record) {
    LineReader reader{old};
    std::string out;
    std::string line;
    bool found = false, copied_any = false, last_empty = false;
    while (reader.next(&line)) {
        if (is_section(line, table.section)) {
            found = true;
            break;
        }
        out += line + "\r\n";
        copied_any = true;
        last_empty = line.empty();
    }
    // A section added at the end is set off by one empty line, unless the text already ends with
    // one. Empty old text gets that line too.
    if (!found && !(copied_any && last_empty)) out += "\r\n";
    out += section_text(table, record);
    if (found) {
        bool in_section = true;
        while (reader.next(&line)) {
            if (in_section && classify(line) == LineClass::section) in_section = false;
            if (in_section && entry_of(line, table, nullptr)) continue;  // replaced above
            out += line + "\r\n";
        }
    }
    // Tested only now, because the reader sets the flag when it meets the Ctrl-Z. Bytes behind
    // that mark are not carried over.
    if (editors_state().netcfg_ctrl_z) out += kCtrlZ;
    return out;
}

// Fields without a usable entry keep the caller's values; of repeated entries the last usable one
// wins. Only the first section of that name is read, and a file without it still returns 0.
int netcfg_read_section(const char* path, const NetcfgTable& table, NetcfgRecord* record) {
    std::string data;
    if (int rc = read_file(path, &data, nullptr, nullptr)) return rc;
    LineReader reader{data};
    std::string line;
    bool in_section = false;
    while (reader.next(&line)) {
        if (!in_section) {
            in_section = is_section(line, table.section);
            continue;
        }
        LineClass c = classify(line);
        if (c == LineClass::section) break;
        if (c != LineClass::entry) continue;
        std::string value;
        if (const NetcfgEntry* e = entry_of(line, table, &value)) read_value(*e, value, record);
    }
    return 0;
}

// The record is reset before the file is opened, so it holds the defaults when the file is
// missing.
int netcfg_read_link_support(const char* path, NetcfgRecord* record) {
    *record = NetcfgRecord{};
    return netcfg_read_section(path, NETCFG_LINK_SUPPORT, record);
}

int netcfg_write_section(const char* path, const NetcfgTable& table, const NetcfgRecord& record) {
    std::string old;
    uint16_t date = 0, time = 0;
    bool opened = false;
    int rc = read_file(path, &old, &date, &time, &opened);
    if (rc == DOS_ENOFILE) {
        // No NET.CFG: it is made with the section alone.
        std::string fresh = section_text(table, record);
        return write_durably(path, fresh, false, 0, 0) == 0 ? NETCFG_OK : NETCFG_CREATE_FAILED;
    }
    // A NET.CFG that cannot be read is neither backed up over the old backup nor rewritten.
    if (rc) return opened ? NETCFG_BACKUP_FAILED : NETCFG_NOT_WRITABLE;
    std::string backup = netcfg_backup_path(path);
    // The backup is written first and carries the old file's date and time. If it fails, the
    // function returns before the original is rewritten.
    if (write_durably(backup.c_str(), old, true, date, time)) return NETCFG_BACKUP_FAILED;
    std::string fresh = netcfg_rewrite(old, table, record);
    return write_durably(path, fresh, false, 0, 0) == 0 ? NETCFG_OK : NETCFG_CREATE_FAILED;
}

namespace {

// "Link Support" raised to the minimums from the values read.
int write_link_support(const char* path, NetcfgRecord link) {
    // Each field is raised on its own and larger values stay. `link` is a copy, so the caller's
    // record does not change.
    if (link.value[LINK_MEM_POOL] < NETCFG_MIN_MEM_POOL)
        link.value[LINK_MEM_POOL] = NETCFG_MIN_MEM_POOL;
    if (link.value[LINK_BUFFER_COUNT] < NETCFG_MIN_BUFFER_COUNT)
        link.value[LINK_BUFFER_COUNT] = NETCFG_MIN_BUFFER_COUNT;
    if (link.value[LINK_BUFFER_SIZE] < NETCFG_MIN_BUFFER_SIZE)
        link.value[LINK_BUFFER_SIZE] = NETCFG_MIN_BUFFER_SIZE;
    return netcfg_write_section(path, NETCFG_LINK_SUPPORT, link);
}

}  // namespace

// The link support section goes first and creates a missing file; the driver section is then added
// by a second rewrite. It is attempted even after the first step failed, and the earlier failure
// is the one returned.
int update_net_cfg(const char* path, const NetcfgRecord& driver) {
    NetcfgRecord link;
    int read = netcfg_read_link_support(path, &link);
    int result =
        read == 0 || read == DOS_ENOFILE ? write_link_support(path, link) : NETCFG_READ_FAILED;
    int written = netcfg_write_section(path, NETCFG_LINK_DRIVER, driver);
    return result != NETCFG_OK ? result : written;
}

void lsl_query_path(char* out, size_t size) {
    if (size == 0) return;
    // `out` is an empty string unless the whole path fits, terminator included: a path of 10
    // characters needs a size of 11.
    out[0] = 0;
    const char* path = dos_link_support_path();
    if (!path) return;
    size_t len = std::strlen(path);
    // A cut path would name another directory: none is better.
    if (len >= size) return;
    std::memcpy(out, path, len + 1);
}
