// The main screen: its items, its handlers and its run.

#include "installer/main_screen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "installer/environment.h"
#include "installer/main_screen_state.h"
#include "installer/serial_port_dialog.h"
#include "installer/settings/install_settings.h"
#include "locale/format.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "transfer/char_ranges.h"
#include "transfer/directory_checks.h"
#include "transfer/drive_checks.h"
#include "transfer/key_legend.h"
#include "ui/alert.h"
#include "ui/form.h"
#include "ui/keyboard.h"
#include "ui/logical_keys.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

constexpr int k_text_column = 1;
constexpr int k_list_rows = 10;
constexpr int k_free_space_row = 15;
// Directly below the modules' heading, which build_main_screen puts in row 10.
constexpr int k_first_module_row = 11;
// The window is this much lower than what the screen frame leaves free.
constexpr int k_window_margin = 5;

// Module names that begin with this (any case) get no check box: the module always installs.
bool is_common(const char* name) {
    // A name shorter than six characters stops at its terminator, which differs from the expected
    // letter, so nothing past its end is read. "COMMON1" matches, "Com" does not.
    static const char common[] = "common";
    for (int i = 0; i < 6; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != common[i]) return false;
    }
    return true;
}

// Takes one byte of the message as one screen column.
int text_width(int message) {
    return static_cast<int>(std::strlen(msg_text(message)));
}

// Check boxes: the module's selected flag shown as installer message 159 or 151; Enter or a
// blank turns it over and the cursor stays.
void show_box(Field* field, char* buffer, int size) {
    const int16_t* value = static_cast<const int16_t*>(field->data);
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  msg_text(value && *value ? msg_installer(IMSG_BOX_MARKED)
                                           : msg_installer(IMSG_BOX_UNMARKED)));
}

int toggle_box(Field* field, int action) {
    if (action == FLD_ACT_CHARACTER) {
        uint8_t byte = 0;
        // The typed character has to be read here even when it is refused; the Enter action
        // arrives without one to fetch.
        if (kbd_read(&byte) != 0 || byte != ' ') {
            ui_beep();
            return MAIN_STAY;
        }
    }
    // The data pointer leads straight to the module's flag in the settings, so selected_kb counts
    // the change at once.
    int16_t* value = static_cast<int16_t*>(field->data);
    *value = *value ? 0 : 1;
    field->flags |= FLD_CHANGED;
    return MAIN_STAY;
}

void show_button(Field*, char* buffer, int size) {
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  msg_text(msg_installer(IMSG_INSTALL_BUTTON)));
}

// The form's own editor of a directory field, then the check; `dir` gets the accepted text.
template <size_t N>
int directory_field(Field* field, int action, std::array<char, N>& dir) {
    MainScreenState& s = main_screen_state();
    // The editor saved by build_main_screen does the typing; a result other than MAIN_STAY is the
    // key with which the user leaves the field.
    int key = s.standard_text_edit(field, action);
    if (key == MAIN_STAY) return key;  // left without a change: the field is not being left
    char* text = static_cast<char*>(field->data);
    // A refused directory keeps the cursor in the field and leaves the setting at its last
    // accepted value.
    if (!validate_directory(text, N)) return MAIN_STAY;
    // The form edits a separate copy of the text, and this is where an accepted copy becomes the
    // setting that the installation uses.
    settings_set_text(dir, text);
    field->flags |= FLD_CHANGED;
    return key;
}

// The serial-port item that opens the dialog ("Other port...").
bool is_other_port(const SerialPortChoice& choice) {
    return std::strcmp(msg_text(choice.message), msg_text(msg_installer(IMSG_OTHER_PORT))) == 0;
}

// With "Other port..." chosen the field shows the I/O base and the interrupt the dialog set, as
// the fixed ports' texts show theirs; the list keeps the item's own text.
constexpr const char* k_other_port_pair = "%s (%Xh, IRQ %u)";

