#pragma once
// The component operations: one "A_RULE" line of the packing list, shown in a status box and
// handed to the system-file editors, and the percentage that every gauge update uses.
//
//   A_RULE r[ModIni] f[WIN.INI] s[windows] k[load] v[KVNET.EXE]
//
// Operations (case-blind) and their tokens, each a letter, "[", the value, "]", looked for from
// the operation's name on:
//   ModIni, AddToIni    f[file] s[section] k[key] v[value]     in the Windows directory's INI
//   ModNetCfg           f[file] s[section] k[keyword] v[value]
//   ModFile             f[file] s[text] o[Prepend|Append]
//   DeleteFile, CreateDir, BackupFile    f[file]
//   AddIcon             t[group title] g[group file] n[item title] c[command], optional
//                       f[icon file] i[icon index] (i after f)

// Runs one operation line (its tokens are cut in place). Closes the status box *box (when it is
// one), opens a new one that says what is done and stores it in *box. 1 when the operation ran;
// 0 for a name that is none of the eight (nothing shown), for a rule that lacks a required
// token (its box says which; it is counted in installer_run().rules_skipped) and for one whose
// file (f[...], an icon's g[...]) is a DOS device (its box says so; counted in rules_refused).
// A rule that runs out of memory leaves its files as they were, says so in its box and returns
// 0 (counted in memory_failures: the installation fails).
int run_operation(char* line, int* box);

// done x 100 / total as the installer has always computed it in 16 bits: steps of 327 each
// count 32700 / total, rounded down, so that no product overflows. A total of 0 gives 0.
int percent(int done, int total);

// The text after the last backslash (or the drive's colon) of a path: its name and extension.
const char* path_file_name(const char* path);
