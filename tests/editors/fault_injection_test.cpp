// Every editor with the Nth file operation failing, for every N until the edit completes:
// each file keeps its old content or gets its new one, and nothing else is left behind. The same
// on a drive whose folder refuses renames, where the editors rewrite in place from a copy. Each
// editor and drive is a test of its own, so that the runs go side by side.

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "editor_fixture.h"
#include "editors/net_cfg.h"
#include "editors/program_groups.h"
#include "editors/startup_files.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"

namespace {

// Gives the edits below an entry to change in three sections: load in [windows], key in [386Enh]
// and shell in [boot]. The line of 300 z is far longer than the rest, so a rewrite that splits or
// cuts long lines shows up as changed content.
const std::string kIni = "[windows]\r\nload=A.EXE\r\n\r\n[386Enh]\r\ndevice=a.386\r\nkey=1\r\n" +
                         std::string(300, 'z') + "\r\n\r\n[boot]\r\nshell=progman.exe\r\n";

// A target directory of 246 characters: its files' paths and the temporary names beside them
// only just fit a DOS path.
std::string long_dir() {
    // The length adds up as 3 for the root, 18 times 13 for the middle directories and 9 for the
    // last one: 246. The result ends in a backslash, so callers append a bare file name.
    std::string d = "C:\\";
    for (int i = 0; i < 18; ++i) d += "ABCDEFGH.IJK\\";
    return d + "ABCDEFGH\\";
}

// OTHER.TXT is the bystander: an edit of SYSTEM.INI must leave it as it is, and DeleteTargetFile
// uses it as its victim. The drive is "C" or "C:norename", so the C: paths hold for both.
World ini_world(const char* drive) {
    World w;
    w.drives = {drive};
    w.files = {{"C:\\NET\\SYSTEM.INI", kIni}, {"C:\\NET\\OTHER.TXT", "untouched\r\n"}};
    return w;
}

World long_world(const char* drive) {
    World w;
    w.drives = {drive};
    const std::string dir = long_dir();
    w.files = {{dir + "SYSTEM.INI", kIni}, {dir + "START.BAT", "@ECHO OFF\r\nSET A=1\r\n"}};
    // Captured by value because the lambda runs after this function has returned. It has to run
    // after the reset, which would otherwise put the default target directory back.
    w.configure = [dir] { settings_set_text(install_settings().target_dir, dir.c_str()); };
    return w;
}

// One row of the table: the name picks the row and names the test, the world is built anew for
// every run, and steps stays empty when the edit has no parts that can succeed on their own.
struct Editor {
    const char* name;
    World world;
    std::function<void()> edit;
    std::vector<std::function<void()>> steps;
};

// Builds the whole table on each call. The drive changes only the worlds, so the names and their
// order are the same for both kinds of drive.
std::vector<Editor> editors(const char* drive) {
    World net;
    net.drives = {drive};
    // Values above the minimums: a rewrite from a failed read would lower them.
    net.files = {{"C:\\KVCLIENT\\NET.CFG",
                  "; client\r\nLink Support\r\n   MemPool 9000\r\n   Buffers 20 2000\r\n\r\n"
                  "Link Driver SLDRV\r\n   Port #1 2F8\r\n\x1a"},
                 {"C:\\KVCLIENT\\NET.BAK", "old backup\r\n"}};
    // Differs from the port 2F8 in the file, so the driver section really changes.
    NetcfgRecord driver;
    driver.value[DRIVER_INTERRUPT] = 4;
    driver.value[DRIVER_PORT] = 0x3F8;
    // The same numbers the file already has: what update_net_cfg should write for Link Support
    // when its read succeeds. The first step needs them to reproduce that half of the edit.
    NetcfgRecord link;
    link.value[LINK_MEM_POOL] = 9000;
    link.value[LINK_BUFFER_COUNT] = 20;
    link.value[LINK_BUFFER_SIZE] = 2000;
    // With no NET.CFG to read, nothing is above the minimums and these are the values written.
    NetcfgRecord minimums;
    minimums.value[LINK_MEM_POOL] = NETCFG_MIN_MEM_POOL;
    minimums.value[LINK_BUFFER_COUNT] = NETCFG_MIN_BUFFER_COUNT;
    minimums.value[LINK_BUFFER_SIZE] = NETCFG_MIN_BUFFER_SIZE;

    // README is there only so that the KVCLIENT folder exists; NET.CFG has to be created in it.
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
        // The first icon belongs to the world, not to the edit, so the edit meets a group file and
        // a PROGMAN.INI entry that already exist.
        add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE", 0);
    };