void show_serial_port(Field* field, char* buffer, int size) {
    MainScreenState& s = main_screen_state();
    const std::vector<SerialPortChoice>& ports = environment_lists().serial_ports;
    if (s.serial_choice >= 0 && static_cast<size_t>(s.serial_choice) < ports.size()) {
        const SerialPortChoice& c = ports[static_cast<size_t>(s.serial_choice)];
        if (is_other_port(c)) {
            std::snprintf(buffer, static_cast<size_t>(size), k_other_port_pair, msg_text(c.message),
                          static_cast<unsigned>(c.port), static_cast<unsigned>(c.irq));
            return;
        }
    }
    s.standard_choice_display(field, buffer, size);
}

// Wide enough for every port's text and for the other port with the longest pair.
int serial_field_width(const std::vector<SerialPortChoice>& ports) {
    int width = 0;
    for (const SerialPortChoice& c : ports) {
        int n = text_width(c.message);
        if (is_other_port(c))
            n = std::snprintf(nullptr, 0, k_other_port_pair, msg_text(c.message), 0xFFFFu, 15u);
        width = std::max(width, n);
    }
    return std::min(width, MAIN_FIELD_WIDTH);
}

}  // namespace

// Adds the sizes of the selected modules, for example 300 and 1200 to 1500 KB. The install button
// and the installation driver both compare this sum with the free space. The second loop bound
// keeps a large module_count inside the table.
uint32_t selected_kb() {
    InstallSettings& st = install_settings();
    uint32_t total = 0;
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i)
        if (st.components[i].selected) total += st.components[i].size_kb;
    return total;
}

MainScreenState& main_screen_state() {
    static MainScreenState state;
    return state;
}

void module_label(char* buffer, size_t size, const char* name, int row, int width) {
    if (size == 0) return;
    char head[MODULE_LABEL_SIZE] = {};
    format_text(head, sizeof head, "     %s?", name);
    char tail[16] = {};
    unsigned kb =
        row >= 0 && row < SETTINGS_MAX_COMPONENTS ? install_settings().components[row].size_kb : 0;
    if (kb) std::snprintf(tail, sizeof tail, "%uK", kb);
    int blanks =
        width - 2 - static_cast<int>(std::strlen(head)) - static_cast<int>(std::strlen(tail));
    if (blanks < 0) blanks = 0;
    std::snprintf(buffer, size, "%s%*s%s", head, blanks, "", tail);
}

