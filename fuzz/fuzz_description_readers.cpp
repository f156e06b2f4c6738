// The response-file and packing-list readers over arbitrary bytes (the same bytes serve as both
// files): every look-up and walk ends, every line handed out fits its buffer, and the component
// table never holds more rows than it has.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_machine.h"
#include "installer/description/component_table.h"
#include "installer/description/description_state.h"
#include "installer/description/install_switches.h"
#include "installer/description/packing_list.h"
#include "installer/description/response_file.h"
#include "installer/settings/install_settings.h"
#include "ui/list.h"

namespace {

// A walk returns at most one line per line of the file.
void walk(const char* group, const char* set, int want_rules, size_t line_limit) {
    char line[256];
    size_t count = 0;
    for (int restart = 1;; restart = 0) {
        int got = set ? pl_next_in_set(line, sizeof line, group, set, want_rules, restart)
                      : pl_next_in_group(line, sizeof line, group, want_rules, restart);
        if (!got) break;
        if (std::strlen(line) > 255 || ++count > line_limit) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start();
    install_settings_reset();
    description_reset();
    lst_reset();
    fuzz_put_file("C:\\PACKING.LST", data, size);
    fuzz_put_file("C:\\DEFAULT.RSP", data, size);
    size_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n';

    InstallSettings& s = install_settings();
    settings_set_text(s.source_dir, "C:\\");
    s.first_fixed_drive = 2;
    if (prepare_packing_list() == PREPARE_NO_PACKING_LIST) std::abort();
    if (s.module_count > SETTINGS_MAX_COMPONENTS) std::abort();
    if (strnlen(s.target_dir.data(), s.target_dir.size()) >= s.target_dir.size()) std::abort();

    // The unattended run's reading of the response file, with the walks of each named set.
    char component[64], set[64];
    int components = rsp_get_int("Header", "ComponentCount", 0);
    for (int i = 1; i <= components && i <= 20; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "Comp%d", i);
        if (!rsp_get_string("Header", key, "", component, sizeof component)) continue;
        int sets = rsp_get_int(component, "ComponentCount", 0);
        for (int j = 1; j <= sets && j <= 20; ++j) {
            std::snprintf(key, sizeof key, "Comp%d", j);
            if (!rsp_get_string(component, key, "", set, sizeof set)) continue;
            walk(component, set, 1, lines);
        }
    }
    walk("Common", "Common", 1, lines);

    // The interactive run's walks over every module's group.
    for (ListItem* item = description_state().module_list.first; item; item = item->next) {
        walk(item->text.c_str(), nullptr, 1, lines);
        walk(item->text.c_str(), nullptr, 0, lines);
    }
    description_reset();
    lst_reset();
    return 0;
}