    World autoexec;
    autoexec.drives = {drive};
    autoexec.extra = "[environment]\nPATH = C:\\DOS\n[machine]\nboot = C\n";
    autoexec.files = {{"C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n"}};
    // Keeps the PATH and boot drive of autoexec and replaces its files.
    World batch = autoexec;
    batch.files = {{"C:\\NET\\START.BAT", "@ECHO OFF\r\nSET A=1\r\n\r\nKV\r\n"}};
    World backup = ini_world(drive);
    // The copy must replace an existing file, so a failure can be seen to leave either the older
    // copy or the new one, not a mixture.
    backup.files["C:\\NET\\INSTALL\\SYSTEM.INI"] = "older copy\r\n";

    // The INI file found on PATH, in the second of its directories: a search that fails on the
    // way must not edit a new file in the target directory instead.
    World on_path;
    // C:\DOS holds no SYSTEM.INI, so the search has to go on to C:\WIN.
    on_path.drives = {drive};
    on_path.extra = "[environment]\nPATH = C:\\DOS;C:\\WIN\n";
    on_path.files = {{"C:\\DOS\\README", "x"},
                     {"C:\\WIN\\SYSTEM.INI", kIni},
                     {"C:\\NET\\OTHER.TXT", "untouched\r\n"}};

    const std::string dir = long_dir();
    return {
        {"IniSetValue",
         ini_world(drive),
         [] { ini_set_value("system.ini", "windows", "load", "B.EXE"); },
         {}},
        {"IniSetValueNewSection",
         ini_world(drive),
         [] { ini_set_value("system.ini", "new", "k", "v"); },
         {}},
        {"IniSetValueNewFile",
         ini_world(drive),
         [] { ini_set_value("fresh.ini", "s", "k", "v"); },
         {}},
        {"IniSetValueFoundOnPath",
         on_path,
         [] { ini_set_value("system.ini", "boot", "shell", "kv.exe"); },
         {}},
        {"IniAddValue",
         ini_world(drive),
         [] { ini_add_value("system.ini", "386Enh", "key", "2"); },
         {}},
        {"SetKeywordLine",
         batch,
         [] { set_keyword_line("start.bat", "@ECHO OFF", "SET", "A=2"); },
         {}},
        {"AddLineAppend",
         autoexec,
         [] { add_line("\\autoexec.bat", "Append", "C:\\NET\\KV.EXE"); },
         {}},
        {"AddLinePrepend",
         autoexec,
         [] { add_line("\\autoexec.bat", "Prepend", "%target%KV.EXE"); },
         {}},
        {"AddWindowsToPath", autoexec, [] { add_windows_to_path(); }, {}},
        {"CopyTextFile",
         backup,
         [] { copy_text_file("C:\\NET\\SYSTEM.INI", "C:\\NET\\INSTALL\\SYSTEM.INI"); },
         {}},
        {"DeleteTargetFile", ini_world(drive), [] { delete_target_file("other.txt"); }, {}},
        {"LongTargetIniSetValue",
         long_world(drive),
         [] { ini_set_value("system.ini", "windows", "load", "B.EXE"); },
         {}},
        {"LongTargetAddLine",
         long_world(drive),
         [] { add_line("start.bat", "Prepend", "%target%KV.EXE"); },
         {}},
        {"LongTargetCopyTextFile",
         long_world(drive),
         [dir] { copy_text_file((dir + "SYSTEM.INI").c_str(), (dir + "SYS.INI").c_str()); },
         {}},
        {"UpdateNetCfg",
         net,
         [driver] { update_net_cfg("C:\\KVCLIENT\\NET.CFG", driver); },
         {[link] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_SUPPORT, link); },
          [driver] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_DRIVER, driver); }}},
        {"UpdateNetCfgWithoutNetCfg",
         net_missing,
         [driver] { update_net_cfg("C:\\KVCLIENT\\NET.CFG", driver); },
         {[minimums] {
              // The Link Support half alone. If the driver write fails after it, NET.CFG holds
              // this text, which is neither the missing file nor the finished one.
              netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_SUPPORT, minimums);
          },
          [driver] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_DRIVER, driver); }}},
        {"AddProgramIconNewGroup",
         groups,
         [] {
             add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE",
                              0);
         },
         {[] { register_group_file("C:\\WINDOWS\\KV.GRP", "KV.GRP"); }}},
        {"AddProgramIconExistingGroup",
         groups_again,
         [] {
             // TOOL.EXE is not in the group yet, so the group file is rewritten; a second
             // SETUP.EXE would be taken as present.
             add_program_icon("KV", "KV.GRP", "Tool", "C:\\NET\\TOOL.EXE", "C:\\NET\\TOOL.EXE", 1);
         },
         {}},
    };
}

