// The serial-port edit dialog, run in an item context of its own over the main screen.

#include "installer/serial_port_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "messages/installer_messages.h"
#include "messages/library_messages.h"
#include "messages/message_file.h"
#include "ui/form.h"
#include "ui/frame.h"
#include "ui/keyboard.h"
#include "ui/list.h"
#include "ui/logical_keys.h"

namespace {

constexpr int k_row = 10, k_column = 10, k_height = 6, k_width = 30;
constexpr int k_field_column = 16;
// The label of the key that accepts the dialog, as the overlay names it.
constexpr int k_accept_key_label = -37;

// What the dialog's keys do, on the legend line while it runs: Enter goes to the next field,
// F10 accepts, Esc leaves (asking first when something was changed).
bool push_legend() {
    msg_set_variable(k_accept_key_label, kbd_key_name(KEY_F10));
    LegendItem items[3];
    const int texts[3][2] = {
        {msg_library(LMSG_KEY_ENTER), msg_installer(IMSG_NEXT_FIELD)},
        {k_accept_key_label, msg_library(LMSG_ACCEPT)},
        {msg_library(LMSG_KEY_ESC), msg_installer(IMSG_CANCEL)},
    };
    for (int i = 0; i < 3; ++i) {
        items[i].slot = MSG_APPLICATION_SLOT;
        items[i].label = texts[i][0];
        items[i].description = texts[i][1];
    }
    return legend_push(3, items) == 0;
}

}  // namespace

int serial_port_dialog(uint16_t* port, uint16_t* irq) {
    FormRecord saved;
    frm_save(&saved);
    if (!lst_push()) return -1;
    frm_begin();
    int16_t interrupt = static_cast<int16_t>(*irq);
    char base[5] = {};
    std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(*port) & 0xFFFF);
    const char* hex_digits = msg_text(msg_installer(IMSG_HEX_DIGITS));
    std::string allowed = hex_digits;
    int result = -1;
    if (fld_label(0, 0, msg_text(msg_installer(IMSG_INTERRUPT_LABEL))) &&
        fld_number(0, k_field_column, 0, &interrupt, 0, 15, 186) &&
        fld_label(1, 0, msg_text(msg_installer(IMSG_IO_BASE_LABEL))) &&
        fld_text(1, k_field_column, 4, 0, base, allowed.c_str(), 185)) {
        bool legend = push_legend();
        result = frm_run(msg_installer(IMSG_SERIAL_PORT_TITLE), k_row, k_column, k_height, k_width,
                         k_height - 4, k_width - 2, true, false, FLD_NO_HELP, 0);
        if (legend) legend_pop();
    }
    if (result == 1) {
        *irq = static_cast<uint16_t>(interrupt);
        *port = static_cast<uint16_t>(std::strtoul(base, nullptr, 16));
    }
    frm_end();
    lst_pop();
    frm_restore(&saved);
    return result;
}
