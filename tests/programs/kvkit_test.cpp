// kvkit as a whole program: what it refuses before writing anything, its help, and that bytes
// of a file reach the terminal only as printable text.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// Runs the built kvkit with given arguments and checks its exit code and both output streams as a
// user would meet them. Refusals of pack are checked against a listing of the work folder taken
// before and after the run, and the dumps are fed files and folders they must not pass on raw.
// Exit code 1 stands for input that was refused or found bad, 2 for a command line that was not
// understood.
ProgramRun kvkit(const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {});
}

// Newline is the one control allowed; a tab, a carriage return, DEL and all bytes from 128 up
// count as unprintable too.
bool has_control_byte(const std::string& s) {
    for (unsigned char c : s)
        if ((c < 32 && c != '\n') || c >= 127) return true;
    return false;
}

// The files of a folder with their contents, to show that a refusal wrote nothing.
std::vector<std::pair<std::string, std::string>> contents(const std::string& dir) {
    std::vector<std::pair<std::string, std::string>> all;
    // Looks one level deep: a subfolder appears only as "<folder>", so a change inside it would
    // not show.
    for (const auto& e : fs::directory_iterator(dir))
        all.push_back({e.path().filename().string(),
                       e.is_regular_file() ? read_host_file(e.path().string()) : "<folder>"});
    // Directory iteration has no fixed order, so two listings compare equal only once sorted.
    std::sort(all.begin(), all.end());
    return all;
}

}  // namespace

TEST(KvkitPack, RefusesBeforeWritingAnything) {
    struct Case {
        std::vector<std::string> files;  // made in the folder, content "x"
        std::vector<std::string> args;   // "@" stands for the folder
        std::string said;
    };
    // Packing turns the last letter of the extension into an underscore, so A.TXT becomes A.TX_
    // and a name already ending that way would overwrite its own source. Where a good file comes
    // first, as B.TXT or GOOD.TXT, the case shows that all arguments are checked before the first
    // is packed.
    const Case cases[] = {
        {{"FOO.TX_"}, {"@/FOO.TX_"}, "FOO.TX_ would be packed onto itself"},
        {{"foo.tx_"}, {"@/foo.tx_"}, "foo.tx_ would be packed onto itself"},
        {{"NOTE._"}, {"-d", "@", "@/NOTE._"}, "NOTE._ would be packed onto itself"},
        {{"A.TXT", "A.TX_"}, {"@/A.TXT", "@/A.TX_"}, "A.TXT would be packed as"},
        {{"B.TXT", "A.TX_"}, {"@/B.TXT", "@/A.TX_"}, "A.TX_ would be packed onto itself"},
        {{"CON"}, {"@/CON"}, "CON is a DOS device name"},
        {{"lpt1.txt"}, {"@/lpt1.txt"}, "LPT1.TXT is a DOS device name"},
        {{"GOOD.TXT", "SUB/X"}, {"@/GOOD.TXT", "@/SUB"}, "SUB is a folder"},
    };
    for (const Case& c : cases) {
        TempMachine m;
        std::string dir = m.root() + "/work";
        fs::create_directories(dir);
        for (const std::string& f : c.files) {
            // "SUB/X" needs its folder first; this is also what makes SUB a folder for the last
            // case.
            fs::create_directories(fs::path(dir + "/" + f).parent_path());
            write_host_file(dir + "/" + f, "x");
        }
        auto before = contents(dir);
        std::vector<std::string> args{"pack"};
        // "@/A.TXT" becomes the folder's path plus "/A.TXT", and a lone "@" the folder itself.
        for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir + a.substr(1) : a);
        ProgramRun r = kvkit(args);
        EXPECT_EQ(r.exit_code, 1) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << c.said;
        EXPECT_EQ(contents(dir), before) << c.said;
    }
}

TEST(Kvkit, HelpAndVersionOnStandardOutput) {
    for (const char* option : {"--help", "-h"}) {
        ProgramRun r = kvkit({option});
        EXPECT_EQ(r.exit_code, 0) << option;
        EXPECT_EQ(r.err, "");
        for (const char* command : {"kvkit pack", "kvkit msg", "kvkit ovl", "kvkit grp"})
            EXPECT_NE(r.out.find(command), std::string::npos) << option << " " << command;
    }
    ProgramRun pack = kvkit({"pack", "--help"});
    EXPECT_EQ(pack.exit_code, 0);
    // rfind with position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(pack.out.rfind("  kvkit pack FILE... [-d DIR] [--level N]\n", 0), 0u) << pack.out;
    ProgramRun version = kvkit({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("kvkit (KV installation kit) ", 0), 0u) << version.out;
    ProgramRun unknown = kvkit({"--frobnicate"});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_NE(unknown.err.find("unknown command --frobnicate"), std::string::npos);
}

TEST(Kvkit, DumpsRefuseAFolder) {
    TempMachine m;
    for (const char* command : {"grp", "ovl", "msg"}) {
        ProgramRun r = kvkit({command, "dump", m.root()});
        EXPECT_EQ(r.exit_code, 1) << command;
        // The whole of standard error is compared, so no second message may follow.
        EXPECT_EQ(r.err, std::string("kvkit ") + command + ": " + m.root() + " is a folder\n");
        EXPECT_EQ(r.out, "");
    }
}

TEST(Kvkit, BytesOfAFileAreShownEscaped) {
    TempMachine m;
    // A group file whose signature and name hold terminal controls.
    std::string grp(34, '\0');
    grp.replace(0, 4, "\x1b[2J");
    grp[22] = 34;  // the group's name, right after the header
    grp += "N\x1b]0;x\x07";
    grp += '\0';
    // Set after the name and its end are appended: 34 + 7 + 1 = 42, which fits this one byte as
    // long as the file stays under 256 bytes.
    grp[6] = static_cast<char>(grp.size());  // size of the data
    std::string path = m.root() + "/evil.grp";
    write_host_file(path, grp);
    ProgramRun r = kvkit({"grp", "dump", path});
    EXPECT_EQ(r.exit_code, 1);  // not PMCC, bad sum
    EXPECT_FALSE(has_control_byte(r.out)) << r.out;
    // The escaped form must be there as well, since output that merely dropped the bytes would
    // pass the check above.
    EXPECT_NE(r.out.find("signature        \\x1b[2J (not PMCC)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"N\\x1b]0;x\\x07\""), std::string::npos) << r.out;
    // A source error that quotes the source's bytes.
    write_host_file(m.root() + "/evil.txt", "\x1b[31m 1\n");
    ProgramRun ovl = kvkit({"ovl", "build", m.root() + "/evil.txt", "-o", m.root() + "/x.ovl"});
    EXPECT_EQ(ovl.exit_code, 1);
    EXPECT_FALSE(has_control_byte(ovl.err)) << ovl.err;
    EXPECT_NE(ovl.err.find("\\x1b[31m"), std::string::npos) << ovl.err;
}
