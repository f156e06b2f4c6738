// The serial-port edit dialog, run in an item context of its own over the main screen.

#include "installer/serial_port_dialog.h"

#include <cstdio>
#include <cstdlib>

#include "messages/message_file.h"
#include "ui/form.h"
#include "ui/list.h"

namespace {

// Edits copies of the pair in a small form and writes them back only on acceptance. The caller's
// form and item list are set aside first and put back in reverse order at the end.
constexpr int k_row = 10, k_column = 10, k_height = 6, k_width = 30;
constexpr int k_field_column = 16;

}  // namespace

int serial_port_dialog(uint16_t* port, uint16_t* irq) {
    FormRecord saved;
    frm_save(&saved);
    if (!lst_push()) return -1;
    frm_begin();
    int16_t interrupt = static_cast<int16_t>(*irq);
    // Room for four digits and the NUL; port 3F8h shows as "3F8".
    char base[5] = {};
    std::snprintf(base, sizeof base, "%X", static_cast<unsigned>(*port) & 0xFFFF);
    const char* hex_digits = msg_text(msg_installer(187));
    std::string allowed = hex_digits;
    int result = -1;
    // The chain stops at the first item that cannot be made; the form is then not run and result
    // stays -1.
    if (fld_label(0, 0, msg_text(msg_installer(189))) &&
        fld_number(0, k_field_column, 0, &interrupt, 0, 15, 186) &&
        fld_label(1, 0, msg_text(msg_installer(188))) &&
        fld_text(1, k_field_column, 4, 0, base, allowed.c_str(), 185)) {
        result = frm_run(msg_installer(190), k_row, k_column, k_height, k_width, k_height - 4,
                         k_width - 2, true, false, FLD_NO_HELP, 0);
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
