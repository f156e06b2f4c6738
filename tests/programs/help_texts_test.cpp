// The key-help and legend texts: each key-help text fits the two lines of its area without a
// word broken between them or cut at the end, and each legend item fits the legend line. The
// kit's messages that the code shows there are collected from the sources (so that new code is
// checked as it lands); the tour's own texts are checked on every screen it shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "message_names.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

constexpr int k_columns = 80;
constexpr int k_keyhelp_lines = 2;
constexpr int k_keyhelp_row = 22;  // two lines, then the legend line

// Every screen of the tour, with the focus on every field of its form, and the exit question.
const char k_script[] =
    "dump\n"
    "Ctrl X\ndump\nEsc\n"  // the exit question, left with Esc
    "Enter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\nEnter\ndump\n"
    "Enter\ndump\n"               // the list
    "Enter\ndump\nEnter\ndump\n"  // its answer, the menu
    "Enter\ndump\nEnter\ndump\n"  // its answer, the Yes/No box
    "Enter\ndump\n"               // the form's first field
    "Down arrow\ndump\nDown arrow\ndump\nDown arrow\ndump\nDown arrow\ndump\n"
    "F10\ndump\nEnter\ndump\n"  // the summary, the scrolling portal
    "Down arrow\ndump\nPgDn\ndump\n"
    "Esc\n";

// Where the frame's drawing of a key-help text (a line feed starts the next line, a full line
// runs on into the next) would break a word or run out of lines: empty when it fits.
std::string keyhelp_misfit(const std::string& text) {
    int row = 0, column = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (row >= k_keyhelp_lines) return "it needs more than two lines";
        if (text[i] == '\n') {
            ++row, column = 0;
            continue;
        }
        if (++column == k_columns) {
            ++row, column = 0;
            bool more = i + 1 < text.size();
            if (more && text[i] != ' ' && text[i + 1] != ' ' && text[i + 1] != '\n')
                return "a word is broken at the end of a line";
            if (more && text[i + 1] == '\n') return "a full line and a line feed skip a line";
        }
    }
    return "";
}

struct Shown {
    int slot;
    int label;  // -1 for a key-help text
    int text;
    std::string where;
};

int number_of(const std::string& argument) {
    std::smatch m;
    static const std::regex call(std::string(R"(msg_(library|installer)\(()") + k_message_number +
                                 R"()\))");
    if (std::regex_search(argument, m, call))
        return (m[1] == "library" ? MSG_LIBRARY : 0) + message_number(m[2]);
    return message_number(argument);
}

