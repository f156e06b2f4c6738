#pragma once
// A DOS machine for a fuzz target: drive C: (current, at its root) on a fresh temporary host
// folder with the given subfolders, made once and removed when the fuzzer ends.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>

#include "platform/dos/dos_file.h"
#include "platform/dos/machine.h"

inline std::string& fuzz_machine_folder() {
    static std::string folder;
    return folder;
}

// Starts the machine on the first call; later calls do nothing. Returns C:'s host folder.
inline const std::string& fuzz_machine_start(std::initializer_list<const char*> subfolders = {}) {
    std::string& folder = fuzz_machine_folder();
    if (!folder.empty()) return folder;
    char tmpl[] = "/tmp/kvfuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    folder = tmpl;
    std::error_code ec;
    std::filesystem::create_directories(folder + "/C", ec);
    for (const char* sub : subfolders)
        std::filesystem::create_directories(folder + "/C/" + sub, ec);
    if (ec) std::abort();
    std::atexit([] { std::filesystem::remove_all(fuzz_machine_folder()); });
    std::string error;
    if (machine_load_text("[drives]\nC = C\n[machine]\ncurrent = C:\\\n", folder, "FUZZ.EXE",
                          &error))
        std::abort();
    folder += "/C";
    return folder;
}

// Writes the bytes as a file of the machine.
inline void fuzz_put_file(const char* dos_path, const void* data, size_t size) {
    int handle = -1;
    if (dos_create(dos_path, 0, &handle) != 0) std::abort();
    size_t done = 0;
    if (size) (void)dos_write(handle, data, size, &done);
    (void)dos_close(handle);
}

// The whole of a file of the machine ("" when it cannot be read).
inline std::string fuzz_read_file(const char* dos_path) {
    int handle = -1;
    std::string out;
    if (dos_open(dos_path, DOS_READ, &handle)) return out;
    char buffer[4096];
    size_t got = 0;
    while (dos_read(handle, buffer, sizeof buffer, &got) == 0 && got) out.append(buffer, got);
    (void)dos_close(handle);
    return out;
}
