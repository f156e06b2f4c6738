// expand_packed_file on a DOS machine over any bytes: no crash, no hang, and the output stays
// inside the target directory whatever name the file stores.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_machine.h"
#include "packed/expand_packed_file.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start({"T"});
    if (size < 31 || size > (1 << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // At most 1 MiB of output, so that a tiny file cannot fill the disk.
    bytes[29] = 0;
    bytes[30] = 0;
    bytes[28] = static_cast<char>(bytes[28] & 0x0F);
    fuzz_put_file("C:\\IN.PK_", bytes.data(), bytes.size());
    expand_packed_file("C:\\IN.PK_", "C:\\T");
    // Whatever was written lies in C:\T; clear it for the next input.
    DosFind find;
    for (int rc = dos_find_first("C:\\T\\*.*", 0, &find); rc == 0; rc = dos_find_next(&find))
        (void)dos_delete((std::string("C:\\T\\") + find.name).c_str());
    DosFind stray;
    for (int rc = dos_find_first("C:\\*.*", DOS_ATTR_DIRECTORY, &stray); rc == 0;
         rc = dos_find_next(&stray))
        if (std::strcmp(stray.name, "T") != 0 && std::strcmp(stray.name, "IN.PK_") != 0)
            std::abort();
    return 0;
}