// Message numbers (digits or names) the code passes to the key-help area and into legend items.
std::vector<Shown> scan_sources() {
    std::vector<Shown> found;
    const std::string n = k_message_number;
    const std::string call = "(?:msg_(?:library|installer)\\()?" + n + "\\)?";
    static const std::regex slot_re(R"((MSG_LIBRARY_SLOT|MSG_APPLICATION_SLOT))");
    // A number of its own: the digits of a name (flags2, LEGEND2_CANCEL) are none.
    static const std::regex number(R"((?:msg_(?:library|installer)\()" + n + R"(\)|\b\d+\b))");
    static const std::regex keyhelp(
        R"(keyhelp_push\(\s*(MSG_LIBRARY_SLOT|MSG_APPLICATION_SLOT)\s*,\s*()" + call + R"()\s*\))");
    static const std::regex item(R"(\{\s*(MSG_LIBRARY_SLOT|MSG_APPLICATION_SLOT)\s*,\s*()" + call +
                                 R"()\s*,\s*()" + call + R"()\s*\})");
    static const std::regex added(R"(\badd\(\s*(msg_(?:library|installer)\()" + n +
                                  R"(\))\s*,([^;]*)\);)");
    for (const char* root : {"src", "examples"}) {
        for (const auto& e :
             fs::recursive_directory_iterator(std::string(KV_SOURCE_DIR) + "/" + root)) {
            if (e.path().extension() != ".cpp") continue;
            std::string code = read_host_file(e.path().string());
            std::string where = e.path().filename().string();
            for (auto it = std::sregex_iterator(code.begin(), code.end(), keyhelp);
                 it != std::sregex_iterator(); ++it) {
                int slot = (*it)[1] == "MSG_LIBRARY_SLOT" ? MSG_LIBRARY_SLOT : MSG_APPLICATION_SLOT;
                found.push_back({slot, -1, number_of((*it)[2]), where});
            }
            for (auto it = std::sregex_iterator(code.begin(), code.end(), item);
                 it != std::sregex_iterator(); ++it) {
                int slot = (*it)[1] == "MSG_LIBRARY_SLOT" ? MSG_LIBRARY_SLOT : MSG_APPLICATION_SLOT;
                found.push_back({slot, number_of((*it)[2]), number_of((*it)[3]), where});
            }
            // The copy engine's legend: add(label, description), a description may be chosen.
            if (code.find("LegendItem") == std::string::npos) continue;
            for (auto it = std::sregex_iterator(code.begin(), code.end(), added);
                 it != std::sregex_iterator(); ++it) {
                std::string rest = (*it)[2];
                for (auto d = std::sregex_iterator(rest.begin(), rest.end(), number);
                     d != std::sregex_iterator(); ++d)
                    found.push_back(
                        {MSG_APPLICATION_SLOT, number_of((*it)[1]), number_of(d->str()), where});
            }
        }
    }
    return found;
}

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
    ProgramRun r =
        run_program({std::string(KV_BIN_DIR) + "/kvuitour"},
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
        bool runs_on =
            first.size() == k_columns && first.back() != ' ' && !second.empty() && second[0] != ' ';
        EXPECT_FALSE(runs_on) << "screen " << s << ": a word is broken\n"
                              << first << "\n"
                              << second;
        EXPECT_LT(second.size(), static_cast<size_t>(k_columns))
            << "screen " << s << ": the text may be cut\n"
            << second;
    }
    EXPECT_GT(with_help, 20);
    EXPECT_EQ(all[1][24], "Up/Down Move   Y/N Go to Yes or No   Enter Choose   Esc Cancel");
}

TEST(KitHelpTexts, EveryKeyHelpAndLegendMessageOfTheKitFits) {
    EXPECT_EQ(keyhelp_misfit(std::string(79, 'a') + "\n" + std::string(79, 'b')), "");
    EXPECT_NE(keyhelp_misfit(std::string(78, 'a') + " F5 marks"), "");
    EXPECT_NE(keyhelp_misfit(std::string(79, 'a') + "\nb\nc"), "");

    TempMachine m;
    std::string error = m.load_raw("[drives]\nA = " + std::string(KV_BIN_DIR) +
                                   "/../kit/disk1, removable\n[machine]\ncurrent = A:\\\n");
    ASSERT_EQ(error, "");
    msg_reset();
    msg_set_load_dir("A:\\INSTALL.EXE");
    msg_configure(MSG_READ_WHOLE, 256, 50);
    ASSERT_EQ(msg_open(MSG_APPLICATION_SLOT, "INSTALL.MSG", nullptr), MSG_APPLICATION_SLOT);
    ASSERT_EQ(msg_open(MSG_LIBRARY_SLOT, "PANELLIB.MSG", nullptr), MSG_LIBRARY_SLOT);

    std::vector<Shown> shown = scan_sources();
    int legends = 0;
    for (const Shown& s : shown) {
        // The application's variable messages are the tour's, checked on its screens below.
        if (s.text < 0 && s.text >= -42) continue;
        std::string text = msg_fetch(s.slot, s.text);
        std::string label = s.label < 0 ? "" : msg_fetch(s.slot, s.label);
        if (s.label < 0) {
            EXPECT_EQ(keyhelp_misfit(text), "") << s.where << ": message " << s.text << "\n"
                                                << text;
        } else {
            ++legends;
            EXPECT_FALSE(label.empty()) << s.where << ": message " << s.label;
            EXPECT_LE(label.size() + 1 + text.size(), static_cast<size_t>(k_columns))
                << s.where << ": " << label << " " << text;
        }
    }
    // The exit question's four items and the copy engine's legend at least.
    EXPECT_GE(legends, 10);
    msg_reset();
}
