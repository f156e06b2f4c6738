#pragma once
// The run-time overlay file (the machine-type name followed by _RUN.OVL): palettes, key table,
// line-drawing table and key names that adapt the screen and keyboard to the machine.
//
// Layout (integers little-endian):
//   free header text, then 0x1A within the first 410 bytes
//   +1  signature 01 23 FA     +4  file type 1     +5  major version 4     +6  minor version
//   +7  base: everything below counts from here
//   base: directory of eight 16-bit words
//     0 palette sets: colour set (count byte, count x 6 bytes), then the monochrome set
//     1 key table (60 x 8 bytes: flag, length, 6 raw bytes)    2 line-drawing table (58 bytes)
//     3 key names (NUL-terminated, one after another, ended by an empty one)   4 their size
//     5 driver entry table (30 far pointers)   6 driver code   7 its size
// The driver's entry table and code are read but never run: the driver is built in.

#include <cstddef>
#include <cstdint>

constexpr size_t OVL_HEADER_SEARCH = 410;  // the 0x1A must be within these first bytes
constexpr uint8_t OVL_END_OF_TEXT = 0x1A;
constexpr uint8_t OVL_SIGNATURE[3] = {0x01, 0x23, 0xFA};
constexpr uint8_t OVL_FILE_TYPE = 1;
constexpr uint8_t OVL_MAJOR_VERSION = 4;
constexpr size_t OVL_PREFIX_SIZE = 7;  // 0x1A, signature, type, major, minor
constexpr size_t OVL_DIRECTORY_WORDS = 8;
constexpr size_t OVL_KEY_TABLE_SIZE = 480;
constexpr size_t OVL_LINE_TABLE_SIZE = 58;
constexpr size_t OVL_ENTRY_COUNT = 30;
constexpr size_t OVL_ENTRY_TABLE_SIZE = OVL_ENTRY_COUNT * 4;
constexpr int OVL_MACHINE_TYPE_SIZE = 6;  // 5 characters and a NUL

enum OvlDirectoryWord : int {
    OVL_DIR_PALETTES = 0,
    OVL_DIR_KEYS = 1,
    OVL_DIR_LINES = 2,
    OVL_DIR_NAMES = 3,
    OVL_DIR_NAMES_SIZE = 4,
    OVL_DIR_ENTRIES = 5,
    OVL_DIR_CODE = 6,
    OVL_DIR_CODE_SIZE = 7,
};

enum OvlResult : int {
    OVL_OK = 0,
    OVL_FAILED = -1,   // the file was opened but could not be read as a whole
    OVL_NO_FILE = -2,  // minus DOS's "file not found": no attempt opened the file
    OVL_BAD_HEADER = -3,
};

// Finds and loads the run-time file; the machine-type name (cut to 5 characters) goes to
// machine_type. 0 (also when loaded before), OVL_FAILED, OVL_BAD_HEADER, or minus the DOS
// error of the last attempt to open it (OVL_NO_FILE when it is nowhere). The file is looked for
// in the current directory; only when it is missing there, in each directory of the DOS PATH;
// then in the load directory.
int ovl_load(char machine_type[OVL_MACHINE_TYPE_SIZE]);
// Frees the driver's entry table and code; the palette sets go back to the library's own.
void ovl_unload();
bool ovl_loaded();

// The load directory, asked for when the file is looked for (the message files' load
// directory, which ends in a separator); none is tried while no provider is set.
void ovl_set_load_directory(const char* (*provider)());
// The select-driver operation, called once after the code is read: it may change directory
// words 5 to 7 (the code is then read again). The platform's built-in driver changes nothing.
void ovl_set_select_driver(void (*select)(uint16_t directory[8]));

// The driver code block and entry offsets as read from the file.
const uint8_t* ovl_driver_code(size_t* size);
const uint16_t* ovl_entry_offsets();
const uint16_t* ovl_directory();