int build_main_screen() {
    MainScreenState& s = main_screen_state();
    free_main_screen();
    InstallSettings& st = install_settings();
    EnvironmentLists& env = environment_lists();
    s.allowed = char_ranges_allowed(msg_text(msg_installer(IMSG_PATH_CHARACTERS)));
    settings_set_text(st.target_edit, st.target_dir.data());
    settings_set_text(st.windows_edit, st.windows_dir.data());
    settings_set_text(st.client_edit, st.client_dir.data());

    if (!lst_push()) return -1;
    frm_begin();
    bool ok = true;
    auto check = [&](Field* f) {
        if (!f) ok = false;
        return f;
    };
    const int field_column = k_text_column + text_width(msg_installer(IMSG_FIELD_INDENT));
    struct DirectoryItem {
        int row, heading, help;
        char* buffer;
        FldEdit handler;
        Field** field;
    };
    const DirectoryItem directories[] = {
        {1, msg_installer(IMSG_TARGET_DIRECTORY_LABEL), 6, st.target_edit.data(),
         &target_field_handler, &s.target},
        {3, msg_installer(IMSG_WINDOWS_DIRECTORY_LABEL), 104, st.windows_edit.data(),
         &windows_field_handler, &s.windows},
        {5, msg_installer(IMSG_CLIENT_DIRECTORY_LABEL), 204, st.client_edit.data(),
         &client_field_handler, &s.client},
    };
    for (const DirectoryItem& d : directories) {
        check(fld_label(d.row - 1, k_text_column, msg_text(d.heading)));
        Field* f = check(fld_text_limited(d.row, field_column, MAIN_FIELD_WIDTH, 0, d.buffer,
                                          static_cast<int>(st.target_edit.size()) - 1,
                                          s.allowed.c_str(), d.help));
        if (!f) continue;
        s.standard_text_edit = f->edit;
        f->edit = d.handler;
        *d.field = f;
    }

    check(fld_label(6, k_text_column, msg_text(msg_installer(IMSG_SERIAL_PORT_LABEL))));
    s.serial_choice = 0;
    for (size_t i = 0; i < env.serial_ports.size(); ++i)
        if (env.serial_ports[i].port == st.serial_port &&
            env.serial_ports[i].irq == st.serial_irq) {
            s.serial_choice = static_cast<int16_t>(i);
            break;
        }
    ChoiceList* ports =
        choice_new(msg_installer(IMSG_SERIAL_PORT_LIST), 0, 0, k_list_rows, 0, 0, &s.serial_choice);
    if (ports) {
        for (size_t i = 0; i < env.serial_ports.size(); ++i)
            if (!choice_add(ports, env.serial_ports[i].message, nullptr, -2, -2,
                            static_cast<int>(i)))
                ok = false;
        if (Field* f =
                check(fld_choice(7, field_column, 0, ports, FLD_NO_HELP, FLD_DEFAULT_HIGHLIGHT, -2,
                                 -2, true, serial_field_width(env.serial_ports)))) {
            s.standard_choice_edit = f->edit;
            f->edit = &serial_port_handler;
            s.standard_choice_display = f->display;
            f->display = &show_serial_port;
        } else {
            choice_free(ports);
        }
    } else {
        ok = false;
    }

    check(fld_label(8, k_text_column, msg_text(msg_installer(IMSG_MANAGER_LABEL))));
    s.manager_choice = static_cast<int16_t>(env.current_memory_manager);
    ChoiceList* managers =
        choice_new(msg_installer(IMSG_MANAGER_LIST), 0, 0, k_list_rows, 0, 0, &s.manager_choice);
    if (managers) {
        for (size_t i = 0; i < env.memory_managers.size(); ++i)
            if (!choice_add_text(managers, env.memory_managers[i].label.c_str(), nullptr, -2, -2,
                                 static_cast<int>(i)))
                ok = false;
        if (Field* f = check(fld_choice(9, field_column, 0, managers))) {
            s.standard_choice_edit = f->edit;
            f->edit = &memory_manager_handler;
        } else {
            choice_free(managers);
        }
    } else {
        ok = false;
    }

    check(fld_label(10, k_text_column, msg_text(msg_installer(IMSG_MODULES_LABEL))));
    int longest = 0;
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i) {
        int n = static_cast<int>(std::strlen(st.components[i].name.data()));
        if (n > longest) longest = n;
    }
    const int label_width = longest + 18;
    const int box_width = std::max(text_width(msg_installer(IMSG_BOX_MARKED)),
                                   text_width(msg_installer(IMSG_BOX_UNMARKED)));
    int row = k_first_module_row;
    for (int i = 0; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i) {
        const char* name = st.components[i].name.data();
        if (is_common(name)) continue;
        Field box;
        box.row = static_cast<uint8_t>(row);
        box.column = k_text_column;
        box.width = static_cast<uint8_t>(box_width);
        box.actions = FLD_ACT_ENTER;
        box.display = &show_box;
        box.edit = &toggle_box;
        // The flag is the table's 16-bit word, seen as the signed word the form's fields use.
        box.data = reinterpret_cast<int16_t*>(&st.components[i].selected);
        box.help = 167;
        check(fld_add(box));
        if (i < MAIN_LABELLED_MODULES) {
            char label[MODULE_LABEL_SIZE] = {};
            module_label(label, sizeof label, name, i, label_width);
            check(fld_label(row, k_text_column + box_width, label));
        }
        ++row;
    }
    ++row;
    check(fld_label(row, k_text_column, msg_text(msg_installer(IMSG_INSTALL_HINT))));
    Field button;
    button.row = static_cast<uint8_t>(row);
    button.column =
        static_cast<uint8_t>(k_text_column + text_width(msg_installer(IMSG_INSTALL_HINT)) + 2);
    button.width = static_cast<uint8_t>(text_width(msg_installer(IMSG_INSTALL_BUTTON)));
    button.actions = FLD_ACT_ENTER;
    button.display = &show_button;
    button.edit = &install_handler;
    button.help = 117;
    check(fld_add(button));
    s.rows = row + 1;

    s.items = lst_state().context;
    s.items.form = nullptr;
    lst_state().context = ListContext{};
    lst_pop();
    s.built = true;
    if (!ok) {
        free_main_screen();
        return -1;
    }
    return 0;
}

