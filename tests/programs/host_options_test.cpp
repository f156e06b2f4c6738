// Every program's host options (before the DOS arguments): --help, --version, the refusal of
// an unknown one; and every option a program takes is in its manual page.

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// Starts the built programs as child processes and checks their exit codes, standard output and
// standard error, then holds the manual pages against what the programs print for --help. The
// k_programs table drives the loops, run() starts a program with the headless screen, and
// options_in, page_text and names_option bring help texts and roff sources into a form that can be
// compared. The page for the machine description is held against the parser's word lists instead
// of a help text.
struct Program {
    const char* name;
    int failure_code;  // after an unknown option or a refused machine description
};

const Program k_programs[] = {
    {"kvunpack", 1},  {"kvdosdir", 1},  {"kvkit", 2},     {"kvuitour", 1},
    {"kvpattern", 1}, {"kvinstall", 2}, {"kvinstall", 2},
};

ProgramRun run(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/" + name};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"KVDOS_SCREEN=headless"});
}

// The options a help text names: "--word", "-x", and DOS switches such as "/B".
std::set<std::string> options_in(const std::string& text) {
    std::set<std::string> found;
    // An option counts only at the start of the text or after white space, "[", "(", "|" or ",";
    // group 1 leaves that character out. The lookahead refuses a slash and capital followed by a
    // small letter, as in "/Name". "=" is outside the character class, so "--word=X" gives
    // "--word".
    static const std::regex option(
        R"((?:^|[\s\[(|,])((?:--?)[A-Za-z][A-Za-z0-9-]*|/[A-Z](?![a-z])))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option);
         it != std::sregex_iterator(); ++it)
        found.insert((*it)[1].str());
    return found;
}

// A manual page's text with its font changes gone and its escaped dashes plain.
std::string page_text(const std::string& roff) {
    // Font changes go first, then the dashes: "\fB\-\-help\fR" becomes "\-\-help" and then
    // "--help", the spelling options_in returns.
    std::string t = std::regex_replace(roff, std::regex(R"(\\f[BIRP])"), "");
    t = std::regex_replace(t, std::regex(R"(\\-)"), "-");
    return t;
}

// A dash counts as part of a word, so a longer option does not stand in for a shorter one that
// begins it. The cast is needed because isalnum is undefined for negative char values.
bool word_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-';
}

bool names_option(const std::string& page, const std::string& option) {
    // A hit inside a longer word does not end the search; it goes on one character further. For
    // "-x" in "--x or -x", the first hit fails on the dash before it and the second one counts.
    // The tests for 0 and page.size() come first so that no neighbour outside the text is read.
    for (size_t at = page.find(option); at != std::string::npos; at = page.find(option, at + 1)) {
        size_t end = at + option.size();
        if ((at == 0 || !word_character(page[at - 1])) &&
            (end == page.size() || !word_character(page[end])))
            return true;
    }
    return false;
}

}  // namespace

TEST(HostOptions, HelpVersionAndUnknownOptionsBeforeTheDosArguments) {
    for (const Program& p : k_programs) {
        ProgramRun help = run(p.name, {"--help"});
        EXPECT_EQ(help.exit_code, 0) << p.name;
        // Help that was asked for is a success, so it belongs on standard output and standard
        // error stays empty.
        EXPECT_EQ(help.err, "") << p.name;
        EXPECT_NE(help.out.find(std::string("Usage: ") + p.name), std::string::npos) << help.out;
        ProgramRun version = run(p.name, {"--version"});
        EXPECT_EQ(version.exit_code, 0) << p.name;
        // rfind with position 0 can match only at the very start, so this is a prefix test.
        EXPECT_EQ(version.out.rfind(std::string(p.name) + " (KV installation kit) ", 0), 0u)
            << version.out;
        ProgramRun unknown = run(p.name, {"--no-such-option"});
        EXPECT_EQ(unknown.exit_code, p.failure_code) << p.name;
        EXPECT_NE(unknown.err.find("--no-such-option"), std::string::npos) << unknown.err;
        EXPECT_NE(unknown.err.find(std::string("Try '") + p.name + " --help'"), std::string::npos)
            << unknown.err;
    }
}

