#pragma once
// NET.CFG: sections rewritten from section tables, with a backup under the .BAK name, and the
// path of the resident link-support driver.
//
// NET.CFG is handled as bytes: a line ends at a carriage return (a line feed right after it
// belongs to it), Ctrl-Z ends the data, lines are written back with CR LF. A line whose first
// character is none, ";" or "#" is a comment, a blank or tab starts an entry, anything else
// starts a section.

#include <cstddef>
#include <cstdint>
#include <string>

// Results of netcfg_write_section.
constexpr int NETCFG_OK = 0;
constexpr int NETCFG_BACKUP_FAILED = -2000;
constexpr int NETCFG_NOT_WRITABLE = -2001;
constexpr int NETCFG_CREATE_FAILED = -2002;
// update_net_cfg: the existing NET.CFG could not be read, so "Link Support" was left as it was.
constexpr int NETCFG_READ_FAILED = -2003;

// How an entry's value text is read.
enum class NetcfgValue {
    decimal,           // a number, taken when positive as a signed 16-bit value
    buffers,           // count and size (two fields)
    instance_decimal,  // optional "#1", then a number taken when 1 to 15
    instance_hex,      // optional "#1", then a hexadecimal number taken when not zero
};

struct NetcfgEntry {
    const char* keyword;  // written with this spelling
    NetcfgValue value;
    const char* format;  // printf format: keyword, then the field(s)
    int field;           // index into the record (buffers: field and field + 1)
};

struct NetcfgTable {
    const char* section;
    const NetcfgEntry* entries;
    int count;
};

// The values of one section, as the table's fields index them.
struct NetcfgRecord {
    uint16_t value[3] = {0, 0, 0};
};
// Fields of the link support record and of the link driver record.
enum : int { LINK_MEM_POOL = 0, LINK_BUFFER_COUNT = 1, LINK_BUFFER_SIZE = 2 };
enum : int { DRIVER_INTERRUPT = 0, DRIVER_PORT = 1 };

extern const NetcfgTable NETCFG_LINK_SUPPORT;  // "Link Support": MemPool, Buffers
extern const NetcfgTable NETCFG_LINK_DRIVER;   // "Link Driver SLDRV": Int, Port

// Least values that update_net_cfg leaves in "Link Support".
constexpr uint16_t NETCFG_MIN_MEM_POOL = 6192;
constexpr uint16_t NETCFG_MIN_BUFFER_COUNT = 10;
constexpr uint16_t NETCFG_MIN_BUFFER_SIZE = 1580;

// Raises "Link Support" to the minimums and writes the serial driver's section from `driver`
// (interrupt and port: serial_irq and serial_port of the settings). An existing NET.CFG that
// cannot be read keeps its "Link Support" as it is: its values are not known, and the minimums
// could lower them. NETCFG_OK when both sections were written, else the first failure
// (NETCFG_READ_FAILED or a result of netcfg_write_section); the installer may ignore it.
int update_net_cfg(const char* path, const NetcfgRecord& driver);
// The "Link Support" values found in the file (0 for what is not there). 0 read, DOS_ENOFILE
// when there is no such file, or the error that stopped the read (the record then says
// nothing about the file).
int netcfg_read_link_support(const char* path, NetcfgRecord* record);
// Reads the entries of `table`'s section into `record` (fields not found keep their value).
// Results as netcfg_read_link_support.
int netcfg_read_section(const char* path, const NetcfgTable& table, NetcfgRecord* record);
// Writes the table's section from `record`: NETCFG_OK, NETCFG_BACKUP_FAILED (NET.CFG untouched),
// NETCFG_NOT_WRITABLE or NETCFG_CREATE_FAILED (NET.CFG as it was).
int netcfg_write_section(const char* path, const NetcfgTable& table, const NetcfgRecord& record);
// The backup's name: the extension replaced by BAK (appended when there is none).
std::string netcfg_backup_path(const char* path);
// The new content of a NET.CFG (`old` as read) with the section written from the record; the
// Ctrl-Z memory is updated as by a read.
std::string netcfg_rewrite(const std::string& old, const NetcfgTable& table,
                           const NetcfgRecord& record);
// The resident link-support driver's path, or "" when none is resident (or it does not fit).
void lsl_query_path(char* out, size_t size);