int run_main_screen() {
    MainScreenState& s = main_screen_state();
    if (!s.built) return -1;
    show_key_legend(LEGEND_LEAVE | LEGEND_CHOOSE);
    int rows = 0, columns = 0, top = 0, bottom = 0;
    scr_size(&rows, &columns);
    ptl_reserves(&top, &bottom);
    int height = rows - top - bottom - k_window_margin;
    if (height < 3) height = 3;
    int row = top + (rows - top - bottom - height) / 2;
    int width = columns - 2;
    int result = -1;
    // The screen the user waits for appears at once: its opening animation would send every
    // step of the growing frame to a terminal.
    int animation = scr_animation_steps();
    scr_set_animation_steps(0);
    if (lst_push()) {
        lst_state().context = s.items;
        result =
            frm_run(-1, row, 1, height, width, s.rows, width - 2, false, false, FLD_NO_HELP, 0);
        s.items = lst_state().context;
        s.items.form = nullptr;
        lst_state().context = ListContext{};
        lst_pop();
    }
    scr_set_animation_steps(animation);
    clear_key_legend();
    return result < 0 ? -1 : 0;
}

// A call with nothing built frees no items and just resets the state, so the clean-up may call it
// after a failed or skipped build.
void free_main_screen() {
    MainScreenState& s = main_screen_state();
    if (s.built && lst_push()) {
        lst_state().context = s.items;
        frm_end();
        lst_state().context = ListContext{};
        lst_pop();
    }
    // Also clears the saved editors and field pointers, which would otherwise point at freed
    // items.
    s = MainScreenState{};
}

// The three directory handlers differ only in the setting that receives the accepted text.
int target_field_handler(Field* field, int action) {
    return directory_field(field, action, install_settings().target_dir);
}

int windows_field_handler(Field* field, int action) {
    return directory_field(field, action, install_settings().windows_dir);
}

int client_field_handler(Field* field, int action) {
    return directory_field(field, action, install_settings().client_dir);
}

int serial_port_handler(Field* field, int action) {
    MainScreenState& s = main_screen_state();
    int key = s.standard_choice_edit(field, action);
    if (key != KEY_ENTER) return key;
    std::vector<SerialPortChoice>& ports = environment_lists().serial_ports;
    if (s.serial_choice < 0 || static_cast<size_t>(s.serial_choice) >= ports.size()) return key;
    SerialPortChoice& chosen = ports[static_cast<size_t>(s.serial_choice)];
    std::string text = msg_text(chosen.message);
    if (text == msg_text(msg_installer(IMSG_OTHER_PORT)))
        serial_port_dialog(&chosen.port, &chosen.irq);
    install_settings().serial_port = chosen.port;
    install_settings().serial_irq = chosen.irq;
    return key;
}

int memory_manager_handler(Field* field, int action) {
    MainScreenState& s = main_screen_state();
    int key = s.standard_choice_edit(field, action);
    // Moving through the list changes nothing; the manager is chosen when Enter confirms the
    // entry.
    if (key == KEY_ENTER) choose_memory_manager(s.manager_choice);
    return key;
}

int install_handler(Field*, int action) {
    if (action != FLD_ACT_ENTER) {
        uint8_t byte = 0;
        kbd_read(&byte);
        return MAIN_STAY;
    }
    MainScreenState& s = main_screen_state();
    FormRun* run = frm_current();
    for (Field* f : {s.target, s.windows, s.client}) {
        if (!f) continue;
        if (!validate_directory(static_cast<char*>(f->data),
                                install_settings().target_edit.size())) {
            if (run) run->go_to = f;
            return MAIN_STAY;
        }
    }
    InstallSettings& st = install_settings();
    if (free_kb(path_drive(st.target_dir.data()) + 1) <= selected_kb()) {
        ui_alert(-1, true, k_free_space_row, 0, 0, msg_installer(IMSG_NOT_ENOUGH_SPACE));
        if (run) run->go_to = s.target;
        return MAIN_STAY;
    }
    for (int i = 1; i < st.module_count && i < SETTINGS_MAX_COMPONENTS; ++i)
        if (st.components[i].selected) st.form_result = 1;
    if (run) run->finish = 0;
    return MAIN_STAY;
}