TEST(HostOptions, TheDosArgumentsAreNotHostOptions) {
    TempMachine m({"C"});
    m.mkdir("C:\\KV");
    // Unlike run(), this passes a machine description, since the listing needs the C: drive with
    // its KV folder.
    auto dosdir = [&](const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvdosdir"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {"KVDOS_MACHINE=" + m.description_path()});
    };
    // "--" ends the host options; after the first DOS argument nothing is a host option.
    ProgramRun listed = dosdir({"--", "C:\\KV"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("Directory of C:\\KV"), std::string::npos) << listed.out;
    // Here "--help" counts as a second DOS argument, and kvdosdir takes one path at most. Were it
    // still read as a host option, the exit code would be 0 and the usage would be on standard
    // output.
    ProgramRun after = dosdir({"C:\\KV", "--help"});
    EXPECT_EQ(after.exit_code, 1);
    EXPECT_EQ(after.out, "");
    // kvpattern's own host option with its value, in either form.
    ProgramRun missing = run("kvpattern", {"--stats"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("a value is missing after --stats"), std::string::npos)
        << missing.err;
}

TEST(ManPages, EveryOptionOfEveryProgramIsInItsPage) {
    std::vector<fs::path> pages;
    // Only section 1 pages describe programs that can be run; kvdos-machine.5 has a test of its
    // own.
    for (const auto& e : fs::directory_iterator(std::string(KV_SOURCE_DIR) + "/man"))
        if (e.path().extension() == ".1") pages.push_back(e.path());
    // Every program has its page.
    for (const Program& p : k_programs)
        EXPECT_TRUE(fs::exists(std::string(KV_SOURCE_DIR) + "/man/" + p.name + ".1")) << p.name;
    // Goes by the pages found, not by k_programs, so a page for a program outside the table is
    // checked as well.
    for (const fs::path& page_path : pages) {
        std::string name = page_path.stem().string();
        std::string page = page_text(read_host_file(page_path.string()));
        EXPECT_NE(page.find(".SH NAME\n" + name + " -"), std::string::npos) << page_path;
        ProgramRun help = run(name, {"--help"});
        // Without a good run there is no help text to compare, so the whole test stops here.
        ASSERT_EQ(help.exit_code, 0) << name << " has a page but no --help";
        std::set<std::string> options = options_in(help.out);
        // Also guards the pattern in options_in: if it found nothing, the loop below would pass
        // without checking a single option.
        EXPECT_TRUE(options.count("--help") && options.count("--version")) << help.out;
        for (const std::string& option : options)
            EXPECT_TRUE(names_option(page, option))
                << name << ": " << option << " is not in " << page_path;
    }
}

// The machine description's page names every section, key and option that the description's
// parser takes (from the parser's own tables), and every page points to it.
TEST(ManPages, TheMachineDescriptionsPageHoldsEveryWordOfItsParser) {
    const std::string man = std::string(KV_SOURCE_DIR) + "/man/";
    std::string page = page_text(read_host_file(man + "kvdos-machine.5"));
    EXPECT_NE(page.find(".SH NAME\nkvdos-machine -"), std::string::npos);
    int words = 0;
    for (MachineWords which : {MachineWords::sections, MachineWords::machine_keys,
                               MachineWords::drive_options, MachineWords::medium_options}) {
        for (const std::string& word : machine_description_words(which)) {
            ++words;
            // An option with a value ends with "=", which no word-bound check needs.
            std::string shown = which == MachineWords::sections ? "[" + word + "]" : word;
            // In "kind=floppy" a letter follows the "=", so names_option would refuse "kind="
            // there; a plain search is enough for such words.
            bool found = shown.back() == '=' ? page.find(shown) != std::string::npos
                                             : names_option(page, shown);
            EXPECT_TRUE(found) << shown << " is not in man/kvdos-machine.5";
        }
    }
    // Word lists that came back empty or nearly so would otherwise let the test pass.
    EXPECT_GE(words, 20);
    for (const auto& e : fs::directory_iterator(man)) {
        // The page need not refer to itself; every other entry in man/ must, whatever its section.
        if (e.path().filename() == "kvdos-machine.5") continue;
        std::string other = page_text(read_host_file(e.path().string()));
        size_t see_also = other.find(".SH SEE ALSO");
        ASSERT_NE(see_also, std::string::npos) << e.path();
        // The search starts at the heading, so a mention earlier in the page does not count.
        EXPECT_NE(other.find(".BR kvdos-machine (5)", see_also), std::string::npos) << e.path();
    }
}

TEST(HostOptions, ARefusedMachineDescriptionEndsEachProgramWithItsFailureCode) {
    TempMachine m({"C"});
    // The last line is the one to be refused, and each program has to quote it in its message.
    write_host_file(m.description_path(), "[drives]\nC = C\n[machine]\nmemory = lots\n");
    const Program programs[] = {
        {"kvunpack", 1}, {"kvdosdir", 1}, {"kvuitour", 1}, {"kvinstall", 2}};
    for (const Program& p : programs) {
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/" + p.name};
        // This file is never created. Finding "memory = lots" in the message shows that the
        // description was refused, not that the file was missed.
        if (std::string(p.name) == "kvunpack") argv.push_back("C:\\X.TX_");
        ProgramRun r =
            run_program(argv, {"KVDOS_MACHINE=" + m.description_path(), "KVDOS_SCREEN=headless"});
        EXPECT_EQ(r.exit_code, p.failure_code) << p.name << "\n" << r.out << r.err;
        EXPECT_EQ(r.err.rfind(std::string(p.name) + ": ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("memory = lots"), std::string::npos) << r.err;
    }
}
