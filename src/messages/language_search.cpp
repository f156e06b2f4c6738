// The load directory and the search of the language directories under NLS.

#include "messages/language_search.h"

#include <cstring>
#include <string>
#include <vector>

#include "locale/characters.h"
#include "locale/format.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace {

// Turns a plain file name into a full path by trying a fixed order of places, and keeps the
// program's load directory that most of them start from. msg_set_load_dir stores that directory,
// ending in a separator, in one static SearchState. msg_find reads it and builds candidate paths,
// which go through try_path and exists, and the first hit ends the search. Until the directory is
// set it is an empty string, so the places under it are taken relative to the current directory.
struct SearchState {
    char load_dir[MSG_LOAD_DIR_SIZE] = {};
    bool load_dir_set = false;
};

SearchState& state() {
    static SearchState s;
    return s;
}

bool is_separator(char c) {
    return c == '\\' || c == '/';
}

// The room left is measured from the terminator, and strnlen keeps the scan inside the buffer. A
// buffer already holding size - 1 characters is left as it is.
void append(char* buffer, size_t size, const char* text) {
    size_t used = strnlen(buffer, size);
    if (used >= size - 1) return;
    copy_chars_bounded(buffer + used, size - used, text, static_cast<int>(size));
}

// "C:" plus the drive's current directory with its leading and closing backslash.
void append_current_dir(char* buffer, size_t size, int drive_number) {
    char dir[DOS_MAX_PATH] = {};
    // A drive whose directory cannot be read is treated as standing in its root: "C:" then becomes
    // "C:\", where a current directory NET gives "C:\NET\".
    if (dos_get_current_dir(drive_number, dir, sizeof dir) != 0) dir[0] = 0;
    append(buffer, size, "\\");
    if (dir[0]) {
        append(buffer, size, dir);
        append(buffer, size, "\\");
    }
}

// Whether a directory search for exactly this name finds a normal or read-only file.
bool exists(const std::string& path) {
    if (path.empty() || path.size() >= MSG_PATH_SIZE) return false;
    // With a wildcard the directory search would report some other file's name as a hit for this
    // one.
    if (path.find_first_of("*?") != std::string::npos) return false;
    DosFind find;
    if (dos_find_first(path.c_str(), 0, &find) != 0) return false;
    return (find.attributes &
            (DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_VOLUME)) == 0;
}

// The languages of KVLANGUAGE in order (empty elements kept: they find nothing).
std::vector<std::string> languages(const char* value) {
    // Splits at commas: "DEUTSCH,,ENGLISH" gives three elements with an empty one in the middle,
    // and an empty value gives one empty element. Stepping with next_char means a comma is looked
    // for just where a character starts.
    std::vector<std::string> list;
    char copy[256];
    copy_chars_bounded(copy, sizeof copy, value, static_cast<int>(sizeof copy));
    int start = 0;
    while (true) {
        int end = start;
        while (copy[end] && copy[end] != ',') end = next_char(copy, end);
        list.emplace_back(copy + start, static_cast<size_t>(end - start));
        if (!copy[end]) break;
        start = end + 1;
    }
    return list;
}

// Accepts "C:", "C:\" and "\", the forms that have no directory above them.
bool is_drive_root(const std::string& dir) {
    if (dir.size() == 2 && dir[1] == ':') return true;
    if (dir.size() == 3 && dir[1] == ':' && is_separator(dir[2])) return true;
    return dir.size() == 1 && is_separator(dir[0]);
}

// The load directory without its last component ("C:\NET\SETUP\" gives "C:\NET\"; "SETUP\"
// gives "", the current directory).
std::string parent_of(const std::string& dir) {
    std::string s = dir;
    // The closing separator goes first, or the cut would fall behind the last component instead of
    // before it. "C:\NET\SETUP" then has its last separator at 6, and 7 characters are kept. A
    // colon also ends the kept part, so "C:NET\" gives "C:".
    if (!s.empty() && is_separator(s.back())) s.pop_back();
    int cut = -1;
    for (int i = 0; i < static_cast<int>(s.size()); i = next_char(s.c_str(), i))
        if (is_separator(s[static_cast<size_t>(i)]) || s[static_cast<size_t>(i)] == ':') cut = i;
    return cut < 0 ? std::string() : s.substr(0, static_cast<size_t>(cut) + 1);
}

// *found changes on success alone, so the attempts in msg_find can share one string.
bool try_path(const std::string& candidate, std::string* found) {
    if (!exists(candidate)) return false;
    *found = candidate;
    return true;
}

bool try_languages(const std::string& base, const std::vector<std::string>& langs, const char* name,
                   std::string* found) {
    for (const std::string& lang : langs) {
        // An empty name is no directory: the path layer would make NLS\\ of it NLS itself.
        if (lang.empty()) continue;
        // The base is empty or already ends in a separator or a colon, which is why NLS is joined
        // to it directly. The order of the list is the user's order of preference.
        if (try_path(base + "NLS\\" + lang + "\\" + name, found)) return true;
    }
    return false;
}

bool try_every_language(const std::string& base, const char* name, std::string* found) {
    std::string pattern = base + "NLS\\*.*";
    if (pattern.size() >= MSG_PATH_SIZE) return false;
    DosFind find;
    if (dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY, &find) != 0) return false;
    do {
        // The attribute in the search adds directories to the ordinary files, so the files have to
        // be filtered out here. The first directory holding the name wins, in the order the search
        // returns them.
        if (find.attributes & DOS_ATTR_DIRECTORY)
            if (try_path(base + "NLS\\" + find.name + "\\" + name, found)) return true;
    } while (dos_find_next(&find) == 0);
    return false;
}

