// kvkit machine from-conf: an emulator's [autoexec] mounts as a machine description that loads,
// and a word on standard error for each thing it cannot carry.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// Runs the built kvkit program on emulator configurations written to a temporary folder, then
// checks its exit code, its standard error and the description it leaves. The first test searches
// that description for the expected lines, then loads it into the test process and questions it
// through DOS calls. The second covers configurations with nothing to mount, a mount of an absent
// folder, and a command line without -o.
ProgramRun from_conf(const std::string& conf, const std::string& out) {
    return run_program(
        {std::string(KV_BIN_DIR) + "/kvkit", "machine", "from-conf", conf, "-o", out}, {});
}

TEST(KvkitMachineConf, MountsBecomeDrivesAndTheRestIsSaid) {
    TempMachine m{{"D"}};
    std::string root = m.root();
    fs::create_directories(root + "/emu/dos c/KVCLIENT");
    fs::create_directories(root + "/emu/floppy");
    fs::create_directories(root + "/emu/cd");
    make_fat_image(root + "/emu/disk1.img", 1440, 12);
    make_fat_image(root + "/emu/disk2.img", 1440, 12);
    write_host_file(root + "/emu/emu.conf",
                    "[sdl]\nfullscreen=false\n[autoexec]\n# started\n@echo off\n"
                    "mount c \"dos c\" -freesize 200\n"
                    "mount a floppy -t floppy -freesize 700\n"
                    "mount d cd -t cdrom -label KVCD\n"
                    "imgmount b disk1.img disk2.img -t floppy\n"
                    "imgmount e game.iso -t iso\n"
                    "set TEMP=C:\\TEMP\npath=C:\\DOS\nkeyb gr\nc:\ncd \\kvclient\n");
    std::string out = root + "/machine.ini";
    ProgramRun r = from_conf(root + "/emu/emu.conf", out);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::string text = read_host_file(out);
    EXPECT_NE(text.find("A = " + root + "/emu/floppy, removable, free=700\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("B = " + root + "/emu/disk1.img | " + root + "/emu/disk2.img, removable\n"),
              std::string::npos)
        << text;
    // The free space of a hard disk mount is scaled by 1024, so 200 becomes 204800, while the
    // floppy's 700 above stays 700.
    EXPECT_NE(text.find("C = " + root + "/emu/dos c, free=204800\n"), std::string::npos) << text;
    EXPECT_NE(text.find("D = " + root + "/emu/cd [protected], network\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("TEMP = C:\\TEMP\nPATH = C:\\DOS\n"), std::string::npos) << text;
    // The current directory comes from the last two commands together: c: picks the drive and cd
    // \kvclient the folder, written in upper case.
    EXPECT_NE(text.find("current = C:\\KVCLIENT\n"), std::string::npos) << text;
    for (const char* said :
         {"line 8: -label KVCD is not carried", "line 10: drive E: CD images are not carried",
          "line 13: \"keyb gr\" is not carried"})
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("does not load"), std::string::npos) << r.err;
    // The description is one the programs take.
    std::string error;
    // From here the DOS calls answer for the converted description, no longer for the machine set
    // up at the start.
    ASSERT_EQ(machine_load_file(out, "INSTALL.EXE", &error), 0) << error;
    EXPECT_EQ(machine_medium_count(1), 2);
    int answer = -1;
    EXPECT_EQ(dos_ioctl_removable(1, &answer), 0);
    EXPECT_EQ(answer, 0);
    // Drive numbers differ between calls: here 3 is D, counted from A as 0, but for the current
    // directory below 3 is C, counted from A as 1.
    EXPECT_NE(dos_drive_flags(3) & DOS_CDS_NETWORK, 0u);
    char cwd[80];
    ASSERT_EQ(dos_get_current_dir(3, cwd, sizeof cwd), 0);
    EXPECT_STREQ(cwd, "KVCLIENT");
    machine_load_default("INSTALL.EXE");
}

TEST(KvkitMachineConf, RefusesWhatHasNothingToCarry) {
    TempMachine m{{"D"}};
    write_host_file(m.root() + "/none.conf", "[sdl]\nfullscreen=false\n");
    write_host_file(m.root() + "/empty.conf", "[autoexec]\necho hello\n");
    write_host_file(m.root() + "/missing.conf", "[autoexec]\nmount c nowhere\n");
    ProgramRun r = from_conf(m.root() + "/none.conf", m.root() + "/out.ini");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("has no [autoexec] section"), std::string::npos) << r.err;
    r = from_conf(m.root() + "/empty.conf", m.root() + "/out.ini");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.err.find("mounts no drive"), std::string::npos) << r.err;
    // This has to come before the next run, which is given the same output path and is expected to
    // succeed.
    EXPECT_FALSE(fs::exists(m.root() + "/out.ini"));
    r = from_conf(m.root() + "/missing.conf", m.root() + "/out.ini");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.err.find("does not exist"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("does not load yet"), std::string::npos) << r.err;
    EXPECT_EQ(
        run_program({std::string(KV_BIN_DIR) + "/kvkit", "machine", "from-conf", "x.conf"}, {})
            .exit_code,
        2);
}

}  // namespace
