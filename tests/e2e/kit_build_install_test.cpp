// A kit that kvkit kit build placed on three 360 KiB disks, installed whole by kvinstall: an
// installation of every module asks for disk 2 and then disk 3, once each, and puts every file
// in place with its bytes, packed or plain.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kit_source.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// From the main screen's first field to the module boxes, every module chosen.
const std::string k_all_modules =
    "Down arrow\nDown arrow\nDown arrow\nDown arrow\nDown arrow\n"
    "Space\nDown arrow\nSpace\nDown arrow\nSpace\nDown arrow\n";

// One answer to a disk prompt: the screen, the disk put in, OK.
std::string answer(int disk) {
    return "dump\nmedium A: " + std::to_string(disk) + "\nEnter\n";
}

// A copy that keeps the files' dates: the installer asks before it replaces a newer file.
void copy_tree(const std::string& from, const std::string& to) {
    if (fs::is_regular_file(from)) {
        fs::copy_file(from, to);
        fs::last_write_time(to, fs::last_write_time(from));
        return;
    }
    fs::copy(from, to, fs::copy_options::recursive);
    for (const auto& e : fs::recursive_directory_iterator(from))
        if (e.is_regular_file())
            fs::last_write_time(to + e.path().string().substr(from.size()), e.last_write_time());
}

}  // namespace

TEST(KitBuildInstall, AnInstallationOfEveryModuleAsksForEachDiskOnceInOrder) {
    KitSource kit;
    make_three_disk_kit(kit);
    ProgramRun built =
        kit.build({"--disk-size", "360", "--images"}, {"SOURCE_DATE_EPOCH=761227200"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    for (bool images : {false, true}) {
        SCOPED_TRACE(images ? "images" : "folders");
        TempMachine machine({"C"});
        std::string root = machine.root();
        copy_tree(std::string(KV_BIN_DIR) + "/../kit/dos", root + "/dos");
        std::string media;
        for (int n = 1; n <= 3; ++n) {
            std::string disk = "disk" + std::to_string(n) + (images ? ".img" : "");
            copy_tree(kit.out() + "/" + disk, root + "/" + disk);
            media += (n > 1 ? " | " : "") + disk;
        }
        std::string error =
            machine.load_raw("[drives]\nA = " + media +
                             ", removable\nC = dos/c, free=20000\n"
                             "[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n"
                             "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\n"
                             "clock = 1994-03-05 09:05:00\nautoload = off\n");
        ASSERT_EQ(error, "");
        std::string keys = k_all_modules + "Enter\n" + answer(2) + answer(3) + "Enter\nEnter\n";
        write_host_file(root + "/keys.txt", keys);
        ProgramRun run =
            run_program({std::string(KV_BIN_DIR) + "/kvinstall"},
                        {"KVDOS_MACHINE=" + machine.description_path(), "KVDOS_SCREEN=headless",
                         "KVDOS_KEYS=" + root + "/keys.txt", "KVDOS_DUMP=" + root + "/dump.txt",
                         "TZ=UTC", "KVLANGUAGE=", "windir="});
        std::string dump = read_host_file(root + "/dump.txt");
        // The script ran to its end: the installation finished with its hand-off.
        EXPECT_EQ(run.exit_code, 1) << run.err << dump;
        // The two screens the script dumped are the prompts for disk 2 and disk 3.
        std::vector<std::string> screens;
        for (size_t at = dump.find("--- screen "); at != std::string::npos;) {
            size_t next = dump.find("--- screen ", at + 1);
            screens.push_back(
                dump.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        ASSERT_EQ(screens.size(), 2u) << run.err << dump;
        EXPECT_NE(screens[0].find("Please insert the disk labelled Disk2"), std::string::npos)
            << screens[0];
        EXPECT_NE(screens[1].find("Please insert the disk labelled Disk3"), std::string::npos)
            << screens[1];
        EXPECT_EQ(dump.find("Please insert the disk labelled Disk1"), std::string::npos);
        // Every file arrived whole, the packed ones expanded.
        const std::map<std::string, std::string> targets = {
            {"BIN/SETUP.EXE", "NET/BIN/SETUP.EXE"},
            {"README.TXT", "NET/README.TXT"},
            {"KVCLIENT/KVNET.EXE", "KVCLIENT/KVNET.EXE"},
            {"KVCLIENT/KVLINK.COM", "KVCLIENT/KVLINK.COM"},
            {"WINDOWS/KVWIN.DLL", "WINDOWS/KVWIN.DLL"},
            {"BIN/DIAL.SCR", "NET/BIN/DIAL.SCR"},
            {"BIN/KVDIAL.EXE", "NET/BIN/KVDIAL.EXE"}};
        for (const auto& [path, bytes] : three_disk_files())
            EXPECT_EQ(read_host_file(root + "/dos/c/" + targets.at(path)), bytes) << path;
    }
}
