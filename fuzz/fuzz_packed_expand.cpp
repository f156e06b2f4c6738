// expand_packed_file on a DOS machine over any bytes: no crash, no hang, and the output stays
// inside the target directory whatever name the file stores.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "packed/expand_packed_file.h"
#include "platform/dos_directory.h"
#include "platform/dos_file.h"
#include "platform/machine.h"

namespace {

bool start_machine() {
    char tmpl[] = "/tmp/kvfuzz-XXXXXX";
    const char* root = mkdtemp(tmpl);
    if (!root) std::abort();
    std::string dir = std::string(root) + "/c";
    std::error_code ec;
    std::filesystem::create_directories(dir + "/T", ec);
    if (ec) std::abort();
    std::string error;
    if (machine_load_text("[drives]\nC = c\n[machine]\ncurrent = C:\\\n", root, "FUZZ.EXE",
                          &error) != 0)
        std::abort();
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = start_machine();
    (void)started;
    if (size < 31 || size > (1 << 20)) return 0;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    // At most 1 MiB of output, so that a tiny file cannot fill the disk.
    bytes[29] = 0;
    bytes[30] = 0;
    bytes[28] = static_cast<char>(bytes[28] & 0x0F);
    int h = -1;
    if (dos_create("C:\\IN.PK_", 0, &h) != 0) std::abort();
    size_t done = 0;
    dos_write(h, bytes.data(), bytes.size(), &done);
    dos_close(h);
    expand_packed_file("C:\\IN.PK_", "C:\\T");
    // Whatever was written lies in C:\T; clear it for the next input.
    DosFind find;
    for (int rc = dos_find_first("C:\\T\\*.*", 0, &find); rc == 0; rc = dos_find_next(&find))
        dos_delete((std::string("C:\\T\\") + find.name).c_str());
    DosFind stray;
    for (int rc = dos_find_first("C:\\*.*", DOS_ATTR_DIRECTORY, &stray); rc == 0;
         rc = dos_find_next(&stray))
        if (std::strcmp(stray.name, "T") != 0 && std::strcmp(stray.name, "IN.PK_") != 0)
            std::abort();
    return 0;
}
