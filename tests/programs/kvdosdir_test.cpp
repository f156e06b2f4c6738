// kvdosdir as a whole program: a listing, and every failure ends with exit code 1 and its
// reason on standard error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "temp_machine.h"

namespace {

// Runs kvdosdir on a temporary machine with a single drive C: and compares what it prints. Both
// tests go through tables of cases: one looks for names and counts in good listings, the other
// compares the complete error text. The machine reaches the program only through its description
// file, which the last check overwrites to have it refused.
ProgramRun kvdosdir(const TempMachine& m, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvdosdir"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"KVDOS_MACHINE=" + m.description_path()});
}

}  // namespace

TEST(Kvdosdir, ListsAFolderAFileAPatternAndAnEmptyFolder) {
    TempMachine m({"C"});
    m.write("C:\\KV\\NET.CFG", "x");
    m.write("C:\\KV\\README.TXT", "yy");
    m.mkdir("C:\\EMPTY");
    struct Case {
        const char* path;
        std::vector<std::string> shown;
        const char* count;
    };
    // The count takes in "." and "..", so two files in C:\KV give 4 and the empty folder gives 2.
    // The root has no such entries: its 2 are KV and EMPTY. The second case also covers small
    // letters and forward slashes.
    const Case cases[] = {
        {"C:\\KV", {".", "..", "NET.CFG", "README.TXT"}, "4 file(s)"},
        {"c:/kv/readme.txt", {"README.TXT"}, "1 file(s)"},
        {"C:\\KV\\*.CFG", {"NET.CFG"}, "1 file(s)"},
        {"C:\\EMPTY", {".", ".."}, "2 file(s)"},
        {"C:\\", {"KV", "EMPTY"}, "2 file(s)"},
    };
    for (const Case& c : cases) {
        ProgramRun r = kvdosdir(m, {c.path});
        EXPECT_EQ(r.exit_code, 0) << c.path << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.path;
        EXPECT_NE(r.out.find("  C: fixed"), std::string::npos) << r.out;
        // The line feed and the blank bound the name, so "." is not found in the line for "..".
        for (const std::string& name : c.shown)
            EXPECT_NE(r.out.find("\n" + name + " "), std::string::npos) << c.path << "\n" << r.out;
        EXPECT_NE(r.out.find(c.count), std::string::npos) << c.path << "\n" << r.out;
    }
}

TEST(Kvdosdir, EveryFailureEndsWithOne) {
    TempMachine m({"C"});
    m.write("C:\\KV\\NET.CFG", "x");
    struct Case {
        std::vector<std::string> args;
        const char* said;
    };
    const Case cases[] = {
        {{"Q:\\"}, "kvdosdir: Q:\\: no such drive\n"},
        {{"C:\\NOPE"}, "kvdosdir: C:\\NOPE: no such file or folder\n"},
        {{"C:\\NOPE\\X.TXT"}, "kvdosdir: C:\\NOPE\\X.TXT: no such file or folder\n"},
        {{"C:\\KV\\*.EXE"}, "kvdosdir: C:\\KV\\*.EXE: no file matches\n"},
        {{"C:\\KV", "C:\\"},
         "kvdosdir: one DOS path at most\nUsage: kvdosdir [HOST-OPTION...] [DOS-PATH]\n"},
    };
    for (const Case& c : cases) {
        ProgramRun r = kvdosdir(m, c.args);
        EXPECT_EQ(r.exit_code, 1) << c.said;
        // Compared whole, so any further line on standard error fails the case too.
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(r.out, "") << c.said;
    }
    // A refused machine description is a failure too.
    write_host_file(m.description_path(), "[drives]\nC = C, kind=floppy\n");
    // No path is given, so the refusal cannot come from an argument.
    ProgramRun bad = kvdosdir(m, {});
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err.rfind("kvdosdir: ", 0), 0u) << bad.err;
}
