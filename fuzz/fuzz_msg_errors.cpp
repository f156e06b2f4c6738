// Fuzzes err_lookup over arbitrary error files.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos_file.h"
#include "platform/machine.h"

namespace {

void start_machine() {
    static bool started = false;
    if (started) return;
    std::string base =
        (std::filesystem::temp_directory_path() / ("kv_fuzz_err_" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(base + "/c/NLS/ENGLISH");
    static std::string folder = base;
    std::atexit([] { std::filesystem::remove_all(folder); });
    std::string error;
    machine_load_text("[drives]\nC = c\n[machine]\ncurrent = C:\\\n", base, "TEST.EXE", &error);
    started = true;
}

void write_file(const char* path, const uint8_t* data, size_t size) {
    int handle = -1;
    if (dos_create(path, 0, &handle) != 0) return;
    size_t done = 0;
    dos_write(handle, data, size, &done);
    dos_close(handle);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start_machine();
    write_file("C:\\NLS\\ENGLISH\\PANELLIB.IDX", data, size);
    msg_reset();
    msg_set_load_dir("C:\\INSTALL.EXE");
    MsgHooks hooks;
    hooks.report_error = [](int, const char*) {};
    hooks.report_message = [](int, int) {};
    hooks.reports_open = [] { return 0; };
    msg_set_hooks(hooks);
    if (err_open() == 0) {
        int message = 0;
        for (int code = 0; code < 40; ++code)
            for (int context : {0, 1, 5, -1, 0x8023})
                err_lookup(msg_library(code), context, &message);
        for (size_t i = 0; i + 3 < size && i < 64; i += 4)
            err_lookup(data[i] | data[i + 1] << 8, data[i + 2] | data[i + 3] << 8, &message);
    }
    msg_reset();
    return 0;
}
