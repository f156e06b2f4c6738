#pragma once
// The installer's one global settings record and the component table of the packing list.
//
// Every directory text ends in a backslash once normalised; texts are fixed-size and every copy
// into them is bounded (settings_set_text, settings_append_text).

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int SETTINGS_MAX_COMPONENTS = 16;

// One module of the packing list, in list order.
struct ComponentRow {
    std::array<char, 80> name{};
    uint16_t selected = 0;     // 1 when chosen; row 0 starts chosen
    uint16_t size_kb = 0;      // total of the entry sizes / 1024, rounded down
    uint16_t entry_count = 0;  // counted entries (non-empty size)
    uint16_t rule_count = 0;   // "A_RULE" lines of the group
};

struct InstallSettings {
    uint16_t run_configurator = 0;
    const char* version = "VeRsIoN=5.1.14";
    const char* notice = "NoTiCe=KV client installation (C) KV Networks";
    std::array<char, 20> language{};
    int16_t form_result = 0;  // 0 none yet, 1 install, -1 the user confirmed leaving
    std::array<char, 80> start_dir{};
    std::array<char, 256> source_dir{};
    std::array<char, 256> target_dir{};
    std::array<char, 256> client_dir{};
    std::array<char, 256> windows_dir{};
    std::array<char, 256> target_edit{};
    std::array<char, 256> client_edit{};
    std::array<char, 256> windows_edit{};
    int16_t first_fixed_drive = -1;      // A = 0; -1 none
    int16_t first_removable_drive = -1;  // A = 0; -1 none
    int16_t boot_drive = -1;             // A = 0; -1: ask DOS
    uint16_t ui_active = 0;
    uint16_t same_drive_swap = 0;
    uint16_t swap_check_kind = 1;
    uint16_t modify_system_files = 1;
    std::array<char, 256> loadhigh_command{};
    uint16_t serial_port = 0;
    uint16_t serial_irq = 0;
    uint16_t have_response_file = 0;
    uint16_t no_interface = 0;
    uint16_t display_percent = 1;
    uint16_t rules_total = 0;
    uint16_t rules_done = 0;
    std::array<char, 256> packing_list_path{};
    std::array<char, 256> response_file_path{};
    std::array<char, 256> system_file_dir{};
    std::array<ComponentRow, SETTINGS_MAX_COMPONENTS> components{};
    uint16_t module_count = 0;
};

// The record (static storage, one per process).
InstallSettings& install_settings();
// Puts every field back to its initial value.
void install_settings_reset();

// Bounded copy and append of a NUL-terminated text into a fixed-size field (cut to fit).
void settings_copy_text(char* field, size_t size, const char* text);
void settings_append_text(char* field, size_t size, const char* text);
template <size_t N>
void settings_set_text(std::array<char, N>& field, const char* text) {
    settings_copy_text(field.data(), N, text);
}
template <size_t N>
void settings_append_text(std::array<char, N>& field, const char* text) {
    settings_append_text(field.data(), N, text);
}
// `name` in the directory `dir` into `out`: a backslash is put between them when `dir` does not
// end in one, however the directory was set (a resident driver's folder, a typed removable
// directory). 1, or 0 with `out` emptied when the whole does not fit: a cut path names another
// file.
int settings_dir_path(char* out, size_t size, const char* dir, const char* name);
// Appends a backslash to a directory text that does not end in one (when it fits).
template <size_t N>
void settings_end_with_backslash(std::array<char, N>& field) {
    size_t len = 0;
    while (len < N && field[len]) ++len;
    if (len > 0 && field[len - 1] != '\\') settings_append_text(field.data(), N, "\\");
}
