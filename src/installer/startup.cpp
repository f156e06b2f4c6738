// The installer's start: memory, the start-up sequence, the command line, the drive survey and
// the refusal inside Windows.

#include "installer/startup.h"

#include <cstring>

#include "editors/editor_hooks.h"
#include "installer/description/component_table.h"
#include "installer/environment.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "locale/country.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "transfer/char_ranges.h"
#include "transfer/drive_checks.h"
#include "ui/alert.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/ui_start.h"

namespace {

// Takes the installer from program start to an open interface and leaves what it learns in the
// shared InstallSettings. installer_startup drives the sequence: it notes the user's directory,
// moves to the program's own, loads country data and messages, then checks the version, the
// command line and the packing list. The order matters, because the version check and
// parse_switches take their texts from the message file opened before them. A refusal is a printed
// line and a return of 1, before ui_start has run. The memory and Windows checks stand apart, for
// the caller to place.
constexpr const char* k_stamp = "VeRsIoN=5.1.14";
// Must carry the same number as k_stamp: the check compares k_stamp, while the banner and the
// complaints print this one.
constexpr const char* k_version = "5.1.14";
constexpr int k_survey_drives = 6;  // A to F

// The program's own path split as the run-time library's _splitpath splits it.
struct ProgramPath {
    char drive[3] = {};
    char directory[256] = {};
    char name[256] = {};
    char extension[256] = {};
};

// The separators stay with their parts, so drive plus directory gives a usable prefix again.
// "A:\KIT\INSTALL.EXE" gives "A:", "\KIT\", "INSTALL" and ".EXE"; a part that is absent stays
// empty.
ProgramPath split_program_path(const char* path) {
    ProgramPath p;
    const char* rest = path;
    if (path[0] && path[1] == ':') {
        p.drive[0] = path[0];
        p.drive[1] = ':';
        rest = path + 2;
    }
    // Starting at -1 covers a path without a slash: the file name then begins at rest + 0 and the
    // directory gets 0 characters.
    int last_slash = -1;
    for (int i = 0; rest[i]; i = next_char(rest, i))
        if (rest[i] == '\\' || rest[i] == '/') last_slash = i;
    const char* file = rest + last_slash + 1;
    copy_chars_bounded(p.directory, sizeof p.directory, rest, last_slash + 1);
    int dot = find_last_char(file, '.');
    int name_length = dot < 0 ? static_cast<int>(std::strlen(file)) : dot;
    copy_chars_bounded(p.name, sizeof p.name, file, name_length);
    if (dot >= 0) settings_copy_text(p.extension, sizeof p.extension, file + dot);
    return p;
}

// Changes the current drive and directory to a directory text ("A:\KIT\" or "A:\").
void change_to(const char* directory) {
    if (directory[0] && directory[1] == ':') {
        unsigned char letter = upper_char(static_cast<unsigned char>(directory[0]));
        dos_set_current_drive(letter - 'A');
    }
    char path[256] = {};
    settings_copy_text(path, sizeof path, directory);
    size_t length = std::strlen(path);
    // "A:\" stays the root; "A:\KIT\" becomes "A:\KIT".
    if (length > 3 && find_last_char(path, '\\') == static_cast<int>(length) - 1)
        path[length - 1] = 0;
    dos_set_current_dir(path);
}

// Has the plain function form that the editors' hook takes; the number goes to msg_text unchanged.
const char* editor_message_text(int number) {
    return msg_text(number);
}

unsigned char country_upper(unsigned char c) {
    return upper_char(c);
}

}  // namespace

// A block of exactly 5F00h paragraphs passes, one of 5EFFh does not.
int enough_memory() {
    return dos_memory_paragraphs() >= INSTALL_MIN_PARAGRAPHS ? 1 : 0;
}

// The texts are fixed in the program, so this works before any message file is open.
void report_not_enough_memory() {
    format_print("INST_DOS-%s-6:Not enough memory to run INSTALL.EXE\n", k_version);
    format_print("You must have at least %ldK of free memory.\n",
                 static_cast<long>(INSTALL_NEEDED_KB));
}

void print_usage() {
    format_print("\n%s\n", msg_text(msg_installer(IMSG_USAGE)));
}

int parse_switches(int argc, char** argv) {
    InstallSettings& s = install_settings();
    for (int i = 1; i < argc; ++i) {
        char argument[256] = {};
        settings_copy_text(argument, sizeof argument, argv[i]);
        upper_text(argument);
        if (argument[0] != '/' && argument[0] != '-') {
            print_usage();
            return -1;
        }
        if (argument[1] != 'B') {
            print_usage();
            return -1;
        }
        // The third character is not looked at: /B:X and /B X name the same drive.
        auto letter = static_cast<unsigned char>(argument[3]);
        if (!letter || !in_char_ranges(msg_text(msg_installer(IMSG_DRIVE_LETTERS)), argument + 3)) {
            format_print("\nINST_DOS-.82-201: %s\n", msg_text(msg_installer(IMSG_BAD_BOOT_DRIVE)));
            print_usage();
            return -1;
        }
        char probe[32] = {};
        format_text(probe, sizeof probe, "%c:x%s", static_cast<char>(letter), "vtarget.ins");
        int handle = -1;
        if (dos_fopen(probe, "wt", &handle) != 0) {
            format_print("\nINST_DOS-.82-202: %s\n",
                         msg_text(msg_installer(IMSG_BOOT_DRIVE_NOT_WRITABLE)));
            print_usage();
            return -1;
        }
        (void)dos_close(handle);
        (void)dos_delete(probe);
        s.boot_drive = static_cast<int16_t>(letter - 'A');
        return 1;
    }
    return -1;
}

