// Every editor with the Nth file operation failing, for every N until the edit completes:
// each file keeps its old content or gets its new one, and nothing else is left behind. The same
// on a drive whose folder refuses renames, where the editors rewrite in place from a copy.

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "editors/net_cfg.h"
#include "editors/program_groups.h"
#include "editors/startup_files.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"

namespace {

const std::string kIni = "[windows]\r\nload=A.EXE\r\n\r\n[386Enh]\r\ndevice=a.386\r\nkey=1\r\n" +
                         std::string(300, 'z') + "\r\n\r\n[boot]\r\nshell=progman.exe\r\n";

World ini_world(const char* drive) {
    World w;
    w.drives = {drive};
    w.files = {{"C:\\NET\\SYSTEM.INI", kIni}, {"C:\\NET\\OTHER.TXT", "untouched\r\n"}};
    return w;
}

struct Editor {
    const char* name;
    World world;
    std::function<void()> edit;
    std::vector<std::function<void()>> steps;
};

std::vector<Editor> editors(const char* drive) {
    World net;
    net.drives = {drive};
    net.files = {{"C:\\KVCLIENT\\NET.CFG",
                  "; client\r\nLink Support\r\n   MemPool 1024\r\n   Buffers 8 1024\r\n\r\n"
                  "Link Driver SLDRV\r\n   Port #1 2F8\r\n\x1a"},
                 {"C:\\KVCLIENT\\NET.BAK", "old backup\r\n"}};
    NetcfgRecord driver;
    driver.value[DRIVER_INTERRUPT] = 4;
    driver.value[DRIVER_PORT] = 0x3F8;
    NetcfgRecord link;
    link.value[LINK_MEM_POOL] = 6192;
    link.value[LINK_BUFFER_COUNT] = 10;
    link.value[LINK_BUFFER_SIZE] = 1580;

    World net_missing = net;
    net_missing.files = {{"C:\\KVCLIENT\\README", "x"}};

    World groups;
    groups.drives = {drive};
    groups.files = {
        {"C:\\WINDOWS\\PROGMAN.INI",
         "[Settings]\r\nA=1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n\r\n[X]\r\n"},
        {"C:\\WINDOWS\\WIN.INI", "[Desktop]\r\nIconSpacing=80\r\n"}};
    groups.configure = [] {
        settings_set_text(install_settings().system_file_dir, "C:\\WINDOWS\\");
    };
    World groups_again = groups;
    groups_again.configure = [] {
        settings_set_text(install_settings().system_file_dir, "C:\\WINDOWS\\");
        add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE", 0);
    };

    World autoexec;
    autoexec.drives = {drive};
    autoexec.extra = "[environment]\nPATH = C:\\DOS\n[machine]\nboot = C\n";
    autoexec.files = {{"C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n"}};
    World batch = autoexec;
    batch.files = {{"C:\\NET\\START.BAT", "@ECHO OFF\r\nSET A=1\r\n\r\nKV\r\n"}};
    World backup = ini_world(drive);
    backup.files["C:\\NET\\INSTALL\\SYSTEM.INI"] = "older copy\r\n";

    return {
        {"ini_set_value",
         ini_world(drive),
         [] { ini_set_value("system.ini", "windows", "load", "B.EXE"); },
         {}},
        {"ini_set_value new section",
         ini_world(drive),
         [] { ini_set_value("system.ini", "new", "k", "v"); },
         {}},
        {"ini_set_value new file",
         ini_world(drive),
         [] { ini_set_value("fresh.ini", "s", "k", "v"); },
         {}},
        {"ini_add_value",
         ini_world(drive),
         [] { ini_add_value("system.ini", "386Enh", "key", "2"); },
         {}},
        {"set_keyword_line",
         batch,
         [] { set_keyword_line("start.bat", "@ECHO OFF", "SET", "A=2"); },
         {}},
        {"add_line append",
         autoexec,
         [] { add_line("\\autoexec.bat", "Append", "C:\\NET\\KV.EXE"); },
         {}},
        {"add_line prepend",
         autoexec,
         [] { add_line("\\autoexec.bat", "Prepend", "%target%KV.EXE"); },
         {}},
        {"add_windows_to_path", autoexec, [] { add_windows_to_path(); }, {}},
        {"copy_text_file",
         backup,
         [] { copy_text_file("C:\\NET\\SYSTEM.INI", "C:\\NET\\INSTALL\\SYSTEM.INI"); },
         {}},
        {"delete_target_file", ini_world(drive), [] { delete_target_file("other.txt"); }, {}},
        {"update_net_cfg",
         net,
         [driver] { update_net_cfg("C:\\KVCLIENT\\NET.CFG", driver); },
         {[link] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_SUPPORT, link); },
          [driver] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_DRIVER, driver); }}},
        {"update_net_cfg without NET.CFG",
         net_missing,
         [driver] { update_net_cfg("C:\\KVCLIENT\\NET.CFG", driver); },
         {[link] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_SUPPORT, link); },
          [driver] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_DRIVER, driver); }}},
        {"add_program_icon new group",
         groups,
         [] {
             add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE",
                              0);
         },
         {[] { register_group_file("C:\\WINDOWS\\KV.GRP", "KV.GRP"); }}},
        {"add_program_icon existing group",
         groups_again,
         [] {
             add_program_icon("KV", "KV.GRP", "Tool", "C:\\NET\\TOOL.EXE", "C:\\NET\\TOOL.EXE", 1);
         },
         {}},
    };
}

void check_all(const char* drive) {
    for (const Editor& e : editors(drive)) {
        SCOPED_TRACE(e.name);
        long runs = expect_no_damage(e.world, e.edit, e.steps);
        // Every editor does several file operations: the loop really failed each of them.
        EXPECT_GT(runs, 3) << e.name;
        if (::testing::Test::HasFailure()) return;
    }
}

}  // namespace

TEST(FaultInjection, EveryEditorKeepsFilesWhole) {
    check_all("C");
}

TEST(FaultInjection, EveryEditorKeepsFilesWholeWhereRenamesAreRefused) {
    check_all("C:norename");
}

TEST(FaultInjection, InPlaceRewriteWhereRenamesAreRefused) {
    TempMachine m({"C:norename"});
    reset_editor_world();
    m.write("C:\\NET\\SYSTEM.INI", kIni);
    ini_set_value("system.ini", "windows", "load", "B.EXE");
    EXPECT_NE(m.read("C:\\NET\\SYSTEM.INI").find("load=A.EXE B.EXE\r\n"), std::string::npos);
    ini_set_value("new.ini", "s", "k", "v");
    EXPECT_EQ(m.read("C:\\NET\\NEW.INI"), "\r\n[s]\r\nk=v\r\n");
    EXPECT_EQ(snapshot(m).size(), 2u);
}
