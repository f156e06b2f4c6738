// The NET.CFG rewrite over arbitrary files: the section comes out once with its entries, a
// second rewrite changes nothing, and the rewrite through the file gives the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/net_cfg.h"
#include "installer/settings/install_settings.h"
#include "platform/dos_file.h"
#include "platform/machine.h"

namespace {

bool g_ready = false;

void start_machine() {
    char tmpl[] = "/tmp/kvfuzz-netcfg-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) std::abort();
    std::string error;
    if (machine_load_text(std::string("[drives]\nC = ") + dir + "\n", dir, "FUZZ.EXE", &error))
        std::abort();
    g_ready = true;
}

std::string read_all(const char* path) {
    int h = -1;
    std::string out;
    if (dos_open(path, DOS_READ, &h)) return out;
    char buffer[4096];
    size_t got = 0;
    while (dos_read(h, buffer, sizeof buffer, &got) == 0 && got) out.append(buffer, got);
    dos_close(h);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_ready) start_machine();
    install_settings_reset();
    std::string old(reinterpret_cast<const char*>(data), size);
    NetcfgRecord record;
    record.value[0] = 6192;
    record.value[1] = 10;
    record.value[2] = 1580;
    const NetcfgTable& table = size % 2 ? NETCFG_LINK_DRIVER : NETCFG_LINK_SUPPORT;

    editors_reset();
    std::string once = netcfg_rewrite(old, table, record);
    if (once.find(std::string(table.section) + "\r\n") == std::string::npos) std::abort();
    std::string twice = netcfg_rewrite(once, table, record);
    if (twice != once) std::abort();

    editors_reset();
    int h = -1;
    if (dos_create("C:\\NET.CFG", 0, &h)) std::abort();
    size_t done = 0;
    if (size) dos_write(h, data, size, &done);
    dos_close(h);
    if (netcfg_write_section("C:\\NET.CFG", table, record) != NETCFG_OK) std::abort();
    if (read_all("C:\\NET.CFG") != once) std::abort();
    if (read_all("C:\\NET.BAK") != old) std::abort();
    return 0;
}
