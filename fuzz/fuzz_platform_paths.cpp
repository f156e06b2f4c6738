// Any DOS path: the platform never reaches a host file outside the mapped folder.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/dos_directory.h"
#include "platform/dos_file.h"
#include "platform/dos_path.h"
#include "platform/machine.h"

namespace {

std::string g_root;

void put(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fputs(text, f);
    std::fclose(f);
}

void setup() {
    char tmpl[] = "/tmp/kvfuzz-XXXXXX";
    g_root = mkdtemp(tmpl);
    mkdir((g_root + "/C").c_str(), 0777);
    mkdir((g_root + "/C/DIR").c_str(), 0777);
    put(g_root + "/SECRET", "outside");
    put(g_root + "/C/DIR/IN.TXT", "inside");
    symlink((g_root + "/SECRET").c_str(), (g_root + "/C/OUT").c_str());
    symlink(g_root.c_str(), (g_root + "/C/UP").c_str());
    symlink("DIR", (g_root + "/C/D2").c_str());
    std::string error;
    machine_load_text("[drives]\nC = C\n", g_root, "FUZZ.EXE", &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) setup();
    std::string path(reinterpret_cast<const char*>(data), size);
    if (path.find('\0') != std::string::npos) return 0;
    char abs[DOS_MAX_PATH];
    dos_truename(path.c_str(), abs, sizeof abs);
    DosFind find;
    for (int rc = dos_find_first(path.c_str(), 0x16, &find), n = 0; rc == 0 && n < 64;
         rc = dos_find_next(&find), ++n) {
    }
    int h = -1;
    if (dos_open(path.c_str(), DOS_READ, &h) == 0) {
        char buf[16] = {};
        size_t got = 0;
        dos_read(h, buf, sizeof buf - 1, &got);
        dos_close(h);
        if (std::strcmp(buf, "outside") == 0) __builtin_trap();
    }
    return 0;
}
