// The text file editors: path resolution, path variables, INI keys, keyword lines, added lines,
// and the small file operations.

#include "editors/text_file_editor.h"

#include <cstring>
#include <string>
#include <utility>

#include "editors/editor_hooks.h"
#include "editors/internal/text_lines.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace {

// The text cut to the buffer: for texts whose length the caller has bounded.
void copy_out(const std::string& text, char* out, size_t size) {
    if (size == 0) return;
    size_t len = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), len);
    out[len] = 0;
}

// A path copied whole, or refused: a cut path would name another file.
bool copy_path(const std::string& path, char* out, size_t size) {
    if (size == 0) return false;
    if (path.size() >= size) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Every directory along a path ("C:\A\B\F.INI" makes C:, C:\A and C:\A\B); failures are
// harmless (the drive part and existing directories).
void make_dirs_along(const std::string& path) {
    for (int i = 0; i < static_cast<int>(path.size()); i = next_char(path.c_str(), i))
        if (path[static_cast<size_t>(i)] == '\\')
            (void)dos_make_dir(path.substr(0, static_cast<size_t>(i)).c_str());
}

char boot_drive_letter() {
    int drive = install_settings().boot_drive;
    if (drive >= 0) return static_cast<char>('A' + drive);
    return static_cast<char>('A' + dos_boot_drive() - 1);
}

// Whether the operation's entry is one that the user's system files keep untouched: the file
// argument holds the file message, the section is the section message, the key one of the keys.
bool entry_protected(const char* file, const char* section, const char* key, int file_message,
                     int section_message, int first_key, int last_key) {
    const char* protected_file = editor_text(file_message);
    if (!*protected_file || !ascii_contains(file, protected_file)) return false;
    if (!ascii_equal(section, editor_text(section_message))) return false;
    for (int m = first_key; m <= last_key; ++m) {
        const char* k = editor_text(m);
        if (*k && ascii_equal(key, k)) return true;
    }
    return false;
}

bool is_empty_line(const std::string& line) {
    return line == "\n";
}

// Resolves an INI operation's file (PATH search first) and says whether its entry is protected:
// 0, or an error when the search failed or the path does not fit.
int ini_target(const char* file, const char* section, const char* key, bool* is_protected,
               std::string* path) {
    char found[DOS_MAX_PATH];
    int search = find_ini_on_path(file, found, sizeof found);
    // A search that failed says nothing about where the file is: editing a new file in the
    // target directory instead would leave a stray file and the user's file unchanged.
    if (search < 0) return DOS_EGENERAL;
    const char* arg = search ? found : file;
    *is_protected =
        entry_protected(arg, section, key, MSG_INI_PROTECTED_FILE, MSG_INI_PROTECTED_SECTION,
                        MSG_INI_PROTECTED_KEY_FIRST, MSG_INI_PROTECTED_KEY_LAST);
    char resolved[DOS_MAX_PATH];
    if (int rc = resolve_target_path(arg, resolved, sizeof resolved)) return rc;
    *path = resolved;
    return 0;
}

std::string expanded(const char* value) {
    char buffer[EDITOR_EXPAND_BUFFER];
    expand_path_variables(value, buffer, sizeof buffer);
    return buffer;
}

void strip_line_end(std::string* line) {
    if (!line->empty() && line->back() == '\n') line->pop_back();
}

// The new text of a key line that "ModIni" found.
std::string changed_key_line(std::string line, const char* section, const char* key,
                             const std::string& value) {
    size_t eq = line.find('=');
    size_t at = eq == std::string::npos ? line.size() : eq + 1;
    size_t rest = at;
    while (rest < line.size() && (line[rest] == ' ' || line[rest] == '\t')) ++rest;
    if (rest == line.size() || line.compare(rest, std::string::npos, "\n") == 0) {
        strip_line_end(&line);
        return line + value + "\n";
    }
    if (ascii_equal(key, "load") && ascii_equal(section, "windows")) {
        // Programs that Windows starts: the value joins the list unless it is on it.
        if (line.find(value, at) != std::string::npos) return line;
        strip_line_end(&line);
        return line + " " + value + "\n";
    }
    return std::string(key) + "=" + value + "\n";
}

// The value of a key line: the text after "=" and its blanks.
std::string key_line_value(const std::string& line) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return "";
    size_t at = eq + 1;
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    return line.substr(at);
}

// Before text is appended at the very end: a last line without its line end gets one, so that
// the addition never joins it.
void end_last_line(TextRewrite* rw) {
    if (!rw->last_ended) rewrite_put(rw, "\n");
}

// The first character of a text in both cases: the lines a search for the text has to look at.
std::string first_letters(const std::string& text) {
    if (text.empty()) return "";
    char c = text[0];
    char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return std::string{c, ascii_upper(text.substr(0, 1))[0], lower};
}

