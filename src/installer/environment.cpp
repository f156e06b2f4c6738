// Environment detection: where Windows and the client are, which memory manager loads programs
// high, the serial-port choices.

#include "installer/environment.h"

#include <cstring>

#include "editors/net_cfg.h"
#include "editors/startup_files.h"
#include "installer/settings/install_settings.h"
#include "locale/characters.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_system.h"
#include "transfer/drive_checks.h"

namespace {

constexpr size_t k_line_size = 256;

const SerialPortChoice k_serial_ports[SERIAL_PORT_CHOICES] = {
    {179, 0x3F8, 4}, {180, 0x2F8, 3}, {181, 0x3E8, 4}, {182, 0x2E8, 3}, {183, 0x2F8, 5},
};

// The built-in managers: the first has no command.
struct BuiltInManager {
    int label;
    int command;
};
const BuiltInManager k_built_in_managers[] = {
    {msg_installer(IMSG_NO_MANAGER), -1},
    {msg_installer(IMSG_MEMX386_NAME), msg_installer(IMSG_MEMX386_LOAD)},
    {msg_installer(IMSG_QMEM_NAME), msg_installer(IMSG_QMEM_LOAD)},
    {msg_installer(IMSG_MAX386_NAME), msg_installer(IMSG_MAX386_LOAD)},
};

void read_manager_file(std::vector<MemoryManagerChoice>* list, int handle) {
    char line[k_line_size];
    size_t length = 0;
    while (dos_read_line(handle, line, sizeof line, &length) == 0) {
        int comma = find_char(line, ',');
        if (comma < 0) continue;
        line[std::strcspn(line, "\r\n")] = 0;
        if (static_cast<size_t>(comma) >= std::strlen(line)) continue;
        MemoryManagerChoice choice;
        choice.label.assign(line, static_cast<size_t>(comma));
        choice.has_command = true;
        choice.command = line + comma + 1;
        list->push_back(choice);
    }
}

void build_memory_managers(std::vector<MemoryManagerChoice>* list) {
    list->clear();
    int handle = -1;
    // Relative to the source directory, which is current during start-up.
    if (dos_fopen(msg_text(msg_installer(IMSG_MANAGER_FILE)), "rt", &handle) == 0) {
        read_manager_file(list, handle);
        (void)dos_close(handle);
        return;
    }
    for (const BuiltInManager& m : k_built_in_managers) {
        MemoryManagerChoice choice;
        choice.label = msg_text(m.label);
        if (m.command >= 0) {
            choice.has_command = true;
            choice.command = msg_text(m.command);
        }
        list->push_back(choice);
    }
}

// The last item whose label a CONFIG.SYS line holds, of the last line that holds one.
void scan_config_sys(EnvironmentLists* lists) {
    char path[16] = {};
    format_text(path, sizeof path, "%c:\\CONFIG.SYS", boot_drive_letter());
    int handle = -1;
    if (dos_fopen(path, "rt", &handle) != 0) return;
    char line[k_line_size];
    size_t length = 0;
    while (dos_read_line(handle, line, sizeof line, &length) == 0) {
        upper_text(line);
        for (size_t i = 0; i < lists->memory_managers.size(); ++i) {
            std::string& label = lists->memory_managers[i].label;
            upper_text(label.data());
            // An empty label names no manager: it would be found in every line.
            if (!label.empty() && find_text(line, label.c_str()) >= 0)
                choose_memory_manager(static_cast<int>(i));
        }
    }
    (void)dos_close(handle);
}

}  // namespace

EnvironmentLists& environment_lists() {
    static EnvironmentLists lists;
    return lists;
}

void free_environment_lists() {
    environment_lists() = EnvironmentLists{};
}

void read_language() {
    InstallSettings& s = install_settings();
    const char* value = dos_getenv("KVLANGUAGE");
    if (value) {
        settings_set_text(s.language, value);
        return;
    }
    settings_set_text(s.language, "ENGLISH");
    dos_putenv("KVLANGUAGE=ENGLISH");
}

void choose_memory_manager(int index) {
    EnvironmentLists& lists = environment_lists();
    InstallSettings& s = install_settings();
    if (index < 0 || index >= static_cast<int>(lists.memory_managers.size())) {
        lists.current_memory_manager = -1;
        settings_set_text(s.loadhigh_command, "");
        return;
    }
    lists.current_memory_manager = index;
    const MemoryManagerChoice& m = lists.memory_managers[static_cast<size_t>(index)];
    settings_set_text(s.loadhigh_command, m.has_command ? m.command.c_str() : "");
}

void detect_environment() {
    InstallSettings& s = install_settings();
    EnvironmentLists& lists = environment_lists();

    // 1. Windows: where WIN.COM is on the PATH, else C:\WINDOWS\.
    char text[256] = {};
    format_text(text, sizeof text, "%c:%s", 'C', "\\WINDOWS\\");
    settings_set_text(s.windows_dir, text);
    char found[256] = {};
    if (find_on_path("WIN.COM", found, sizeof found) == 1 && found[0]) {
        settings_set_text(s.windows_dir, found);
        settings_end_with_backslash(s.windows_dir);
    }
    upper_text(s.windows_dir.data());

    // 2. The default target, when no response file gave one.
    if (!s.have_response_file) {
        format_text(text, sizeof text, "%c:%s", 'C', "\\NET\\");
        settings_set_text(s.target_dir, text);
        settings_end_with_backslash(s.target_dir);
        upper_text(s.target_dir.data());
    }

    // 3. The client: where the resident link-support driver was loaded from.
    char driver[256] = {};
    lsl_query_path(driver, sizeof driver);
    if (driver[0]) {
        int last = find_last_char(driver, '\\');
        if (last < 0 && driver[1] == ':') last = 1;
        // Drive and directory, without the trailing backslash (the root keeps it).
        if (last > 2)
            driver[last] = 0;
        else if (last >= 0)
            driver[last + 1] = 0;
        settings_set_text(s.client_dir, driver);
    }

    // 4. Serial ports; the first is the default.
    lists.serial_ports.assign(k_serial_ports, k_serial_ports + SERIAL_PORT_CHOICES);
    s.serial_port = lists.serial_ports[0].port;
    s.serial_irq = lists.serial_ports[0].irq;

    // 5, 6. Memory managers, and the one CONFIG.SYS loads.
    build_memory_managers(&lists.memory_managers);
    lists.current_memory_manager = -1;
    settings_set_text(s.loadhigh_command, "");
    scan_config_sys(&lists);
}
