// Any machine description: parsed or refused with a message, never a crash.

#include <stdlib.h>

#include <cstdint>
#include <string>

#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The initializer runs on the first input alone, so later inputs share one base folder.
    static std::string base = [] {
        char tmpl[] = "/tmp/kvfuzz-machine-XXXXXX";
        std::string dir = mkdtemp(tmpl);
        return dir;
    }();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    // A loaded description is then used by calls that depend on it; a refused one must explain
    // itself, so an empty error traps.
    if (machine_load_text(text, base, "FUZZ.EXE", &error) == 0) {
        char abs[DOS_MAX_PATH];
        dos_truename("X", abs, sizeof abs);
        dos_getenv("PATH");
        dos_program_path();
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
