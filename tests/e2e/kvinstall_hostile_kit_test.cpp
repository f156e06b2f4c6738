// Hostile kits as whole programs: entries and rules that name what DOS takes for a device (CON,
// " NUL.TXT", "windows\ AUX", a disk marker "Disk\ LPT1.BAT"). None is copied or edited, the
// console is never read, no host file takes such a name, and the run says what it refused.

#include <gtest/gtest.h>

#include <filesystem>

#include "install_kit.h"
#include "platform/dos/dos_path.h"

namespace {

const char k_typed[] = "typed at the console\r\n";

// An unattended kit whose set Common holds one good rule, one good file and the hostile line.
void hostile_kit(InstallKit& kit, const std::string& line) {
    kit.on_disk(1, "PACKING.LST",
                "BEGIN_GROUP n[Common]\r\n BEGIN_SET n[Common]\r\n  A_RULE r[CreateDir] f[BIN]\r\n"
                "  AN_ENTRY f[1] p[GOOD.TXT] s[4] \r\n  " +
                    line + "\r\n END_SET\r\nEND_GROUP\r\n");
    kit.on_disk(1, "DEFAULT.RSP",
                "[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n\r\n"
                "[Header]\r\nComponentCount=1\r\nComp1=None\r\n\r\n[None]\r\nComponentCount=1\r\n"
                "Comp1=Nothing\r\n");
    kit.on_disk(1, "GOOD.TXT", "good");
    // Where a folder drive could hold the names as plain host files.
    for (const char* name : {"CON", " NUL.TXT", "windows/ AUX", "Disk/ LPT1.BAT", "X.TXT"})
        kit.on_disk(1, name, "kit");
    kit.machine().mkdir("C:\\TEMP");
    kit.machine().write("C:\\AUTOEXEC.BAT", "@ECHO OFF\r\n");
    kit.machine().write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
}

}  // namespace

TEST(KvinstallHostileKit, DeviceNamesAreNeitherCopiedNorEdited) {
    struct Case {
        const char* line;
        bool entry;         // an entry (its copy fails the run) or a rule (refused, reported)
        const char* named;  // what the refusal names
    } cases[] = {
        {"AN_ENTRY f[1] p[CON] s[5] ", true, "CON"},
        {"AN_ENTRY f[1] p[ NUL.TXT] s[5] ", true, " NUL.TXT"},
        {"AN_ENTRY f[1] p[windows\\ AUX] s[5] ", true, "windows\\ AUX"},
        {"AN_ENTRY f[1] p[kvclient CON] s[5] ", true, "kvclient CON"},
        {"AN_ENTRY f[\\ LPT1.BAT] p[X.TXT] s[5] ", true, "Disk\\ LPT1.BAT"},
        {"A_RULE r[ModFile] f[\\ LPT1.BAT] s[X] o[Append]", false, "\\ LPT1.BAT"},
        {"A_RULE r[ModFile] f[CON] s[X] o[Append]", false, "CON"},
        {"A_RULE r[ModIni] f[ CON] s[a] k[b] v[c]", false, " CON"},
        {"A_RULE r[ModNetCfg] f[kvclient\\NUL.CFG] s[a] k[b] v[c]", false, "kvclient\\NUL.CFG"},
        {"A_RULE r[AddIcon] t[KV] g[ PRN.GRP] n[X] c[BIN\\X.EXE]", false, " PRN.GRP"},
        {"A_RULE r[BackupFile] f[kvclient\\CON]", false, "kvclient\\CON"},
        {"A_RULE r[DeleteFile] f[AUX.TXT]", false, "AUX.TXT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        InstallKit kit;
        hostile_kit(kit, c.line);
        const std::string receipt = kit.machine().root() + "/receipt";
        ProgramRun run =
            kit.run("dump\nEnter\nEnter\nEnter\nEnter\n", {"--receipt", receipt}, {}, k_typed);
        // The console was never read, nor written to.
        EXPECT_EQ(run.out.find("typed"), std::string::npos) << run.out;
        // The good parts of the kit are in place; nothing took a device's name on the host.
        EXPECT_EQ(kit.machine().read("C:\\NET\\GOOD.TXT"), "good");
        EXPECT_TRUE(kit.machine().exists("C:\\NET\\BIN"));
        EXPECT_EQ(kit.machine().read("C:\\AUTOEXEC.BAT"), "@ECHO OFF\r\n");
        for (const auto& e :
             std::filesystem::recursive_directory_iterator(kit.machine().root() + "/C"))
            EXPECT_FALSE(dos_is_device_name(e.path().filename().c_str())) << e.path();
        const std::string record = read_host_file(receipt + "/RECEIPT.TXT");
        if (c.entry) {
            // A file of the kit that cannot be copied fails the installation.
            EXPECT_EQ(run.exit_code, 0) << kit.dump();
            EXPECT_NE(kit.dump().find("1 files could not be copied"), std::string::npos)
                << kit.dump();
            EXPECT_NE(record.find(std::string("failure: The kit names ") + c.named +
                                  " as a file, but DOS takes that name for a device."),
                      std::string::npos)
                << record;
        } else {
            // A rule is passed over as one without its tokens is, and told of at the end.
            EXPECT_EQ(run.exit_code, 1) << kit.dump();
            EXPECT_NE(
                kit.dump().find("1 rules of the installation were not run because their file"),
                std::string::npos)
                << kit.dump();
        }
    }
}
