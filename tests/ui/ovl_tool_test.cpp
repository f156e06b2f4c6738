// kvkit ovl: build and dump of run-time overlay files.

#include <gtest/gtest.h>

#include <string>

#include "temp_machine.h"

namespace {

// Both paths start from directories that the build passes in as macros. The tests run the built
// program itself rather than calling its functions.
const std::string k_kvkit = std::string(KV_BIN_DIR) + "/kvkit";
const std::string k_kit_source = std::string(KV_SOURCE_DIR) + "/kit/overlay/RUN.ovl.txt";

ProgramRun kvkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {k_kvkit};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {});
}

// A short source that uses the less common forms: escapes in the header, a trailing comment, a key
// with a flag, and a key given as a whole entry. The entry's eight bytes fill one key record, and
// its length byte 07 is one the raw form could not express, since that takes at most 6 bytes. The
// two lines rows add up, 28 + 30 = 58 bytes.
const char k_small[] =
    "header \"Small \\\"one\\\"\\r\\n\\x01\"\n"
    "version 4.3\n"
    "colour 1F 1E 71 9F 9E F1   # a comment\n"
    "mono 07 0F 70 87 8F F0\n"
    "key 0 1B \"Esc\"\n"
    "key 1 flag 01 00 71 \"Alt F10\"\n"
    "key 7 entry 02 07 01 02 03 04 05 06\n"
    "key 43 18\n"
    "lines C4 CD B3 BA DA BF C0 D9 C9 BB C8 BC C1 C2 B4 C3 D0 D2 B5 C6 CF D1 B6 C7 CA CB B9 CC\n"
    "lines D6 B7 D3 BD D5 B8 D4 BE C5 D7 D8 CE 1E 1F 11 10 B0 DB 18 19 1A 1B 2F 2D 5C 7C 20 20 95 "
    "95\n"
    "entries 10 00\n"
    "code 90 C3\n";

class OvlTool : public ::testing::Test {
  protected:
    TempMachine m;
    // Gives a path on the host, because kvkit runs as an ordinary host program and knows nothing
    // of the machine's drives.
    std::string path(const std::string& name) { return m.root() + "/" + name; }
};

// Comparing two built files, not two texts, lets the dump differ from the source in comments and
// spacing while it may lose no byte.
TEST_F(OvlTool, BuildOfADumpGivesTheSameBytes) {
    for (const std::string& source : {k_kit_source, std::string()}) {
        // The empty string stands for k_small, which must first be written to a file that kvkit
        // can read.
        std::string src = source;
        if (src.empty()) {
            src = path("small.txt");
            write_host_file(src, k_small);
        }
        ProgramRun built = kvkit({"ovl", "build", src, "-o", path("a.ovl")});
        ASSERT_EQ(built.exit_code, 0) << built.err;
        ProgramRun dumped = kvkit({"ovl", "dump", path("a.ovl")});
        ASSERT_EQ(dumped.exit_code, 0) << dumped.err;
        // A note would mean that dump found a layout other than the one build writes.
        EXPECT_EQ(dumped.out.find("# note"), std::string::npos) << dumped.out;
        write_host_file(path("again.txt"), dumped.out);
        ASSERT_EQ(kvkit({"ovl", "build", path("again.txt"), "-o", path("b.ovl")}).exit_code, 0);
        EXPECT_EQ(read_host_file(path("a.ovl")), read_host_file(path("b.ovl"))) << src;
    }
}

