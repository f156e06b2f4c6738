// The run-time overlay loader on any file: it must load or fail, never read or write past a
// table, and leave the tables whole either way.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_machine.h"
#include "platform/dos/dos_file.h"
#include "ui/keyboard.h"
#include "ui/overlay.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start();
    fuzz_put_file("C:\\_RUN.OVL", data, size);
    ui_state_reset();
    char name[OVL_MACHINE_TYPE_SIZE];
    int result = ovl_load(name);
    if (result != 0 && ovl_loaded()) std::abort();
    // Whatever was loaded must be usable.
    for (int k = 0; k < UI_KEY_COUNT; ++k)
        if (kbd_definition(k)->length > UI_KEY_BYTES) std::abort();
    for (int k = 0; k < UI_NAMED_KEYS; ++k)
        if (std::char_traits<char>::length(kbd_key_name(k)) >=
            static_cast<size_t>(UI_KEY_NAME_SIZE))
            std::abort();
    for (int p = 0; p < 8; ++p) {
        pal_select(p);
        for (int a = 0; a < UI_PALETTE_SIZE; ++a) (void)scr_attr(a);
    }
    ovl_unload();
    return 0;
}
