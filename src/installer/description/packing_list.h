#pragma once
// The packing list (PACKING.LST): the kit's modules and, per module, a group of file entries and
// system-file rules, optionally divided into named sets.
//
//   BEGIN_MODULES                          first column; the first such line is used
//     A_MODULE n[Client] c[Client files]   one module: the text between "n[" and "] c["
//   END_MODULES                            first column
//   BEGIN_GROUP n[Client]                  first column, one blank before "n["
//     BEGIN_SET n[Common]                  sets may be indented
//       A_RULE r[ModIni] f[WIN.INI] ...    a rule (see the operation tokens)
//       AN_ENTRY f[1] p[FOO.EXE] s[900] t[...] v[...]   a file to copy from disk "Disk1"
//     END_SET
//   END_GROUP                              first column
//
// Keywords are compared without regard to case; any line that is not expected where it stands
// is passed over, so other text serves as a comment. Lines are read through a 256-byte buffer;
// the rest of a longer line is never taken for a keyword (see description_stream.h).
//
// One stream, opened on first use from packing_list_path of the settings, serves every reader;
// its position is the only walk state, so walks must not be nested: a walk begins with restart
// and goes on without it until it returns 0.

#include <cstddef>
#include <cstdint>

#include "installer/description/description_stream.h"
#include "ui/list.h"

// Opens the packing list on first use; when it is open and `rewind` is set, goes back to its
// first line. The stream, or null.
DescriptionStream* pl_open(int rewind);
void pl_close();
// One line into `buffer`: its length, or 0 with *end set at the end of the file.
size_t pl_read_line(char* buffer, size_t size, DescriptionStream* stream, bool* end);

// Reads forward to the group's "BEGIN_GROUP n[name]" line: 1 found, 0 at the end of the file.
int pl_find_group(DescriptionStream* stream, const char* name);
// Reads forward to the set's "BEGIN_SET n[name]" line: 1 found, 0 at "END_GROUP" or the end.
int pl_find_set(DescriptionStream* stream, const char* name);

// The group's next rule line (want_rules 1) or next copyable entry line (0), all sets included,
// without its leading blanks: 1, or 0 at "END_GROUP", at the end of the file or when the group
// does not exist. restart: rewind and find the group first.
int pl_next_in_group(char* buffer, size_t size, const char* group, int want_rules, int restart);
// The same within one set of the group; the walk ends at "END_SET" (or at "END_GROUP" of a set
// that lacks its end).
int pl_next_in_set(char* buffer, size_t size, const char* group, const char* set, int want_rules,
                   int restart);

// The group's size in KiB (its counted entries' bytes / 1024, rounded down, at most 65535);
// adds its counted entries and its rules to the counts. A missing group: 0, counts unchanged.
int pl_count_group(const char* group, uint16_t* entry_count, uint16_t* rule_count);

// Whether the list holds any "BEGIN_GROUP n[...]" line (in the first column): without one an
// unattended run has nothing to install.
bool pl_has_group();

// Fills `list` (an item list of the UI library, emptied first) with the module names in list
// order; returns their number. Module lines without "n[" are passed over as comments.
int pl_read_modules(ListContext* list);

// Line classes, for the readers and for kit checks.
// "BEGIN_GROUP n[name]" in the first column (names that do not fit a line: never).
bool pl_is_group_line(const char* line, const char* name);
// "BEGIN_SET n[name]" after leading blanks.
bool pl_is_set_line(const char* line, const char* name);
// The module name of an "A_MODULE " line (after leading blanks) into `out` (cut to fit):
// 1, or 0 when the line is no module line or has no "n[".
int pl_module_name(const char* line, char* out, size_t size);
// True for an "AN_ENTRY" line (after leading blanks) that is to be copied (no "s[]" in it).
bool pl_is_copyable_entry(const char* line);
// The counted size of an entry line: 1 with *bytes when " s[" is followed by a non-empty value
// and "] ", else 0.
int pl_entry_size(const char* line, uint32_t* bytes);
