#pragma once
// Line-oriented editing of INI, batch and line files (the component operations "ModIni",
// "AddToIni", "ModNetCfg", "ModFile", "DeleteFile", "CreateDir" and the copy of "BackupFile").
//
// The editors report nothing to the user and never stop the installation: each call either
// changes its file or leaves it as it was. Files are rewritten through a temporary copy beside
// them that is moved over the old file only when complete, so no failure loses or damages a
// user's file; a rewrite keeps the file's hidden and system attributes. Each editor's result
// says which it was: 0 when the file holds the edit (it may have held it already), else the
// error that left it as it was. The installer may ignore it.

#include <cstddef>

// Size of the buffer in which path variables are expanded.
constexpr size_t EDITOR_EXPAND_BUFFER = 1280;

// The full path of an operation's file name: "windows..." and "kvclient..." in their
// directories, "\..." on the boot drive, "X:..." as it is, anything else under the target
// directory. The last three create every directory along the path (failures ignored). 0, or
// DOS_ENOPATH when the path does not fit `size` (out is then empty and nothing is created: a
// cut path would name another file).
int resolve_target_path(const char* name, char* out, size_t size);

// "%target%", "%kvclient%" and "%loadhi%" replaced, in that order (out: at least 1280 bytes to
// hold every expansion; the result is cut to the buffer).
void expand_path_variables(const char* text, char* out, size_t size);

// The full path of an INI file's name found in the current directory or on PATH: 1 found, 0 not
// found, -1 when the search failed (a directory could not be looked at, or the full path does
// not fit `size`).
int find_ini_on_path(const char* file, char* out, size_t size);

// "ModIni": sets key=value in [section].
int ini_set_value(const char* file, const char* section, const char* key, const char* value);
// "AddToIni": adds key=value to [section], commenting older lines of the key out.
int ini_add_value(const char* file, const char* section, const char* key, const char* value);
// "ModNetCfg": replaces a keyword line in the block that begins with `section`.
int set_keyword_line(const char* file, const char* section, const char* keyword, const char* value);
// "ModFile": mode "Prepend" or "Append" (any case) puts `text` first or last unless a line
// already begins with it.
int add_line(const char* file, const char* mode, const char* text);
// "DeleteFile": 0 deleted, else the error (also when there was no such file).
int delete_target_file(const char* name);
// "CreateDir": 0, or -1 when a directory's parent cannot be found (no such drive or path) or
// the path does not fit.
int create_target_dir(const char* name);
// Copies a text file line by line: 1 copied, 0 not. Creates the destination's folders when
// needed.
int copy_text_file(const char* source, const char* destination);
// Makes every directory along `path` and the path itself: 0 when it exists afterwards.
int make_dir_chain(const char* path);
// system_file_dir: the Windows directory when system files are edited in place, else the
// target directory's "install\".
void set_system_file_dir();
