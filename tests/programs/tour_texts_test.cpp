// The tour's texts on every screen it shows, from a key script on the headless screen: each
// key-help text fits the two lines of its area without a word broken between them or cut at
// the end, and the exit question's legend says what its keys do.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "temp_machine.h"

namespace {

constexpr int k_columns = 80;
constexpr int k_keyhelp_row = 22;  // two lines, then the legend line

// Every screen of the tour, with the focus on every field of its form, and the exit question.
const char k_script[] =
    "dump\n"
    "Ctrl X\ndump\nEsc\n"          // the exit question, left with Esc
    "Enter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\n"
    "Enter\ndump\n"                // the list
    "Enter\ndump\nEnter\ndump\n"   // its answer, the menu
    "Enter\ndump\nEnter\ndump\n"   // its answer, the Yes/No box
    "Enter\ndump\n"                // the form's first field
    "Down arrow\ndump\nDown arrow\ndump\nDown arrow\ndump\nDown arrow\ndump\n"
    "F10\ndump\nEnter\ndump\n"     // the summary, the scrolling portal
    "Down arrow\ndump\nPgDn\ndump\n"
    "Esc\n";

std::vector<std::vector<std::string>> screens(const std::string& dumps) {
    std::vector<std::vector<std::string>> all;
    std::istringstream in(dumps);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("--- screen", 0) == 0)
            all.emplace_back();
        else if (!all.empty())
            all.back().push_back(line);
    }
    return all;
}

}  // namespace

TEST(TourTexts, EveryKeyHelpTextFitsItsArea) {
    TempMachine m;
    std::string keys = m.root() + "/keys.txt", dump = m.root() + "/dump.txt";
    write_host_file(keys, k_script);
    ProgramRun r = run_program({std::string(KV_BIN_DIR) + "/kvuitour"},
                               {"KVDOS_SCREEN=headless", "KVDOS_KEYS=" + keys, "KVDOS_DUMP=" + dump});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    auto all = screens(read_host_file(dump));
    ASSERT_EQ(all.size(), 22u);
    int with_help = 0;
    for (size_t s = 0; s < all.size(); ++s) {
        ASSERT_EQ(all[s].size(), 25u) << "screen " << s;
        const std::string& first = all[s][k_keyhelp_row];
        const std::string& second = all[s][k_keyhelp_row + 1];
        with_help += !first.empty();
        bool runs_on = first.size() == k_columns && first.back() != ' ' && !second.empty() &&
                       second[0] != ' ';
        EXPECT_FALSE(runs_on) << "screen " << s << ": a word is broken\n" << first << "\n" << second;
        EXPECT_LT(second.size(), static_cast<size_t>(k_columns))
            << "screen " << s << ": the text may be cut\n" << second;
    }
    EXPECT_GT(with_help, 20);
    EXPECT_EQ(all[1][24], "Up/Down Move   Y/N Go to Yes or No   Enter Choose   Esc Cancel");
}