// The next line that the rule has to look at: while a rule only searches, the lines that cannot
// be what it searches for are copied on the way; `copy_rest` copies everything to the end.
int next_line(TextRewrite* rw, std::string* line, bool searching, bool copy_rest,
              const std::string& stops) {
    if (copy_rest) return rewrite_next_starting(rw, line, "");
    if (searching && !stops.empty()) return rewrite_next_starting(rw, line, stops.c_str());
    return rewrite_next(rw, line);
}

int finish(TextRewrite* rw, int read_result) {
    if (read_result == DOS_ENMFILE) return rewrite_commit(rw);
    rewrite_abort(rw);
    return read_result;
}

// Whether a file or folder of that name is there: 1 yes, 0 no, or -1 when it cannot be told.
int exists_as_file(const char* path) {
    uint8_t attributes = 0;
    int rc = dos_get_attributes(path, &attributes);
    if (rc == 0) return attributes & DOS_ATTR_DIRECTORY ? 0 : 1;
    return rc == DOS_ENOFILE || rc == DOS_ENOPATH || rc == DOS_EDRIVE ? 0 : -1;
}

}  // namespace

int resolve_target_path(const char* name, char* out, size_t size) {
    const InstallSettings& s = install_settings();
    std::string n = name ? name : "";
    std::string path;
    if (n.size() >= 7 && ascii_starts_with(n, "windows")) {
        path = settings_directory(s.windows_dir.data()) + (n.size() > 8 ? n.substr(8) : "");
    } else if (n.size() >= 8 && ascii_starts_with(n, "kvclient")) {
        path = settings_directory(s.client_dir.data()) + (n.size() > 9 ? n.substr(9) : "");
    } else {
        if (!n.empty() && n[0] == '\\')
            path = std::string(1, boot_drive_letter()) + ":" + n;
        else if (n.size() >= 2 && n[1] == ':')
            path = n;
        else
            path = settings_directory(s.target_dir.data()) + n;
        if (!copy_path(path, out, size)) return DOS_ENOPATH;
        make_dirs_along(path);
        return 0;
    }
    return copy_path(path, out, size) ? 0 : DOS_ENOPATH;
}

void expand_path_variables(const char* text, char* out, size_t size) {
    const InstallSettings& s = install_settings();
    constexpr size_t limit = EDITOR_EXPAND_BUFFER - 1;
    std::string t = text ? text : "";
    if (t.size() > limit) t.resize(limit);
    std::string loadhi;
    const char* command = s.loadhigh_command.data();
    if (*command) {
        if (command[0] == '\\') loadhi = std::string(s.target_dir.data()).substr(0, 2);
        loadhi += command;
        loadhi += ' ';
    }
    const std::pair<const char*, std::string> passes[] = {
        {"%target%", settings_directory(s.target_dir.data())},
        {"%kvclient%", settings_directory(s.client_dir.data())},
        {"%loadhi%", loadhi},
    };
    for (const auto& [variable, replacement] : passes) {
        size_t var_len = std::strlen(variable);
        // The search goes on after each replacement, so a directory that holds the variable's
        // own name cannot make the pass endless.
        for (size_t at = t.find(variable); at != std::string::npos; at = t.find(variable, at)) {
            if (t.size() - var_len + replacement.size() > limit) break;
            t.replace(at, var_len, replacement);
            at += replacement.size();
        }
    }
    copy_out(t, out, size);
}

int find_ini_on_path(const char* file, char* out, size_t size) {
    std::string f = file ? file : "";
    size_t cut = f.find_last_of("\\/:");
    std::string name = cut == std::string::npos ? f : f.substr(cut + 1);
    if (name.empty()) return 0;
    char full[DOS_MAX_PATH];
    // 1 found (its full path in out), 0 not there, -1 the search failed.
    auto hit = [&](const std::string& candidate) {
        int there = exists_as_file(candidate.c_str());
        if (there <= 0) return there;
        if (dos_truename(candidate.c_str(), full, sizeof full) != 0) return -1;
        return copy_path(full, out, size) ? 1 : -1;
    };
    if (int rc = hit(name)) return rc;
    const char* path = dos_getenv("PATH");
    if (!path) return 0;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(';', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (!dir.empty()) {
            if (find_last_char(dir.c_str(), '\\') != static_cast<int>(dir.size()) - 1) dir += '\\';
            if (int rc = hit(dir + name)) return rc;
        }
        start = end + 1;
    }
    return 0;
}

