// The run-time overlay loader on any file: it must load or fail, never read or write past a
// table, and leave the tables whole either way.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dos_file.h"
#include "platform/machine.h"
#include "ui/keyboard.h"
#include "ui/overlay.h"
#include "ui/screen.h"
#include "ui/ui_state.h"

namespace {

bool start_machine() {
    char dir[] = "/tmp/kvfuzz-ovl-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    std::string c = std::string(dir) + "/c";
    if (mkdir(c.c_str(), 0700) != 0) std::abort();
    std::string error;
    if (machine_load_text("[drives]\nC = c\n[machine]\ncurrent = C:\\\n", dir, "FUZZ.EXE",
                          &error) != 0)
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start_machine();
    (void)started;
    int handle = -1;
    if (dos_create("C:\\_RUN.OVL", 0, &handle) != 0) std::abort();
    size_t done = 0;
    dos_write(handle, data, size, &done);
    dos_close(handle);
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
