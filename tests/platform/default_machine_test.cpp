// The machine without a description: the host's current folder as C: (so that relative names
// stay short at any depth), the host's root as Z: for absolute host paths.

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

#include "../packed/packed_builder.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace {

std::string truename(const char* path) {
    char out[DOS_MAX_PATH];
    return dos_truename(path, out, sizeof out) == 0 ? out : "<" + std::string(path) + " refused>";
}

std::string dos_form(const std::string& host) {
    std::string s = "Z:";
    for (char c : host)
        s += c == '/' ? '\\' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A host folder far deeper than a DOS path can reach, made the current folder while it lives.
struct DeepFolder {
    TempMachine m{{"C"}};
    std::string previous;
    std::string deep;
    DeepFolder() {
        char buf[PATH_MAX];
        previous = getcwd(buf, sizeof buf) ? buf : "/";
        deep = m.root() + "/C";
        while (deep.size() < 150) deep += "/a-rather-long-folder-name";
        write_host_file(deep + "/sub/KVCLIENT.TX_", "");
        EXPECT_EQ(chdir(deep.c_str()), 0);
    }
    ~DeepFolder() { EXPECT_EQ(chdir(previous.c_str()), 0); }
};

TEST(DefaultMachine, RelativeNamesFromAFolderOfAnyDepth) {
    DeepFolder f;
    machine_load_default("KVUNPACK.EXE");
    EXPECT_FALSE(machine_is_described());
    EXPECT_EQ(dos_get_current_drive(), 2);
    EXPECT_STREQ(dos_program_path(), "C:\\KVUNPACK.EXE");
    EXPECT_EQ(truename("sub\\KVCLIENT.TX_"), "C:\\SUB\\KVCLIENT.TX_");
    int h = -1;
    ASSERT_EQ(dos_open("sub\\kvclient.tx_", DOS_READ, &h), 0);
    (void)dos_close(h);
    // Absolute host paths go through Z:, and so does a ".." that leaves the current folder.
    EXPECT_EQ(truename("/tmp"), "Z:\\TMP");
    std::string parent = f.deep.substr(0, f.deep.rfind('/'));
    EXPECT_EQ(truename("..\\x"), dos_form(parent) + "\\X");
    ASSERT_EQ(dos_set_current_dir("SUB"), 0);
    EXPECT_EQ(truename("..\\..\\x"), dos_form(parent) + "\\X");
    EXPECT_EQ(truename("..\\x"), "C:\\X");
    // DOS paths keep their DOS meaning: a root is C:'s root, and ".." after a drive stays there.
    EXPECT_EQ(truename("\\x"), "C:\\X");
    EXPECT_EQ(truename("C:..\\..\\x"), "C:\\X");
    EXPECT_EQ(truename("Z:\\ETC"), "Z:\\ETC");
    // A path too long for a DOS program is explained.
    std::string long_path = f.deep + "/sub/KVCLIENT.TX_";
    std::string hint = machine_long_path_hint(long_path.c_str(), 79);
    EXPECT_NE(hint.find("more than the 79 a DOS program takes"), std::string::npos) << hint;
    EXPECT_NE(hint.find("machine description (KVDOS_MACHINE) can map a drive nearer"),
              std::string::npos);
    EXPECT_EQ(machine_long_path_hint("sub\\KVCLIENT.TX_", 79), "");
}

TEST(DefaultMachine, KvunpackFromADeepFolder) {
    DeepFolder f;
    packed_test::Header header;
    header.name = "KVCLIENT.TXT";
    header.size = 5;
    packed_test::PackedBuilder b(header);
    b.trees();
    for (char c : std::string("hello")) b.literal(static_cast<uint8_t>(c));
    write_host_file(f.deep + "/sub/KVCLIENT.TX_", b.bytes());
    std::string kvunpack = std::string(KV_BIN_DIR) + "/kvunpack";
    ProgramRun run = run_program({kvunpack, "sub\\KVCLIENT.TX_", "sub"}, {"KVDOS_MACHINE="});
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(read_host_file(f.deep + "/sub/KVCLIENT.TXT"), "hello");
    EXPECT_NE(run.out.find("Unpacking C:\\SUB\\KVCLIENT.TX_ -> C:\\SUB\\KVCLIENT.TXT"),
              std::string::npos)
        << run.out;
    // The same file by its absolute host path is too long for DOS: said on standard error.
    std::string absolute = f.deep + "/sub/KVCLIENT.TX_";
    run = run_program({kvunpack, absolute, "sub"}, {"KVDOS_MACHINE="});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.out.find("Error finding source " + absolute), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("kvunpack: " + absolute + " is "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("more than the 79"), std::string::npos) << run.err;
}

}  // namespace
