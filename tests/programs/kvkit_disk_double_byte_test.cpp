// kvkit disk put, ls and get with host names in UTF-8 and names on the image in code page 932:
// 8.3 counts the names' bytes, and 表 (95h 5Ch) ends in the backslash's byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

ProgramRun kvkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit", "disk", args[0],
                                  "--code-page", "932"};
    argv.insert(argv.end(), args.begin() + 1, args.end());
    return run_program(argv, {"TZ=UTC"});
}

}  // namespace

TEST(KvkitDiskDoubleByte, AFolderWithUtf8NamesGoesOnAndComesBack) {
    TempMachine m({"D"});
    std::string image = m.root() + "/d.img";
    make_fat_image(image, 1440, 12);
    write_host_file(m.root() + "/漢字/表/一覧表.TXT", "list\r\n");
    ProgramRun put = kvkit({"put", image, m.root() + "/漢字", "/"});
    ASSERT_EQ(put.exit_code, 0) << put.err;
    // The image's entries hold the names' code page 932 bytes, blank-padded 8.3.
    std::string bytes = read_host_file(image);
    for (const std::string& entry :
         {std::string("\x8a\xbf\x8e\x9a       \x10"), std::string("\x95\x5c         \x10"),
          std::string("\x88\xea\x97\x97\x95\x5c  TXT\x20")})
        EXPECT_NE(bytes.find(entry), std::string::npos) << entry;

    ProgramRun root = kvkit({"ls", image});
    EXPECT_NE(root.out.find("<DIR> 漢字\n"), std::string::npos) << root.out;
    ProgramRun inner = kvkit({"ls", image, "漢字/表"});
    EXPECT_NE(inner.out.find(" 一覧表.TXT\n"), std::string::npos) << inner.out << inner.err;
    fs::create_directories(m.root() + "/got");
    ProgramRun got = kvkit({"get", image, "漢字/表/一覧表.TXT", m.root() + "/got"});
    EXPECT_EQ(got.exit_code, 0) << got.err;
    EXPECT_EQ(read_host_file(m.root() + "/got/一覧表.TXT"), "list\r\n");

    // Five double-byte characters are ten bytes: no 8.3 name.
    write_host_file(m.root() + "/long/漢字表示漢.TXT", "x");
    ProgramRun refused = kvkit({"put", image, m.root() + "/long", "/"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("漢字表示漢.TXT is not a DOS 8.3 name"), std::string::npos)
        << refused.err;
}
