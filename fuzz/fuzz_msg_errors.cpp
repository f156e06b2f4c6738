// Fuzzes err_lookup over arbitrary error files.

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
    fuzz_put_file("C:\\NLS\\ENGLISH\\PANELLIB.IDX", data, size);
    // Drops what the previous input loaded, so that err_open meets the file just written.
    msg_reset();
    msg_set_load_dir("C:\\INSTALL.EXE");
    MsgHooks hooks;
    hooks.report_error = [](int, const char*) {};
    hooks.report_message = [](int, int) {};
    hooks.reports_open = [] { return 0; };
    msg_set_hooks(hooks);
    if (err_open() == 0) {
        int message = 0;
        // The contexts include a negative one and one with bit 15 set.
        for (int code = 0; code < 40; ++code)
            for (int context : {0, 1, 5, -1, 0x8023})
                err_lookup(msg_library(code), context, &message);
        // The file's own first 64 bytes also serve as up to 16 code and context pairs, low byte
        // first (02 01 is 258), which makes hits on its entries likelier.
        for (size_t i = 0; i + 3 < size && i < 64; i += 4)
            err_lookup(data[i] | data[i + 1] << 8, data[i + 2] | data[i + 3] << 8, &message);
    }
    msg_reset();
    return 0;
}
