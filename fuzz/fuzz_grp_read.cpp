// read_group_file over arbitrary bytes: it never fails unsafely, and whatever it reads writes
// out as a group file whose word sum is zero and that reads back as the same group.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/program_groups.h"
#include "installer/settings/install_settings.h"
#include "platform/dos_file.h"
#include "platform/machine.h"

namespace {

bool g_ready = false;

void start_machine() {
    char tmpl[] = "/tmp/kvfuzz-grp-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    std::string error;
    if (machine_load_text(std::string("[drives]\nC = ") + dir + "\n", dir, "FUZZ.EXE", &error))
        std::abort();
    g_ready = true;
}

void put_file(const char* path, const uint8_t* data, size_t size) {
    int h = -1;
    if (dos_create(path, 0, &h)) std::abort();
    size_t done = 0;
    if (size) dos_write(h, data, size, &done);
    dos_close(h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) start_machine();
    install_settings_reset();
    editors_reset();
    put_file("C:\\IN.GRP", data, size);
    GroupRecord group;
    if (read_group_file("C:\\IN.GRP", &group) != 0) return 0;
    if (group.items.size() > 2000) return 0;  // the slot count is a word: larger images wrap
    std::vector<uint8_t> image = group_file_image(&group, 75);
    if (image.size() > 65535) return 0;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) sum += image[i] | (image[i + 1] << 8);
    if (image.size() % 2) sum += image.back();
    if ((sum & 0xFFFF) != 0) std::abort();
    put_file("C:\\OUT.GRP", image.data(), image.size());
    GroupRecord back;
    if (read_group_file("C:\\OUT.GRP", &back) != 0) std::abort();
    if (back.items.size() != group.items.size()) std::abort();
    for (size_t i = 0; i < group.items.size(); ++i) {
        for (int s = 0; s < 3; ++s) {
            // A string longer than the read window is written whole but not read back.
            if (group.items[i].strings[s].size() >= 149) continue;
            if (back.items[i].has_string[s] != group.items[i].has_string[s]) std::abort();
            if (back.items[i].strings[s] != group.items[i].strings[s]) std::abort();
        }
        for (int b = 0; b < 3; ++b)
            if (back.items[i].blocks[b] != group.items[i].blocks[b]) std::abort();
    }
    return 0;
}
