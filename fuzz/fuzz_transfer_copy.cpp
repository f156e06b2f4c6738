// copy_file of a hostile packed file over an old target: no crash, no hang, and afterwards the
// target is the old file (the copy failed) or a new one (it succeeded), with no temporary file
// beside it.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "transfer/copy_engine.h"
#include "transfer/transfer_state.h"
#include "ui/error_screen.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

namespace {

constexpr const char k_old[] = "the old file";

void start_screen() {
    ui_state_reset();
    // Every alert of a failed copy waits for a key.
    screen_headless_start("Enter\nEnter\nEnter\nEnter\n");
    scr_take_over();
    scr_open();
    scr_init();
    err_screen_create();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start({"SRC", "T"});
    if (size < 31 || size > (1 << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // At most 1 MiB of output, so that a tiny file cannot fill the disk.
    bytes[29] = 0;
    bytes[30] = 0;
    bytes[28] = static_cast<char>(bytes[28] & 0x0F);
    fuzz_put_file("C:\\SRC\\IN.BI_", bytes.data(), bytes.size());
    fuzz_put_file("C:\\T\\IN.BIN", k_old, sizeof k_old - 1);
    settings_set_text(install_settings().target_dir, "C:\\T\\");
    transfer_reset();
    start_screen();
    int result = copy_file("C:\\SRC\\IN.BIN", "C:\\T\\IN.BIN", "IN.BIN");
    std::string now = fuzz_read_file("C:\\T\\IN.BIN");
    if (result != 0 && now != k_old) std::abort();
    DosFind find;
    for (int rc = dos_find_first("C:\\T\\*.*", 0, &find); rc == 0; rc = dos_find_next(&find))
        if (std::strcmp(find.name, "IN.BIN") != 0) std::abort();
    screen_reset();
    return 0;
}