TEST_F(OvlTool, DumpShowsTheTablesReadably) {
    write_host_file(path("small.txt"), k_small);
    ASSERT_EQ(kvkit({"ovl", "build", path("small.txt"), "-o", path("a.ovl")}).exit_code, 0);
    std::string bytes = read_host_file(path("a.ovl"));
    EXPECT_EQ(bytes.substr(0, 13), "Small \"one\"\r\n");
    // The header text is 14 bytes long, 13 checked above and the \x01, so the 0x1A stands at index
    // 14. The signature, type 1 and version 4.3 follow it.
    EXPECT_EQ(bytes.substr(14, 7), std::string("\x1A\x01\x23\xFA\x01\x04\x03", 7));
    std::string out = kvkit({"ovl", "dump", path("a.ovl")}).out;
    EXPECT_NE(out.find("header \"Small \\\"one\\\"\\r\\n\\x01\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("version 4.3\n"), std::string::npos);
    EXPECT_NE(out.find("key 1 flag 01 00 71 \"Alt F10\"\n"), std::string::npos);
    EXPECT_NE(out.find("key 7 entry 02 07 01 02 03 04 05 06\n"), std::string::npos);
    EXPECT_NE(out.find("key 43 18\n"), std::string::npos);
    // The source gives two bytes, yet more are dumped: build fills the rest of the table with
    // zeros.
    EXPECT_NE(out.find("entries 10 00 00"), std::string::npos);
    EXPECT_NE(out.find("code 90 C3\n"), std::string::npos);
}

TEST_F(OvlTool, BuildErrorsNameTheLine) {
    // A mistake seen while reading a line is reported with its number. What can be known only at
    // the end, such as too few line-drawing bytes, a gap in the names or no header, carries none.
    // Names are stored as a list without key numbers, so key 2 cannot have one unless the keys
    // before it do.
    struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"header \"x\"\nversion 5.0\n", "line 2: version takes 4.N"},
        {"header \"x\"\nkey 60 1B\n", "line 2: key numbers go from 0 to 59"},
        {"header \"x\"\nkey 1 00 01 02 03 04 05 06\n", "line 2: a key has at most 6 raw bytes"},
        {"header \"x\"\nkey 1 1B\nkey 1 1B\n", "line 3: key 1 is given twice"},
        {"header \"x\"\ncolour 1F 1E\n", "line 2: colour takes 6 bytes in hex"},
        {"header \"x\nlines 00\n", "line 1: a text has no closing quote"},
        {"header \"x\"\nlines 00\n", "lines: 58 line-drawing bytes are needed, 1 are given"},
        {"header \"x\"\nkey 2 1B \"Two\"\n", "key 2 has a name but key 0 has none"},
        {"header \"x\"\nfrobnicate\n", "line 2: unknown word frobnicate"},
        {"header \"a\\x1Ab\"\n",
         "line 1: the header text must be shorter than 410 bytes and hold no 0x1A"},
        {"version 4.0\n", "no header line"},
    };
    for (const auto& c : cases) {
        write_host_file(path("bad.txt"), c.source);
        ProgramRun run = kvkit({"ovl", "build", path("bad.txt"), "-o", path("bad.ovl")});
        EXPECT_EQ(run.exit_code, 1) << c.source;
        // Looks for the message anywhere in the error output, so text around it does not matter.
        EXPECT_NE(run.err.find(c.error), std::string::npos) << c.source << "\n" << run.err;
    }
}

TEST_F(OvlTool, DumpRefusesOtherFilesAndNotesOtherLayouts) {
    write_host_file(path("text.ovl"), "just text\r\n");
    ProgramRun run = kvkit({"ovl", "dump", path("text.ovl")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("not a run-time overlay file"), std::string::npos);
    // A file with bytes after the code is not as kvkit writes it: the dump says so.
    write_host_file(path("small.txt"), k_small);
    ASSERT_EQ(kvkit({"ovl", "build", path("small.txt"), "-o", path("a.ovl")}).exit_code, 0);
    write_host_file(path("padded.ovl"), read_host_file(path("a.ovl")) + "PAD");
    run = kvkit({"ovl", "dump", path("padded.ovl")});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.out.find("# note"), 0u);
    std::string truncated = read_host_file(path("a.ovl"));
    // The code is the last section, so dropping one byte cuts into it and into nothing else.
    write_host_file(path("short.ovl"), truncated.substr(0, truncated.size() - 1));
    run = kvkit({"ovl", "dump", path("short.ovl")});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.err.find("the file ends inside its driver code"), std::string::npos) << run.err;
    // An unknown subcommand exits with 2, which sets wrong usage apart from a bad input file,
    // which exits with 1.
    EXPECT_EQ(kvkit({"ovl", "frob"}).exit_code, 2);
}

}  // namespace
