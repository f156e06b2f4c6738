#pragma once
// Program Manager groups: the group file ("PMCC"), its registration in PROGMAN.INI, and the
// icon spacing of WIN.INI.
//
// Group file layout (16-bit little-endian words, byte offsets from the file's start):
//   0 "PMCC", 4 checksum (word sum of the group data is zero), 6 size of the group data,
//   8 show state, 10 normal rectangle (4 signed), 18 minimized position (2 signed),
//   22 offset of the group name, 24..31 four display words, 32 slot count n, 34 n item offsets
//   (0 = empty slot). Item record (24 bytes): x, y, icon index, sizes of the icon header, AND and
//   XOR blocks, their offsets, offsets of title, command line and icon path.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr size_t GROUP_HEADER_FIXED = 34;
constexpr size_t GROUP_ITEM_RECORD = 24;

// Word offsets in the header and the item record.
enum GroupHeaderOffset : size_t {
    GRP_SIGNATURE = 0,
    GRP_CHECKSUM = 4,
    GRP_SIZE = 6,
    GRP_SHOW = 8,
    GRP_RECT = 10,
    GRP_MIN_POS = 18,
    GRP_NAME = 22,
    GRP_DISPLAY = 24,
    GRP_SLOTS = 32,
    GRP_OFFSETS = 34,
};
enum GroupItemOffset : size_t {
    ITEM_X = 0,
    ITEM_Y = 2,
    ITEM_ICON_INDEX = 4,
    ITEM_BLOCK_SIZES = 6,  // header, AND mask, XOR image
    ITEM_BLOCK_OFFSETS = 12,
    ITEM_STRINGS = 18,  // title, command line, icon path
};

struct GroupItem {
    uint8_t record[GROUP_ITEM_RECORD] = {};
    // Icon resource header, AND mask and XOR image: opaque bytes, absent when not present.
    bool has_block[3] = {false, false, false};
    std::vector<uint8_t> blocks[3];
    // Title, command line, icon file path.
    bool has_string[3] = {false, false, false};
    std::string strings[3];
};

// A group in memory: header bytes (34 + 2n), its name, its items in file order.
struct GroupRecord {
    std::vector<uint8_t> header;
    bool has_name = false;
    std::string name;
    std::vector<GroupItem> items;
};

uint16_t group_word(const uint8_t* bytes, size_t offset);
void group_set_word(uint8_t* bytes, size_t offset, uint16_t value);

// "AddIcon": puts the program into the group (made when missing, or when its file is empty)
// unless it is there, and registers the group in PROGMAN.INI. A file that is not a group file
// is never overwritten. 0 when the group holds the program and is registered, else the first
// failure (the installer may ignore it).
int add_program_icon(const char* group_title, const char* group_file, const char* item_title,
                     const char* command, const char* icon_path, int icon_index);
// Registers the group file in the system-file directory's PROGMAN.INI: 0 (also when it was
// registered already), or the error that left PROGMAN.INI as it was.
int register_group_file(const char* group_path, const char* group_file);
// 0 read; -1 when the file cannot be opened or is no group file ("PMCC" header).
int read_group_file(const char* path, GroupRecord* group);
// An empty group: show state 1, rectangle 0 0 397 182, minimized at -1 -1, named `title`.
int new_group(GroupRecord* group, const char* title);
// The group's file image: items laid out with the icon spacing, checksum set.
std::vector<uint8_t> group_file_image(GroupRecord* group, int spacing);
// 0 written, -1 when the file cannot be written (the old file then stays as it was).
int write_group_file(const char* path, GroupRecord* group);
// Empties a group.
void group_free(GroupRecord* group);
// A positive decimal value of key= in [section] of a Windows directory INI file, or `fallback`.
int read_ini_int(const char* ini_file, const char* section, const char* key, int fallback);
