// The NET.CFG rewrite over arbitrary files: the section comes out once with its entries, a
// second rewrite changes nothing, and the rewrite through the file gives the same bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/net_cfg.h"
#include "fuzz_machine.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_machine_start();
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
    fuzz_put_file("C:\\NET.CFG", data, size);
    if (netcfg_write_section("C:\\NET.CFG", table, record) != NETCFG_OK) std::abort();
    if (fuzz_read_file("C:\\NET.CFG") != once) std::abort();
    if (fuzz_read_file("C:\\NET.BAK") != old) std::abort();
    return 0;
}
