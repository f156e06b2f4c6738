#pragma once
// The edit dialog of the serial-port choice that the user may change: its interrupt (0 to 15)
// and its I/O base (up to four hexadecimal digits).

#include <cstdint>

// Runs the dialog on the pair. 1 when the user accepted (the pair holds the new values), 0 when
// the dialog was left without accepting (the pair is as it was), -1 when it cannot be shown.
int serial_port_dialog(uint16_t* port, uint16_t* irq);