// Any drive would do here, since only the names are used.
std::vector<std::string> editor_names() {
    std::vector<std::string> names;
    for (const Editor& e : editors("C")) names.push_back(e.name);
    return names;
}

class FaultInjection : public ::testing::TestWithParam<std::tuple<std::string, std::string>> {};

// The table is rebuilt and searched by name because the parameters carry only strings. The return
// after the match means the failure at the end is reached only by a name that is in no row.
TEST_P(FaultInjection, KeepsFilesWhole) {
    const auto& [name, drive] = GetParam();
    for (const Editor& e : editors(drive.c_str())) {
        if (name != e.name) continue;
        long runs = expect_no_damage(e.world, e.edit, e.steps);
        // Every editor does several file operations: the loop really failed each of them.
        EXPECT_GT(runs, 3);
        return;
    }
    FAIL() << "no editor " << name;
}

INSTANTIATE_TEST_SUITE_P(Editors, FaultInjection,
                         ::testing::Combine(::testing::ValuesIn(editor_names()),
                                            ::testing::Values(std::string("C"),
                                                              std::string("C:norename"))),
                         [](const ::testing::TestParamInfo<FaultInjection::ParamType>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // colon of "C:norename" cannot go in. IniSetValue gives IniSetValue
                             // and IniSetValueWhereRenamesAreRefused.
                             const std::string& drive = std::get<1>(info.param);
                             return std::get<0>(info.param) +
                                    (drive == "C" ? "" : "WhereRenamesAreRefused");
                         });

}  // namespace

// The same in-place path without a fault, with the resulting bytes spelled out; the runs above
// only compare against what the edit itself produced.
TEST(FaultInjectionInPlace, RewriteWhereRenamesAreRefused) {
    TempMachine m({"C:norename"});
    reset_editor_world();
    m.write("C:\\NET\\SYSTEM.INI", kIni);
    ini_set_value("system.ini", "windows", "load", "B.EXE");
    // The value is added after the one already on the load line, not put in its place.
    EXPECT_NE(m.read("C:\\NET\\SYSTEM.INI").find("load=A.EXE B.EXE\r\n"), std::string::npos);
    ini_set_value("new.ini", "s", "k", "v");
    EXPECT_EQ(m.read("C:\\NET\\NEW.INI"), "\r\n[s]\r\nk=v\r\n");
    // SYSTEM.INI and NEW.INI only: the copy made for the rewrite in place must be gone.
    EXPECT_EQ(snapshot(m).size(), 2u);
}