int ini_set_value(const char* file, const char* section, const char* key, const char* value) {
    bool is_protected = false;
    std::string path;
    if (int rc = ini_target(file, section, key, &is_protected, &path)) return rc;
    std::string v = expanded(value);
    std::string head = std::string("[") + section + "]";
    std::string k = std::string(key) + "=";
    TextRewrite rw;
    if (int rc = rewrite_open(&rw, path.c_str())) return rc;
    bool in_section = false, section_found = false, key_found = false;
    std::string line;
    int rc;
    while ((rc = next_line(&rw, &line, !in_section, false, "[")) == 0) {
        if (!in_section) {
            if (ascii_starts_with(line, head)) in_section = section_found = true;
            rewrite_put_line(&rw, line);
        } else if (ascii_starts_with(line, k)) {
            key_found = true;
            rewrite_put_line(&rw, is_protected ? line : changed_key_line(line, section, key, v));
        } else if (line[0] == '[' || is_empty_line(line)) {
            if (!key_found) rewrite_put(&rw, k + v + "\n");
            key_found = true;
            rewrite_put_line(&rw, line);
            in_section = false;
        } else {
            rewrite_put_line(&rw, line);
        }
    }
    if (rc == DOS_ENMFILE && !key_found) {
        if (!section_found)
            rewrite_put(&rw, "\n" + head + "\n");
        else
            end_last_line(&rw);
        rewrite_put(&rw, k + v + "\n");
    }
    return finish(&rw, rc);
}

int ini_add_value(const char* file, const char* section, const char* key, const char* value) {
    bool is_protected = false;
    std::string path;
    if (int rc = ini_target(file, section, key, &is_protected, &path)) return rc;
    std::string v = expanded(value);
    std::string head = std::string("[") + section + "]";
    std::string k = std::string(key) + "=";
    bool multi_valued = ascii_equal(k.c_str(), editor_text(MSG_MULTI_VALUED_KEY));
    TextRewrite rw;
    if (int rc = rewrite_open(&rw, path.c_str())) return rc;
    bool in_section = false, section_found = false, added = false, protected_met = false;
    std::string line;
    int rc;
    while ((rc = next_line(&rw, &line, !in_section, protected_met, "[")) == 0) {
        if (protected_met || !in_section) {
            if (!protected_met && ascii_starts_with(line, head)) in_section = section_found = true;
            rewrite_put_line(&rw, line);
        } else if (ascii_starts_with(line, k)) {
            if (is_protected) {
                protected_met = true;
            } else if (!multi_valued || key_line_value(line).find(v) != std::string::npos) {
                rewrite_put(&rw, ";");
            }
            rewrite_put_line(&rw, line);
        } else if (line[0] == '[' || is_empty_line(line)) {
            rewrite_put(&rw, k + v + "\n");
            added = true;
            rewrite_put_line(&rw, line);
            in_section = false;
        } else {
            rewrite_put_line(&rw, line);
        }
    }
    if (rc == DOS_ENMFILE && !added && !protected_met) {
        if (!section_found)
            rewrite_put(&rw, "\n" + head + "\n");
        else
            end_last_line(&rw);
        rewrite_put(&rw, k + v + "\n");
    }
    return finish(&rw, rc);
}

int set_keyword_line(const char* file, const char* section, const char* keyword,
                     const char* value) {
    bool is_protected = entry_protected(file, section, keyword, MSG_KEYWORD_PROTECTED_FILE,
                                        MSG_KEYWORD_PROTECTED_SECTION, MSG_KEYWORD_PROTECTED_FIRST,
                                        MSG_KEYWORD_PROTECTED_LAST);
    char resolved[DOS_MAX_PATH];
    if (int rc = resolve_target_path(file, resolved, sizeof resolved)) return rc;
    std::string path = resolved;
    std::string v = expanded(value);
    bool batch = path.size() >= 4 && ascii_equal(path.c_str() + path.size() - 4, ".BAT");
    std::string entry = (batch ? "" : "   ") + std::string(keyword) + " " + v + "\n";
    const char* comment = batch ? "REM " : ";";
    std::string head = section;
    TextRewrite rw;
    if (int rc = rewrite_open(&rw, path.c_str())) return rc;
    bool in_section = false, section_found = false, added_here = false, protected_met = false;
    const std::string first = first_letters(head);
    std::string line;
    int rc;
    while ((rc = next_line(&rw, &line, !in_section, protected_met, first)) == 0) {
        if (protected_met || !in_section) {
            if (!protected_met && ascii_starts_with(line, head)) {
                in_section = section_found = true;
                added_here = false;
            }
            rewrite_put_line(&rw, line);
        } else if (ascii_contains(line, keyword)) {
            if (is_protected)
                protected_met = true;
            else
                rewrite_put(&rw, comment);
            rewrite_put_line(&rw, line);
        } else if (is_empty_line(line)) {
            rewrite_put(&rw, entry);
            added_here = true;
            rewrite_put_line(&rw, line);
            in_section = false;
        } else {
            rewrite_put_line(&rw, line);
        }
    }
    if (rc == DOS_ENMFILE && !protected_met) {
        if (!section_found) {
            rewrite_put(&rw, "\n" + head + "\n" + entry);
        } else if (in_section && !added_here) {
            end_last_line(&rw);
            rewrite_put(&rw, entry);
        }
    }
    return finish(&rw, rc);
}

