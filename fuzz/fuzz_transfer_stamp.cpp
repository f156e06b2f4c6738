// read_version_stamp over any bytes: no crash, no read past a block, and a version that fits
// its text and is what the stamp's form allows.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "transfer/version_stamp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start();
    if (size > (1 << 16)) return 0;
    fuzz_put_file("C:\\F.BIN", data, size);
    int length = read_version_stamp("C:\\F.BIN");
    const char* found = found_version();
    if (length < 0 || static_cast<size_t>(length) != std::strlen(found) || length > 510)
        std::abort();
    // A version that is not a record's starts with a digit and holds only digits and dots.
    bool record = false;
    for (size_t i = 0; i + 11 <= size && !record; ++i)
        record = std::memcmp(data + i, "VeRsIoNiNfO", 11) == 0;
    if (length > 0 && !record) {
        if (found[0] < '0' || found[0] > '9') std::abort();
        for (const char* p = found; *p; ++p)
            if ((*p < '0' || *p > '9') && *p != '.') std::abort();
    }
    version_rule("C:\\F.BIN", "AN_ENTRY v[5.1.14] t[123]");
    return 0;
}
