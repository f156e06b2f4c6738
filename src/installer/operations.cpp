// Component operations: parse an "A_RULE" line, show it, hand it to the editors.

#include "installer/operations.h"

#include <cstring>
#include <new>

#include "editors/program_groups.h"
#include "editors/text_file_editor.h"
#include "installer/description/description_tokens.h"
#include "installer/installer_state.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "ui/alert.h"
#include "ui/portal.h"

namespace {

// Turns one rule line into one call of an editor. run_operation reads the operation's name, looks
// up its row in k_operations, finds the tokens and cuts them out of the line in place; a first
// switch then puts up the status box and a second one does the work. The values handed on point
// into the caller's line, so the line must be writable and is used up by the call. percent stands
// apart and keeps no state.
constexpr size_t k_path_size = 256;
constexpr int k_status_row = 8;

enum class Op {
    mod_ini,
    add_to_ini,
    mod_net_cfg,
    mod_file,
    delete_file,
    create_dir,
    add_icon,
    backup_file
};

struct OperationKind {
    const char* name;
    Op op;
    const char* required;  // token letters, in the order the work takes them
};

// A new operation needs a row here and a case in both switches of run_operation. Its letters must
// also be in the search list there, or the rule is refused as incomplete. Optional tokens, such as
// f and i of AddIcon, stay out of `required`.
const OperationKind k_operations[] = {
    {"ModIni", Op::mod_ini, "fskv"},        {"AddToIni", Op::add_to_ini, "fskv"},
    {"ModNetCfg", Op::mod_net_cfg, "fskv"}, {"ModFile", Op::mod_file, "fso"},
    {"DeleteFile", Op::delete_file, "f"},   {"CreateDir", Op::create_dir, "f"},
    {"AddIcon", Op::add_icon, "tgnc"},      {"BackupFile", Op::backup_file, "f"},
};

bool same_name(const char* a, size_t a_length, const char* b) {
    if (std::strlen(b) != a_length) return false;
    for (size_t i = 0; i < a_length; ++i)
        if (upper_char(static_cast<unsigned char>(a[i])) !=
            upper_char(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// One token: where its value starts and ends ("]") in the line, -1 when it is missing.
struct Token {
    int start = -1;
    int end = -1;
};

// The value ends at the first "]", so it cannot hold one itself. For "f[WIN.INI]" searched from 0,
// start is 2 and end is 9, the place of the bracket. A token that is never closed counts as
// missing.
Token find_token_from(const char* line, int from, char letter) {
    Token t;
    const char pattern[3] = {letter, '[', 0};
    int at = find_text(line + from, pattern);
    if (at < 0) return t;
    int start = from + at + 2;
    int close = find_char(line + start, ']');
    if (close < 0) return t;
    t.start = start;
    t.end = start + close;
    return t;
}

// The path's name and extension, upper-cased, into `out`.
void upper_file_name(const char* path, char* out, size_t size) {
    settings_copy_text(out, size, path_file_name(path));
    upper_text(out);
}

void joined(char* out, size_t size, const char* directory, const char* name) {
    settings_dir_path(out, size, directory, name ? name : "");
}

// Whether directory + name fit a path buffer whole: a cut path names another file.
bool fits(const char* directory, const char* name) {
    char path[k_path_size];
    return settings_dir_path(path, sizeof path, directory, name ? name : "") == 1;
}

int open_status(int message, const char* a, const char* b = nullptr) {
    if (b) return ui_alert(-1, false, k_status_row, 0, 0, message, a, b);
    return ui_alert(-1, false, k_status_row, 0, 0, message, a);
}

}  // namespace

const char* path_file_name(const char* path) {
    if (!path) return "";
    int last = find_last_char(path, '\\');
    // Without a backslash, the name starts after the drive's colon: "C:NET.CFG" gives "NET.CFG".
    // With neither, the whole text is the name.
    if (last < 0 && path[0] && path[1] == ':') last = 1;
    return path + last + 1;
}

int percent(int done, int total) {
    auto d = static_cast<int16_t>(done);
    auto t = static_cast<int16_t>(total);
    if (t == 0) return 0;
    int steps = 0;
    // Bringing d down to 327 holds d * 100 to 32700, inside 16 bits. For 400 of 800, one step
    // leaves 73: 73 * 100 / 800 is 9, and 32700 / 800 adds 40, so the answer is 49.
    while (d > 327) {
        d = static_cast<int16_t>(d - 327);
        ++steps;
    }
    return d * 100 / t + steps * (32700 / t);
}

int run_operation(char* line, int* box) {
    InstallSettings& s = install_settings();
    InstallerRun& run = installer_run();
    int r = find_text(line, "r[");
    if (r < 0) return 0;
    int name_start = r + 2;
    int name_close = find_char(line + name_start, ']');
    size_t name_length =
        name_close < 0 ? std::strcspn(line + name_start, "\r\n") : static_cast<size_t>(name_close);
    const OperationKind* kind = nullptr;
    for (const OperationKind& k : k_operations)
        if (same_name(line + name_start, name_length, k.name)) kind = &k;
    if (!kind) return 0;

    // Every token is found on the whole line before any value is cut at its "]".
    Token tokens[26];
    for (char letter : {'f', 's', 'k', 'v', 'o', 't', 'g', 'n', 'c'})
        tokens[letter - 'a'] = find_token_from(line, name_start, letter);
    const Token& icon = tokens['f' - 'a'];
    if (kind->op == Op::add_icon && icon.start >= 0)
        tokens['i' - 'a'] = find_token_from(line, icon.end, 'i');

    if (*box >= 0) ui_alert_close(*box);
    *box = -1;
    for (const char* letter = kind->required; *letter; ++letter)
        if (tokens[*letter - 'a'].start < 0) {
            char token[3] = {*letter, '[', 0};
            // kvmsg installer 240: s s
            *box = open_status(msg_installer(IMSG_RULE_TOKEN_MISSING), kind->name, token);
            ++run.rules_skipped;
            return 0;
        }
    for (const Token& t : tokens)
        if (t.start >= 0) line[t.end] = 0;
    auto value = [&](char letter) -> const char* {
        const Token& t = tokens[letter - 'a'];
        return t.start >= 0 ? line + t.start : nullptr;
    };
    // The files a rule reads or writes are never devices: CON would wait for the keyboard.
    for (char letter : {'f', 'g'}) {
        const char* file = value(letter);
        if (!file || (letter == 'g' && kind->op != Op::add_icon) || !kit_path_names_device(file))
            continue;
        // kvmsg installer 273: s s
        *box = open_status(msg_installer(IMSG_RULE_FILE_IS_DEVICE), kind->name, file);
        ++run.rules_refused;
        return 0;
    }

    const char* f = value('f');
    char path[k_path_size] = {};
    char shown[k_path_size] = {};
    switch (kind->op) {
        case Op::mod_ini:
        case Op::add_to_ini: {
            const char* directory =
                run.ini_display_dir[0] ? run.ini_display_dir.data() : s.windows_dir.data();
            joined(path, sizeof path, directory, f);
            upper_file_name(path, shown, sizeof shown);
            *box = open_status(msg_installer(IMSG_UPDATING), shown);  // kvmsg installer 171: s
            break;
        }
        case Op::mod_net_cfg:
            upper_file_name(f, shown, sizeof shown);
            *box = open_status(msg_installer(IMSG_UPDATING), shown);  // kvmsg installer 171: s
            break;
        case Op::mod_file:
        case Op::delete_file:
        case Op::create_dir:
            joined(path, sizeof path, s.target_dir.data(), f);
            upper_file_name(path, shown, sizeof shown);
            *box = open_status(msg_installer(IMSG_UPDATING), shown);  // kvmsg installer 171: s
            break;
        case Op::add_icon:
            joined(path, sizeof path, s.target_dir.data(), value('c'));
            upper_file_name(path, shown, sizeof shown);
            *box = open_status(msg_installer(IMSG_GROUP_ADDING), shown,
                               value('t'));  // kvmsg installer 175: s s
            break;
        case Op::backup_file:
            upper_file_name(f, shown, sizeof shown);
            *box = open_status(msg_installer(IMSG_BACKING_UP), shown);  // kvmsg installer 15: s
            break;
    }
    if (*box >= 0) ptl_select(*box);

    // The editors leave every file as it was when memory runs short midway; the rule fails.
    try {
        switch (kind->op) {
            case Op::mod_ini:
                ini_set_value(f, value('s'), value('k'), value('v'));
                break;
            case Op::add_to_ini:
                ini_add_value(f, value('s'), value('k'), value('v'));
                break;
            case Op::mod_net_cfg:
                set_keyword_line(f, value('s'), value('k'), value('v'));
                break;
            case Op::mod_file:
                add_line(f, value('o'), value('s'));
                break;
            case Op::delete_file:
                delete_target_file(f);
                break;
            case Op::create_dir:
                create_target_dir(f);
                break;
            case Op::add_icon: {
                if (!fits(s.target_dir.data(), value('c')) || (f && !fits(s.target_dir.data(), f)))
                    break;
                char icon_path[k_path_size] = {};
                int index = 0;
                if (f) {
                    joined(icon_path, sizeof icon_path, s.target_dir.data(), f);
                    if (const char* i = value('i')) index = parse_int(i);
                } else {
                    settings_copy_text(icon_path, sizeof icon_path, path);
                }
                add_program_icon(value('t'), value('g'), value('n'), path, icon_path, index);
                break;
            }
            case Op::backup_file: {
                char installed[k_path_size] = {};
                if (resolve_target_path(f, installed, sizeof installed)) break;
                char in_install[k_path_size] = {};
                char backup[k_path_size] = {};
                format_text(in_install, sizeof in_install, "Install\\%s", shown);
                if (!settings_dir_path(backup, sizeof backup, s.target_dir.data(), in_install))
                    break;
                copy_text_file(installed, backup);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        if (*box >= 0) ui_alert_close(*box);
        *box = -1;
        // kvmsg installer 275: s
        *box = open_status(msg_installer(IMSG_RULE_NO_MEMORY), kind->name);
        note_failure(msg_installer(IMSG_RULE_NO_MEMORY), kind->name);  // kvmsg installer 275: s
        ++run.memory_failures;
        return 0;
    }
    return 1;
}
