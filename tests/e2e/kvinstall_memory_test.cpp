// kvinstall short of memory: the unattended kit installed under address-space limits from below
// what the program needs to start up to more than it needs. Whatever runs short, the run ends
// with its exit code (never an uncaught exception), says that memory ran short, leaves each of
// the user's files with its old or its new content and no temporary file; below the least the
// program needs to start it ends before any output with nothing changed.

#include <gtest/gtest.h>

#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "unattended_kit.h"

namespace {

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#endif
#endif
    return false;
}

std::string keys() {
    std::string k;
    for (int i = 0; i < 60; ++i) k += "dump\nEnter\n";
    return k;
}

const char k_banner[] = "INSTALL 5.1.14\nKV client installation (C) KV Networks\n";

bool mentions_memory(const std::string& text) {
    return text.find("emory") != std::string::npos;
}

}  // namespace

TEST(KvinstallMemory, ShortOfMemoryARunEndsWithAMessageAndLosesNothing) {
    // The sanitizers reserve far more address space than any limit here leaves.
    if (sanitized()) GTEST_SKIP() << "address-space limits do not go with the sanitizers";
    if (access("/usr/bin/prlimit", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/prlimit";

    std::map<std::string, std::string> before, after;
    {
        InstallKit kit;
        make_kit(kit);
        before = kit.drive_c();
        ASSERT_EQ(kit.run(keys()).exit_code, 1) << kit.dump();
        after = kit.drive_c();
    }
    int installed = 0, told = 0;
    for (long limit = 3000000; limit <= 8000000; limit += 100000) {
        SCOPED_TRACE(limit);
        InstallKit kit;
        make_kit(kit);
        kit.address_space = limit;
        kit.time_limit = 60;
        ProgramRun run = kit.run(keys());
        std::map<std::string, std::string> c = kit.drive_c();
        if (run.exit_code != 0 && run.exit_code != 1) {
            // Too little to start the program at all.
            EXPECT_EQ(console(run), "") << run.exit_code << run.err;
            EXPECT_EQ(c, before);
            continue;
        }
        for (const auto& [path, bytes] : c) {
            EXPECT_EQ(path.find(".$$$"), std::string::npos) << path;
            if (before.count(path) && bytes != before.at(path)) {
                EXPECT_EQ(bytes, after.count(path) ? after.at(path) : "") << path;
            }
        }
        if (run.exit_code == 1) {
            ++installed;
            EXPECT_EQ(c, after);
        } else if (console(run) != k_banner) {
            // Ended at start-up: the console says why.
            ++told;
            EXPECT_TRUE(mentions_memory(console(run)) ||
                        console(run).find("could not be found") != std::string::npos)
                << console(run);
        } else {
            ++told;
            EXPECT_TRUE(mentions_memory(kit.dump())) << kit.dump();
        }
    }
    // The limits reach from a run that memory stops to one that installs.
    EXPECT_GT(installed, 0);
    EXPECT_GT(told, 0);
}
