#pragma once
// A fresh world for a test, as the fixtures start and end one: the kit's English message files
// on the machine and opened as the installer opens them, the DOS clock stopped at the kit's own
// moment, the screen started as text, and the modules' state records set back. Header-only: it
// reaches every module, and only the test programs link them all.

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "installer/settings/install_settings.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos/dos_clock.h"
#include "platform/dos/fault.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "temp_machine.h"
#include "transfer/transfer_state.h"
#include "ui/error_screen.h"
#include "ui/list.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"
#include "ui/ui_start.h"

// One of the kit's English message files as the build made it ("PANELLIB.MSG", ...).
inline std::string kit_file(const char* name) {
    return read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/NLS/ENGLISH/" + name);
}

// The kit's own moment, Saturday 1994-03-05 09:05, that the tests' screens and files show.
inline DosDateTime kit_time() {
    DosDateTime t;
    t.year = 1994, t.month = 3, t.day = 5, t.weekday = 6, t.hour = 9, t.minute = 5;
    return t;
}

// A machine's clock starts from the host's: stopped, no wait of the code under test runs out on
// a loaded host, and every date it stamps is the same.
inline void stop_clock_at_kit_time() {
    dos_clock_stop_at(kit_time());
}

// The kit's message files, all three unless named, where an installer in C:\KIT finds them.
inline void put_kit_messages(TempMachine& machine,
                             std::initializer_list<const char*> names = {
                                 "PANELLIB.MSG", "PANELLIB.IDX", "INSTALL.MSG"}) {
    for (const char* name : names)
        machine.write(std::string("C:\\KIT\\NLS\\ENGLISH\\") + name, kit_file(name));
}

// The message files opened as the installer in C:\KIT opens them, each read whole: with
// `library`, the library's in slot 0, then the installer's in slot 1 and the error file;
// without, the installer's alone.
inline void open_kit_messages(bool library = true) {
    msg_set_load_dir("C:\\KIT\\INSTALL.EXE");
    msg_configure(MSG_READ_WHOLE, 256, 50);
    if (library) {
        ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
    }
    ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
    if (library) {
        ASSERT_EQ(err_open(), 0);
    }
}

// A fresh UI state and the screen started as text on the headless device, answering `script`,
// as the library starts it; the error screen is made.
inline void start_text_screen(const std::string& script) {
    ui_state_reset();
    screen_headless_start(script);
    scr_take_over();
    scr_open();
    scr_init();
    ASSERT_EQ(err_screen_create(), 0);
}

// The parts of the world a fixture sets back. world_reset runs them in one order, the one the
// bits are listed in; a fixture that needs another order calls the resets itself.
enum WorldPart : unsigned {
    WORLD_FAULTS = 1u << 0,
    WORLD_TRANSFER = 1u << 1,
    WORLD_SCREEN = 1u << 2,
    WORLD_LIST = 1u << 3,
    WORLD_UI = 1u << 4,
    WORLD_UI_START = 1u << 5,
    WORLD_MESSAGES = 1u << 6,
    WORLD_SETTINGS = 1u << 7,
    WORLD_CLOCK = 1u << 8,  // the clock runs with the host's again
};

inline void world_reset(unsigned parts) {
    if (parts & WORLD_FAULTS) fault_reset();
    if (parts & WORLD_TRANSFER) transfer_reset();
    if (parts & WORLD_SCREEN) screen_reset();
    if (parts & WORLD_LIST) lst_reset();
    if (parts & WORLD_UI) ui_state_reset();
    if (parts & WORLD_UI_START) ui_start_reset();
    if (parts & WORLD_MESSAGES) msg_reset();
    if (parts & WORLD_SETTINGS) install_settings_reset();
    if (parts & WORLD_CLOCK) dos_clock_run();
}
