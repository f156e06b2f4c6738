// A kit whose module has a file under Japanese names (code page 932): built by kvkit kit build
// from host files named in UTF-8, checked, and installed unattended by kvinstall onto a folder and
// onto a FAT image, where the host reads the names as UTF-8 again.

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fat_tools.h"
#include "kit_source.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// 表 is 95h 5Ch: its trail byte is the backslash's, and the folder's name ends in it. 漢字表示 is
// eight bytes, as much as a base name holds.
const std::string k_folder = "\x95\x5c";                        // 表
const std::string k_name = "\x8a\xbf\x8e\x9a\x95\x5c\x8e\xa6";  // 漢字表示

std::string packing_list(const std::string& path) {
    return "Test kit with Japanese names.\r\n"
           "BEGIN_MODULES\r\n"
           "    A_MODULE n[Client] c[Client]\r\n"
           "END_MODULES\r\n"
           "BEGIN_GROUP n[Client]\r\n"
           "  BEGIN_SET n[Files]\r\n"
           "    AN_ENTRY p[" +
           path +
           "]\r\n"
           "    AN_ENTRY p[README.TXT]\r\n"
           "  END_SET\r\n"
           "END_GROUP\r\n";
}

const char k_response[] =
    "[Install Switches]\r\nDestinationDir=D:\\NET\r\nNoInterface=True\r\n\r\n"
    "[Header]\r\nComponentCount=1\r\nComp1=Client\r\n\r\n[Client]\r\nComponentCount=1\r\nComp1="
    "Files\r\n";

// The kit's source: the English texts and the Japanese ones, whose code_page line gives the
// kit's page; the file packs smaller, so its packed form stores the name.
void make_kit(const KitSource& kit, const std::string& path) {
    fs::copy(std::string(KV_SOURCE_DIR) + "/kit/messages/japanese",
             kit.source() + "/messages/japanese");
    kit.write("PACKING.LST", packing_list(path));
    kit.write("DEFAULT.RSP", k_response);
    kit.file("表/漢字表示.TXT", KitSource::text(4000, 1));
    kit.file("README.TXT", "Read me.\r\n");
}

ProgramRun kvkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"TZ=UTC"});
}

}  // namespace

TEST(KitDoubleByteNames, BuildsChecksAndInstallsOntoAFolderAndAnImage) {
    KitSource kit;
    make_kit(kit, k_folder + "\\" + k_name + ".TXT");
    ProgramRun built = kit.build({"--images"});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_EQ(built.err.find("no entry names it"), std::string::npos) << built.err;
    // The disk holds the packed form under the UTF-8 of its DOS name.
    EXPECT_TRUE(fs::is_regular_file(kit.out() + "/disk1/表/漢字表示.TX_"));

    // The check reads the names in the kit's page; in 437 they are other names, on no disk.
    ProgramRun clean = kvkit({"kit", "check", "--code-page", "932", kit.out() + "/disk1"});
    EXPECT_EQ(clean.exit_code, 0) << clean.out << clean.err;
    ProgramRun other = kvkit({"kit", "check", kit.out() + "/disk1"});
    EXPECT_EQ(other.exit_code, 1) << other.out;
    EXPECT_NE(other.out.find("is on no disk"), std::string::npos) << other.out;

    for (bool image : {false, true}) {
        SCOPED_TRACE(image ? "onto an image" : "onto a folder");
        TempMachine machine({"C"});
        std::string root = machine.root();
        fs::copy(kit.out() + (image ? "/disk1.img" : "/disk1"),
                 root + (image ? "/disk1.img" : "/disk1"), fs::copy_options::recursive);
        fs::copy(std::string(KV_BIN_DIR) + "/../kit/dos", root + "/dos",
                 fs::copy_options::recursive);
        if (image)
            make_fat_image(root + "/d.img", 1440, 12);
        else
            fs::create_directories(root + "/d");
        std::string error = machine.load_raw(
            std::string("[drives]\nA = ") + (image ? "disk1.img" : "disk1") +
            ", removable\nC = dos/c\nD = " + (image ? "d.img" : "d") +
            "\n[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n"
            "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\ncode_page = 932\n"
            "clock = 1994-03-05 09:05:00\nautoload = off\n");
        ASSERT_EQ(error, "");
        write_host_file(root + "/keys.txt", "Enter\nEnter\n");
        ProgramRun run =
            run_program({std::string(KV_BIN_DIR) + "/kvinstall"},
                        {"KVDOS_MACHINE=" + machine.description_path(), "KVDOS_SCREEN=headless",
                         "KVDOS_KEYS=" + root + "/keys.txt", "TZ=UTC", "KVLANGUAGE=", "windir="});
        EXPECT_EQ(run.exit_code, 1) << run.err;  // the configuration program runs next
        if (!image) {
            EXPECT_EQ(read_host_file(root + "/d/NET/表/漢字表示.TXT"), KitSource::text(4000, 1));
            continue;
        }
        ProgramRun ls = kvkit({"disk", "ls", "--code-page", "932", root + "/d.img", "NET/表"});
        EXPECT_EQ(ls.exit_code, 0) << ls.err;
        EXPECT_NE(ls.out.find(" 漢字表示.TXT\n"), std::string::npos) << ls.out;
        fs::create_directories(root + "/got");
        ProgramRun got = kvkit({"disk", "get", "--code-page", "932", root + "/d.img",
                                "NET/表/漢字表示.TXT", root + "/got"});
        EXPECT_EQ(got.exit_code, 0) << got.err;
        EXPECT_EQ(read_host_file(root + "/got/漢字表示.TXT"), KitSource::text(4000, 1));
    }
}

// 8.3 counts bytes: a base of four double-byte characters and one more letter is nine.
TEST(KitDoubleByteNames, ANameLongerThanEightBytesIsRefused) {
    KitSource kit;
    make_kit(kit, k_folder + "\\" + k_name + "A.TXT");
    ProgramRun built = kit.build();
    EXPECT_EQ(built.exit_code, 1);
    EXPECT_NE(built.err.find("p[表\\漢字表示A.TXT] is not a path of DOS 8.3 names"),
              std::string::npos)
        << built.err;
}
