// Fuzzes the message-file reader in both modes over arbitrary file contents.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start({"NLS/ENGLISH"});
    fuzz_put_file("C:\\NLS\\ENGLISH\\F.MSG", data, size);
    for (int mode : {MSG_READ_WHOLE, MSG_READ_CACHED}) {
        msg_reset();
        msg_set_load_dir("C:\\INSTALL.EXE");
        msg_configure(mode, size % 2 ? 2048 : 256, 8);
        if (msg_open(1, "F.MSG", nullptr) != 1) continue;
        msg_open(0, "F.MSG", nullptr);
        // Numbers near the start, the ones the data names, and the extremes.
        for (int n = 0; n < 40; ++n) msg_text(n);
        for (size_t i = 0; i + 1 < size && i < 64; i += 2) {
            int n = data[i] | data[i + 1] << 8;
            msg_text(n);
            msg_fetch(1, n);
        }
        msg_text(32767);
        msg_text(msg_library(32767));
        for (int n = 0; n < 12; ++n) msg_text(n % 3);
    }
    msg_reset();
    return 0;
}