// The run-time library's search for a program: the name itself, then each PATH directory.
bool search_path(const char* name, std::string* found) {
    char full[DOS_MAX_PATH];
    if (exists(name) && dos_truename(name, full, sizeof full) == 0) return try_path(full, found);
    const char* path = dos_getenv("PATH");
    if (!path) return false;
    std::string list = path;
    size_t start = 0;
    // An end at list.size() puts start one beyond it and stops the loop. A closing semicolon gives
    // one more, empty element, which is skipped.
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string::npos) end = list.size();
        std::string dir = list.substr(start, end - start);
        if (!dir.empty()) {
            // "C:\DOS" gets a backslash, but "D:" stays as it is and so means the current
            // directory of drive D.
            if (!is_separator(dir.back()) && dir.back() != ':') dir += '\\';
            std::string candidate = dir + name;
            // The full name goes through try_path once more, which also applies the length limit
            // to it. If no full name can be made, the search goes on with the next directory.
            if (exists(candidate) && dos_truename(candidate.c_str(), full, sizeof full) == 0 &&
                try_path(full, found))
                return true;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

void msg_set_load_dir(const char* program_path) {
    SearchState& s = state();
    char* dir = s.load_dir;
    const size_t size = sizeof s.load_dir;
    copy_chars_bounded(dir, size, program_path ? program_path : "", static_cast<int>(size));
    // The directory is looked for backwards from the last dot. In "C:\NET\INSTALL.EXE" the dot is
    // at 14 and the separator before it at 6, so the text is cut at 7. A path without a dot counts
    // as having no directory.
    int dot = find_last_char(dir, '.');
    if (dot < 0) {
        dir[0] = 0;
    } else {
        int cut = -1;
        for (int i = dot; i > 0;) {
            i = prev_char(dir, i);
            if (is_separator(dir[i]) || dir[i] == ':') {
                cut = i;
                break;
            }
        }
        if (cut < 0)
            dir[0] = 0;
        else
            dir[cut + 1] = 0;
    }
    if (dir[0] == 0) {
        // The current drive is numbered from 0 for A, the directory call from 1: drive 2 gives the
        // letter C and the number 3.
        int drive = dos_get_current_drive();
        dir[0] = static_cast<char>('A' + drive);
        dir[1] = ':';
        dir[2] = 0;
        append_current_dir(dir, size, drive + 1);
    } else if (std::strlen(dir) == 2 && dir[1] == ':') {
        // A program started as "C:INSTALL.EXE" leaves just "C:", which depends on that drive's
        // current directory. It is written out now, so a later change of directory does not move
        // the load directory.
        dir[0] = static_cast<char>(upper_char(static_cast<unsigned char>(dir[0])));
        int drive_number = dir[0] >= 'A' && dir[0] <= 'Z' ? dir[0] - 'A' + 1 : -1;
        char probe[DOS_MAX_PATH];
        if (drive_number > 0 && dos_get_current_dir(drive_number, probe, sizeof probe) == 0)
            append_current_dir(dir, size, drive_number);
        else
            append(dir, size, "\\");
    }
    // msg_find joins names straight onto this directory, so it must end in a separator. In a full
    // buffer the last character gives way to it.
    size_t length = std::strlen(dir);
    if (length == 0 || !is_separator(dir[length - 1])) {
        if (length < size - 1)
            append(dir, size, "\\");
        else
            dir[length - 1] = '\\';
    }
    s.load_dir_set = true;
}

const char* msg_load_dir() {
    return state().load_dir;
}

bool msg_load_dir_is_set() {
    return state().load_dir_set;
}

void msg_reset_load_dir() {
    state() = SearchState{};
}

int msg_find(const char* name, char* path, char* error_text) {
    // Cleared before the arguments are checked, so a failing call leaves an empty path.
    if (path) path[0] = 0;
    if (!name || !path) return 1;
    const std::string load = state().load_dir;
    const char* language = dos_getenv("KVLANGUAGE");
    std::vector<std::string> langs;
    if (language) langs = languages(language);
    // At a drive root parent_of would turn "C:\" into "C:", the drive's current directory, so the
    // parent steps are left out there.
    bool has_parent = !is_drive_root(load);
    std::string parent = has_parent ? parent_of(load) : std::string();
    std::string found;
    bool ok = try_path(name, &found);
    if (!ok && language) {
        ok = try_languages(load, langs, name, &found);
        if (!ok && has_parent) ok = try_languages(parent, langs, name, &found);
        // This is written before the remaining places are tried, so error_text can be filled
        // although the call ends with 0. Callers have to go by the result.
        if (!ok && error_text)
            format_text(error_text, MSG_ERROR_SIZE,
                        "The message file %s was not found in the directories specified \nby the "
                        "KVLANGUAGE "
                        "environment variable %s.\n",
                        name, language);
    }
    if (!ok) ok = try_path(load + name, &found);
    if (!ok) ok = search_path(name, &found);
    if (!ok) ok = try_path(load + "NLS\\ENGLISH\\" + name, &found);
    if (!ok) ok = try_every_language(load, name, &found);
    if (!ok && has_parent) ok = try_every_language(parent, name, &found);
    if (!ok) return 1;
    // The path fits, because exists refuses names of MSG_PATH_SIZE characters or more.
    copy_chars_bounded(path, MSG_PATH_SIZE, found.c_str(), static_cast<int>(MSG_PATH_SIZE));
    upper_text(path);
    return 0;
}
