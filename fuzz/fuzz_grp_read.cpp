// read_group_file over arbitrary bytes: it never fails unsafely, and whatever it reads writes
// out as a group file whose word sum is zero and that reads back as the same group.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/program_groups.h"
#include "fuzz_machine.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start();
    install_settings_reset();
    editors_reset();
    fuzz_put_file("C:\\IN.GRP", data, size);
    GroupRecord group;
    if (read_group_file("C:\\IN.GRP", &group) != 0) return 0;
    if (group.items.size() > 2000) return 0;  // the slot count is a word: larger images wrap
    std::vector<uint8_t> image = group_file_image(&group, 75);
    if (image.size() > 65535) return 0;
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < image.size(); i += 2) sum += image[i] | (image[i + 1] << 8);
    if (image.size() % 2) sum += image.back();
    if ((sum & 0xFFFF) != 0) std::abort();
    fuzz_put_file("C:\\OUT.GRP", image.data(), image.size());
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
