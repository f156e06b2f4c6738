// kvinstall under a host file-size limit (ulimit -f, prlimit --fsize): a write past the limit
// fails as a full disk does, with the installer's own message and the old file kept, instead of
// the process ending by SIGXFSZ in the middle of a copy with its temporary file left behind.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include "install_kit.h"
#include "unattended_kit.h"  // k_response: the unattended answers into C:\NET

namespace {

const char k_list[] =
    "BEGIN_MODULES\r\n"
    "  A_MODULE n[Client] c[Client files]\r\n"
    "END_MODULES\r\n"
    "BEGIN_GROUP n[Common]\r\n"
    "  BEGIN_SET n[Common]\r\n"
    "    AN_ENTRY f[1] p[SMALL.TXT] s[1] \r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Client]\r\n"
    "  BEGIN_SET n[Files]\r\n"
    "    AN_ENTRY f[1] p[BIG.DAT] s[400] \r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n";

}  // namespace

TEST(KvinstallFileSizeLimit, AWritePastTheLimitIsAFullDisk) {
    InstallKit kit;
    kit.on_disk(1, "PACKING.LST", k_list);
    kit.on_disk(1, "DEFAULT.RSP", k_response);
    kit.on_disk(1, "SMALL.TXT", "small\r\n");
    const std::string big(400 * 1024, 'n'), old_big(1000, 'o');
    kit.on_disk(1, "BIG.DAT", big);
    kit.machine().write("C:\\NET\\BIG.DAT", old_big);
    kit.in_child = [] {
        // As a shell starts a program: the signal's own action, and the limit.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit limit = {256 * 1024, 256 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
    };
    ProgramRun run = kit.run("dump\nEnter\ndump\nEnter\ndump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(kit.dump().find("There is not enough free space on the target"), std::string::npos)
        << kit.dump();
    std::map<std::string, std::string> c = kit.drive_c();
    EXPECT_EQ(c["\\NET\\SMALL.TXT"], "small\r\n");
    EXPECT_TRUE(c["\\NET\\BIG.DAT"] == old_big) << c["\\NET\\BIG.DAT"].size() << " bytes";
    EXPECT_FALSE(c.count("\\TEMP\\QTKCFG.TMP"));
    for (const auto& [path, bytes] : c)
        EXPECT_EQ(path.find(".$$$"), std::string::npos) << path << " is left";
}
