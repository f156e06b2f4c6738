#include "transfer_fixture.h"

#include "installer/settings/install_settings.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/cp437.h"
#include "platform/dos_clock.h"
#include "platform/fault.h"
#include "platform/screen.h"
#include "platform/screen_headless.h"
#include "transfer/transfer_state.h"
#include "ui/error_screen.h"
#include "ui/keyboard.h"
#include "ui/list.h"
#include "ui/screen.h"
#include "ui/ui_state.h"

namespace {

std::vector<ScreenGrid>& screens() {
    static std::vector<ScreenGrid> s;
    return s;
}

void capture(int) {
    screens().push_back(screen_grid());
}

std::string grid_text(const ScreenGrid& g) {
    std::string out;
    for (int r = 0; r < g.rows; ++r) {
        std::string line;
        for (int c = 0; c < g.columns; ++c) {
            char utf8[4];
            size_t n = cp437_utf8(g.cells[static_cast<size_t>(r * g.columns + c)].character, utf8);
            line.append(utf8, n);
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::string kit_file(const char* name) {
    return read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/NLS/ENGLISH/" + name);
}

}  // namespace

void TransferTest::SetUp() {
    DosDateTime t;
    t.year = 1994, t.month = 3, t.day = 5, t.weekday = 6, t.hour = 9, t.minute = 5;
    dos_clock_stop_at(t);
    use_machine({"C"});
}

void TransferTest::TearDown() {
    fault_reset();
    transfer_reset();
    screen_reset();
    lst_reset();
    ui_state_reset();
    msg_reset();
    install_settings_reset();
    dos_clock_run();
}

void TransferTest::use_machine(const std::vector<std::string>& drives, const std::string& extra,
                               const std::string& script) {
    fault_reset();
    msg_reset();
    machine_ = std::make_unique<TempMachine>(drives, extra);
    for (const char* name : {"PANELLIB.MSG", "PANELLIB.IDX", "INSTALL.MSG"})
        machine_->write(std::string("C:\\KIT\\NLS\\ENGLISH\\") + name, kit_file(name));
    msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
    msg_configure(MSG_READ_WHOLE, 256, 50);
    ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
    ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
    ASSERT_EQ(err_open(), 0);
    msg_close_handles();
    install_settings_reset();
    transfer_reset();
    keys(script);
}

void TransferTest::keys(const std::string& script) {
    lst_reset();
    ui_state_reset();
    screen_headless_start(script);
    scr_take_over();
    scr_open();
    scr_init();
    ASSERT_EQ(err_screen_create(), 0);
    screens().clear();
    kbd_set_hotkey(33, &capture);
}

std::string TransferTest::captured() const {
    std::string out;
    for (const ScreenGrid& g : screens()) out += grid_text(g) + "----\n";
    return out;
}

std::string TransferTest::shown() const {
    std::string out;
    for (const ScreenGrid& g : screens()) {
        for (int r = 0; r < g.rows; ++r)
            for (int c = 0; c < g.columns; ++c) {
                uint8_t ch = g.cells[static_cast<size_t>(r * g.columns + c)].character;
                bool text = ch >= 0x20 && ch < 0x7F;
                char add = text ? static_cast<char>(ch) : ' ';
                if (add == ' ' && (out.empty() || out.back() == ' ')) continue;
                out += add;
            }
        out += " | ";
    }
    return out;
}

std::string TransferTest::screen() const {
    return grid_text(screen_grid());
}

std::string TransferTest::text(int n) {
    return msg_fetch(1, n);
}