int add_line(const char* file, const char* mode, const char* text) {
    std::string t = expanded(text);
    char resolved[DOS_MAX_PATH];
    if (int rc = resolve_target_path(file, resolved, sizeof resolved)) return rc;
    bool prepend = ascii_equal(mode, "Prepend");
    bool append = ascii_equal(mode, "Append");
    TextRewrite rw;
    if (int rc = rewrite_open(&rw, resolved)) return rc;
    if (rw.in.handle < 0) {
        rewrite_put(&rw, "\n" + t + "\n");
        return rewrite_commit(&rw);
    }
    if (prepend) rewrite_put(&rw, t + "\n");
    const std::string first = first_letters(t);
    std::string line;
    int rc;
    while ((rc = next_line(&rw, &line, true, false, first)) == 0) {
        if (ascii_starts_with(line, t)) {
            // Already there: the file stays as it is.
            rewrite_abort(&rw);
            return 0;
        }
        rewrite_put_line(&rw, line);
    }
    if (rc == DOS_ENMFILE && append) rewrite_put(&rw, "\n" + t + "\n");
    return finish(&rw, rc);
}

int delete_target_file(const char* name) {
    char path[DOS_MAX_PATH];
    if (int rc = resolve_target_path(name, path, sizeof path)) return rc;
    return dos_delete(path);
}

int create_target_dir(const char* name) {
    char path[DOS_MAX_PATH];
    if (resolve_target_path(name, path, sizeof path)) return -1;
    if (!path[0]) return 0;
    std::string built;
    const char* p = path;
    while (*p) {
        const char* end = p;
        while (*end && *end != '\\' && *end != '/')
            end += char_size(static_cast<unsigned char>(*end)) == 2 && end[1] ? 2 : 1;
        std::string component(p, end);
        p = *end ? end + 1 : end;
        if (component.empty()) continue;
        built += component;
        if (component.back() != ':') {
            int rc = dos_make_dir(built.c_str());
            if (rc == DOS_ENOPATH || rc == DOS_EDRIVE) return -1;
        }
        built += '\\';
    }
    return 0;
}

int copy_text_file(const char* source, const char* destination) {
    // Refused before any folder is made for it.
    if (!path_fits(destination)) return 0;
    TextReader in;
    if (text_reader_open(&in, source)) return 0;
    TextRewrite out;
    int rc = rewrite_create(&out, destination);
    if (rc) {
        int at = find_last_char(destination, '\\');
        const char* slash = at < 0 ? nullptr : destination + at;
        if (slash) {
            make_dir_chain(std::string(destination, slash).c_str());
            rc = rewrite_create(&out, destination);
        }
    }
    if (rc) {
        text_reader_close(&in);
        return 0;
    }
    std::string line;
    while ((rc = text_reader_line(&in, &line)) == 0) rewrite_put_line(&out, line);
    text_reader_close(&in);
    if (rc != DOS_ENMFILE) {
        rewrite_abort(&out);
        return 0;
    }
    return rewrite_commit(&out) == 0 ? 1 : 0;
}

int make_dir_chain(const char* path) {
    std::string p = path ? path : "";
    while (p.size() > 3 && find_last_char(p.c_str(), '\\') == static_cast<int>(p.size()) - 1)
        p.pop_back();
    // Below the drive's root: "C:\A\B" makes C:\A, then C:\A\B.
    size_t start = p.size() >= 3 && p[1] == ':' && p[2] == '\\' ? 3 : (!p.empty() && p[0] == '\\');
    for (int i = static_cast<int>(start); i < static_cast<int>(p.size());
         i = next_char(p.c_str(), i))
        if (p[static_cast<size_t>(i)] == '\\')
            (void)dos_make_dir(p.substr(0, static_cast<size_t>(i)).c_str());
    (void)dos_make_dir(p.c_str());
    uint8_t attributes = 0;
    if (dos_get_attributes(p.c_str(), &attributes) == 0 && (attributes & DOS_ATTR_DIRECTORY))
        return 0;
    return 1;
}

void set_system_file_dir() {
    InstallSettings& s = install_settings();
    if (s.modify_system_files == 1) {
        settings_set_text(s.system_file_dir, settings_directory(s.windows_dir.data()).c_str());
    } else {
        std::string d = settings_directory(s.target_dir.data()) + "install\\";
        settings_set_text(s.system_file_dir, d.c_str());
    }
}