void survey_drives() {
    InstallSettings& s = install_settings();
    // -1 stands for none found, since 0 is drive A. With diskette drives A and B and a hard disk
    // C, the results are 2 for fixed and 0 for removable.
    s.first_fixed_drive = -1;
    s.first_removable_drive = -1;
    for (int drive = 0; drive < k_survey_drives; ++drive)
        if (is_fixed(drive) == 1) {
            s.first_fixed_drive = static_cast<int16_t>(drive);
            break;
        }
    for (int drive = 0; drive < k_survey_drives; ++drive)
        if (is_removable(drive) == 1) {
            s.first_removable_drive = static_cast<int16_t>(drive);
            break;
        }
}

int running_under_windows() {
    if (!dos_getenv("windir")) return 0;
    ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_INSIDE_WINDOWS));
    return 1;
}

int installer_startup(int argc, char** argv) {
    InstallSettings& s = install_settings();

    // 1. Where the user was.
    char current[80] = {};
    int drive = dos_get_current_drive();
    current[0] = static_cast<char>('A' + drive);
    current[1] = ':';
    current[2] = '\\';
    dos_get_current_dir(0, current + 3, sizeof current - 3);
    settings_set_text(s.start_dir, current);

    // 2. The source is where the program itself lies; relative names resolve against it.
    const char* program = dos_program_path();
    ProgramPath path = split_program_path(program);
    settings_set_text(s.source_dir, path.drive);
    settings_append_text(s.source_dir, path.directory);
    change_to(s.source_dir.data());

    // 3. Banner.
    char base_name[256] = {};
    settings_copy_text(base_name, sizeof base_name, path.name);
    format_print("%s %s\n", base_name, k_version);
    const char* notice = std::strchr(s.notice, '=');
    format_print("%s\n", notice ? notice + 1 : s.notice);

    // 4, 5. Language and country.
    read_language();
    locale_load(LOCALE_ALL, "");
    editors_set_text_source(&editor_message_text);
    editors_set_upper_case(&country_upper);

    // 6. The installer's message file.
    msg_set_load_dir(program);
    msg_configure(MSG_READ_WHOLE, 256, 50);
    char message_file[300] = {};
    format_text(message_file, sizeof message_file, "%s.MSG", base_name);
    char reason[MSG_ERROR_SIZE] = {};
    int opened = msg_open(MSG_APPLICATION_SLOT, message_file, reason);
    if (opened < 0) {
        char first_reason[MSG_ERROR_SIZE] = {};
        settings_copy_text(first_reason, sizeof first_reason, reason);
        settings_copy_text(message_file, sizeof message_file, "SETUPD.MSG");
        reason[0] = 0;
        int fallback = msg_open(MSG_APPLICATION_SLOT, message_file, reason);
        if (fallback < 0) {
            // A file that is there but could not be read (too little memory, a read error) says
            // more than the other name's absence.
            format_print("%s\n", fallback == -1 && opened != -1 ? first_reason : reason);
            return 1;
        }
    }

    // 7. Its version must be the program's.
    upper_text(message_file);
    upper_text(base_name);
    const char* stamp = msg_text(msg_installer(IMSG_VERSION_STAMP));
    size_t stamp_length = std::strlen(k_stamp);
    bool same = std::strlen(stamp) >= stamp_length;
    for (size_t i = 0; same && i < stamp_length; ++i)
        same = upper_char(static_cast<unsigned char>(stamp[i])) ==
               upper_char(static_cast<unsigned char>(k_stamp[i]));
    if (!same) {
        format_print("\n%s%s-998:  The %s file found is the wrong version.\n", base_name, k_version,
                     message_file);
        format_print("Use VERSION.EXE to find version %s of %s.\n", k_version, message_file);
        return 1;
    }

    // 8. The command line.
    if (argc > 1 && parse_switches(argc, argv) == -1) return 1;

    // 9 to 11. Drives, the kit's description, the machine.
    survey_drives();
    int prepared = prepare_packing_list();
    if (prepared == PREPARE_NO_PACKING_LIST) {
        format_print("Unable to find the file:%s\n", "PACKING.LST");
        format_print("This file is required for install to continue!\n");
        return 1;
    }
    if (prepared != PREPARE_OK) {
        char text[512] = {};
        if (prepared == PREPARE_NOTHING_TO_INSTALL)
            nothing_to_install_text(text, sizeof text);
        else
            module_limit_text(text, sizeof text);
        format_print("%s", text);
        return 1;
    }
    detect_environment();

    // 12. The interface: a one-line title bar without frame, a legend line, two lines of key
    // help, no help files, F1 off.
    ui_help_off();
    UiOptions options;
    options.title_style = 2;
    options.reserved = 0;
    options.legend_line = 1;
    options.keyhelp_lines = 2;
    options.shadow = 0;
    options.clock_source = 1;
    ui_set_options(options);
    ui_start(msg_installer(IMSG_TITLE), msg_installer(IMSG_SUBTITLE),
             msg_installer(IMSG_PROGRAM_PREFIX), 0, nullptr);
    kbd_disable(KEY_F1);
    s.ui_active = 1;

    // 13. Free the handles for the installation; the error file opens again when a report needs
    // it.
    msg_close_handles();
    err_close_handle();

    // 14. Back where the user was.
    change_to(s.start_dir.data());
    return 0;
}
