// The kit's texts in every language it has: they compile, carry the fixed contents, and hold a
// fitting text for every message number that the sources use (collected from the code, so new code
// is checked as it lands; the patterns are described beside msg_installer in
// messages/message_file.h).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "locale/country.h"
#include "locale/format.h"
#include "message_names.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "messages/message_source.h"
#include "temp_machine.h"
#include "ui/portal.h"

namespace fs = std::filesystem;

namespace {

// One place in the sources that uses a message number. What is known of its arguments comes from
// two separate finds: a kvmsg note can give the kinds, a direct format call gives the count. The
// defaults mean "not known", and the test skips the check that lacks its data.
struct Use {
    bool library = false;
    int number = 0;
    std::string where;
    // Tells a note with an empty list from a note without one. "kvmsg installer 12:" promises that
    // the text has no conversions; "kvmsg installer 12" promises nothing about them.
    bool kinds_known = false;
    std::vector<std::string> kinds;  // argument kinds ("s", "d", ...) when known
    int arg_count = -1;              // arguments a direct format call passes, -1 unknown
};

// Splits both the kinds of a kvmsg note and the result of msg_conversions, so that "s, d" and "s
// d" compare as the same list. Runs of separators give no empty words.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> out;
    std::string word;
    // The added blank closes the last word; without it "s d" would lose its "d".
    for (char c : text + " ") {
        if (c == ' ' || c == ',' || c == '\t') {
            if (!word.empty()) out.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

// Top-level arguments of the call whose "(" is at `open`.
std::vector<std::string> call_arguments(const std::string& text, size_t open) {
    std::vector<std::string> args;
    int depth = 0;
    std::string current;
    bool in_string = false;
    char quote = 0;
    for (size_t i = open; i < text.size(); ++i) {
        char c = text[i];
        // Brackets and commas inside a literal are plain text and must not move the depth or end
        // an argument.
        if (in_string) {
            current += c;
            // The character after a backslash is taken along unseen, so an escaped quote does not
            // end the literal.
            if (c == '\\' && i + 1 < text.size())
                current += text[++i];
            else if (c == quote)
                in_string = false;
            continue;
        }
        if (c == '"' || c == '\'') {
            in_string = true;
            quote = c;
            current += c;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            // The opening bracket of the call is dropped; nested ones fall through and stay part
            // of the argument.
            if (depth++ == 0) continue;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                args.push_back(current);
                return args;
            }
        } else if (c == ',' && depth == 1) {
            args.push_back(current);
            current.clear();
            continue;
        }
        current += c;
    }
    // The text ended before the call was closed. The empty list makes scan_sources pass over the
    // call.
    return {};
}

// The message a format argument names: "msg_text(46)", "msg_text(msg_library(LMSG_YES))", ...
bool message_of(const std::string& arg, bool* library, int* number) {
    std::smatch m;
    static const std::regex text_re(std::string(R"(^\s*msg_text\s*\(\s*(msg_installer\s*\(\s*()") +
                                    k_message_number + R"()\s*\)|msg_library\s*\(\s*()" +
                                    k_message_number + R"()\s*\)|(\d+))\s*\)\s*$)");
    // The whole argument has to match, so a format held in a variable or chosen by a conditional
    // expression is refused rather than half understood.
    if (!std::regex_match(arg, m, text_re)) return false;
    *library = m[3].matched;
    *number = message_number(m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].str());
    return true;
}

// Makes three passes over the raw text of a source file: the number patterns, the kvmsg notes and
// the direct format calls. One place can give more than one entry: msg_text(46) as the format of a
// call is found by a pattern, without a count, and again by the last pass, with one. That does no
// harm, as the entries are checked one by one.
std::vector<Use> scan_sources() {
    std::vector<Use> uses;
    struct Pattern {
        std::regex re;
        bool library;
        int group;
    };
    // The flag says which file the number belongs to: "MSG_LIBRARY + 113" gives library message
    // 113, "msg_text(46)" installer message 46. In msg_fetch the slot decides, 0 for the library
    // and 1 for the installer.
    const Pattern patterns[] = {
        {std::regex(std::string(R"(msg_installer\s*\(\s*()") + k_message_number + R"()\s*\))"),
         false, 1},
        {std::regex(std::string(R"(msg_library\s*\(\s*()") + k_message_number + R"()\s*\))"), true,
         1},
        {std::regex(R"((?:MSG_LIBRARY|0x8000)\s*\+\s*(\d+))"), true, 1},
        {std::regex(R"(msg_text\s*\(\s*(\d+)\s*\))"), false, 1},
        {std::regex(R"(msg_fetch\s*\(\s*(?:0|MSG_LIBRARY_SLOT)\s*,\s*(\d+)\s*\))"), true, 1},
        {std::regex(R"(msg_fetch\s*\(\s*(?:1|MSG_APPLICATION_SLOT)\s*,\s*(\d+)\s*\))"), false, 1},
    };
    // "kvmsg library 113: s, d" gives the library flag, the number 113 and the kinds s and d. The
    // list takes lower-case letters, blanks and commas up to the end of the line, so further words
    // on that line would be read as kinds too.
    const std::regex note(R"(kvmsg\s+(installer|library)\s+(\d+)(?:\s*:\s*([a-z ,]*))?)");
    const std::regex format_call(R"(\bformat_(text|print|string)\s*\()");
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(KV_SOURCE_DIR) / "src")) {
        std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
        std::string text = read_host_file(entry.path().string());
        std::string name = fs::relative(entry.path(), KV_SOURCE_DIR).string();
        auto where = [&](size_t at) {
            return name + ":" +
                   std::to_string(
                       1 + std::count(text.begin(), text.begin() + static_cast<long>(at), '\n'));
        };
        for (const Pattern& p : patterns)
            for (auto it = std::sregex_iterator(text.begin(), text.end(), p.re);
                 it != std::sregex_iterator(); ++it) {
                Use u;
                u.library = p.library;
                u.number = message_number((*it)[p.group].str());
                u.where = where(static_cast<size_t>(it->position()));
                uses.push_back(u);
            }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), note);
             it != std::sregex_iterator(); ++it) {
            Use u;
            u.library = (*it)[1].str() == "library";
            u.number = std::stoi((*it)[2].str());
            u.where = where(static_cast<size_t>(it->position()));
            u.kinds_known = (*it)[3].matched;
            u.kinds = split_words((*it)[3].str());
            uses.push_back(u);
        }
        for (auto it = std::sregex_iterator(text.begin(), text.end(), format_call);
             it != std::sregex_iterator(); ++it) {
            // The match ends with the parenthesis itself: "format_text(" found at 100 is 12
            // characters long, so the parenthesis is at 111.
            size_t open = static_cast<size_t>(it->position() + it->length()) - 1;
            std::vector<std::string> args = call_arguments(text, open);
            // The format is the third argument of format_text (buffer, size, format), else the
            // first.
            size_t at = (*it)[1].str() == "text" ? 2 : 0;
            Use u;
            // Declarations and calls with another kind of format end here, since their format
            // argument names no fixed message.
            if (args.size() <= at || !message_of(args[at], &u.library, &u.number)) continue;
            u.where = where(static_cast<size_t>(it->position()));
            // What follows the format is its arguments: format_text(b, n, msg_text(5), x, y) has
            // five in all and the format at index 2, which leaves two.
            u.arg_count = static_cast<int>(args.size() - at - 1);
            uses.push_back(u);
        }
    }
    return uses;
}

// Installer and library numbers that the installer's and the library's descriptions name.
const int kNamedInstaller[] = {
    1,   2,   11,  12,  14,  15,  17,  19,  23,  25,  27,  35,  38,  40,  41,  42,  43,  44,
    45,  46,  47,  49,  52,  53,  56,  62,  64,  66,  67,  68,  70,  72,  73,  74,  75,  76,
    78,  79,  80,  81,  84,  86,  88,  89,  90,  92,  93,  98,  101, 126, 129, 130, 131, 132,
    134, 135, 137, 138, 151, 152, 159, 160, 162, 168, 171, 172, 173, 175, 176, 177, 178, 179,
    180, 181, 182, 183, 184, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199,
    200, 201, 202, 203, 205, 206, 207, 208, 209, 211, 212, 213, 214, 215, 216, 217, 218, 220};
// Like the installer list above, this one is kept by hand: the source scan does not add to it, so
// a newly described number has to be entered here.
const int kNamedLibrary[] = {2,   4,   5,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,
                             18,  81,  88,  91,  92,  93,  106, 109, 113, 114, 122, 123, 124,
                             125, 166, 167, 176, 187, 188, 189, 198, 199, 240, 271, 354, 389,
                             452, 485, 494, 523, 524, 527, 573, 574, 575, 576};
// Error codes, not message numbers: err_lookup turns a code into a title and the number of its
// explanation.
const int kLibraryErrors[] = {0, 1, 2, 3, 4, 5, 7, 8, 26, 121};

// A language of the kit, the machine of its country, and its names of January, December,
// Sunday and Saturday.
struct Language {
    // Serves as the value of KVLANGUAGE and as the suffix of the test names, so it may hold only
    // letters, digits and underscores.
    const char* name;
    const char* machine;
    // Joined directly with the file name, hence the closing slash. It is empty for English, whose
    // sources lie in kit/messages itself.
    const char* source_folder;  // under kit/messages
    // Compared in this order with library messages 46, 57, 58 and 64.
    const char* names[4];
};
const Language kLanguages[] = {
    {"ENGLISH", "country = 1\n", "", {"January", "December", "Sunday", "Saturday"}},
    {"DEUTSCH",
     "country = 49\ncode_page = 850\n",
     "deutsch/",
     {"Januar", "Dezember", "Sonntag", "Samstag"}},
    {"JAPANESE",
     "country = 81\n",
     "japanese/",
     {"1\x8c\x8e", "12\x8c\x8e", "\x93\xfa\x97\x6a\x93\xfa", "\x93\x79\x97\x6a\x93\xfa"}},
};

// GoogleTest finds this function by its name and argument type when it prints a parameter; without
// it a failure would show the raw bytes of the structure.
void PrintTo(const Language& l, std::ostream* out) {
    *out << l.name;
}

// The kit is built once, by the real build script, on a machine that all tests of the suite share.
// Before each test SetUp loads the settings of one language and opens its installer file in slot 1
// and its library file in slot 0, so a test must not rely on slots or settings left by another.
struct KitTexts : ::testing::TestWithParam<Language> {
    static TempMachine* m;
    static void SetUpTestSuite() {
        m = new TempMachine({"C"});
        m->mkdir("C:\\KIT");
        fs::create_directory_symlink(KV_BIN_DIR, m->host("C:\\KIT") + "/bin");
        ProgramRun run =
            run_program({"/bin/bash", std::string(KV_SOURCE_DIR) + "/kit/messages/build.sh",
                         m->host("C:\\KIT")},
                        {});
        ASSERT_EQ(run.exit_code, 0) << run.err;
    }
    static void TearDownTestSuite() {
        delete m;
        m = nullptr;
    }
    void SetUp() override {
        // The language and the country must be in place before the files are opened, because the
        // search for them follows KVLANGUAGE.
        m->load(std::string("[environment]\nKVLANGUAGE = ") + GetParam().name +
                "\n[machine]\ncurrent = C:\\\n" + GetParam().machine);
        msg_reset();
        locale_reset();
        locale_load(LOCALE_ALL, "");
        msg_set_load_dir("C:\\KIT\\KIT\\INSTALL.EXE");
        // Whole-file mode gives the texts in full length, where cached mode would cut them to 255
        // characters. The call has to come before msg_open, since the settings are ignored once
        // slots exist.
        msg_configure(MSG_READ_WHOLE, 256, 50);
        ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
        ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
    }
    void TearDown() override { msg_reset(); }
    // Returns a copy, which is empty when the number has no text.
    static std::string text(bool library, int n) { return msg_text(library ? msg_library(n) : n); }
};
TempMachine* KitTexts::m = nullptr;

TEST_P(KitTexts, FixedContents) {
    EXPECT_EQ(text(false, 56).substr(0, 14), "VeRsIoN=5.1.14");
    std::string version = text(true, 573);
    ASSERT_EQ(version.substr(0, 8), "VeRsIoN=");
    // A comparison of characters, not of numbers: "4.10" passes and "4.00" fails.
    EXPECT_GE(version.substr(8), "4.01");
    EXPECT_GE(text(false, 1).size(), 8u);
    EXPECT_EQ(text(false, 1).find(' '), 8u);  // the eight-character prefix, then the name
    // These texts are pairs of a lowest and a highest character; "AZ" is the single range from A
    // to Z. The length is checked first because the loop reads two characters at a time.
    for (int n : {84, 88}) {
        std::string ranges = text(false, n);
        ASSERT_EQ(ranges.size() % 2, 0u) << n;
        for (size_t i = 0; i < ranges.size(); i += 2) EXPECT_LE(ranges[i], ranges[i + 1]) << n;
    }
    EXPECT_EQ(text(false, 88), "AZ");
    for (int n = 191; n <= 202; ++n) EXPECT_FALSE(text(false, n).empty()) << n;
    EXPECT_EQ(text(false, 218).back(), '=');
    // A file name of up to eight characters, a dot and an extension of one to three, in capitals,
    // digits or underscores.
    EXPECT_TRUE(
        std::regex_match(text(false, 214), std::regex(R"([A-Z0-9_]{1,8}\.[A-Z0-9_]{1,3})")));
    EXPECT_EQ(text(true, 46), GetParam().names[0]);
    EXPECT_EQ(text(true, 57), GetParam().names[1]);
    EXPECT_EQ(text(true, 58), GetParam().names[2]);
    EXPECT_EQ(text(true, 64), GetParam().names[3]);
    int error = 0;
    // The names fill 46 to 64 without a gap, and none of them may ask for an argument.
    for (int n = 46; n <= 64; ++n) EXPECT_EQ(msg_conversions(msg_text(msg_library(n)), &error), "");
}

TEST_P(KitTexts, EveryNamedNumberHasAText) {
    for (int n : kNamedInstaller) EXPECT_FALSE(text(false, n).empty()) << "installer message " << n;
    for (int n : kNamedLibrary) EXPECT_FALSE(text(true, n).empty()) << "library message " << n;
}

TEST_P(KitTexts, EveryLibraryErrorHasATitleAndAnExplanation) {
    ASSERT_EQ(err_open(), 0);
    for (int code : kLibraryErrors) {
        int message = 0;
        std::string title = err_lookup(msg_library(code), 0, &message);
        EXPECT_FALSE(title.empty()) << code;
        // Library message 113 is the fallback title. Getting it back would mean that the code has
        // no title of its own.
        EXPECT_NE(title, text(true, 113)) << code;
        EXPECT_FALSE(std::string(msg_text(message)).empty()) << code;
    }
}

TEST_P(KitTexts, EveryNumberTheCodeUsesHasAFittingText) {
    std::vector<Use> uses = scan_sources();
    // The message modules themselves use a few library numbers: the scan must see them.
    bool saw_fallback = false;
    // If the patterns stopped matching, the list would be empty and the loop below would pass
    // without checking anything.
    for (const Use& u : uses) saw_fallback |= u.library && u.number == 113;
    EXPECT_TRUE(saw_fallback);
    for (const Use& u : uses) {
        std::string label = std::string(u.library ? "library" : "installer") + " message " +
                            std::to_string(u.number) + " (" + u.where + ")";
        std::string t = text(u.library, u.number);
        EXPECT_FALSE(t.empty()) << label << " has no text in the kit";
        int error = 0;
        // The kinds stand in the order of the arguments, so they can be compared one by one with
        // those of a note.
        std::vector<std::string> kinds = split_words(msg_conversions(t.c_str(), &error));
        EXPECT_EQ(error, 0) << label << ": malformed positions";
        if (u.arg_count >= 0) {
            EXPECT_EQ(static_cast<int>(kinds.size()), u.arg_count) << label << ": \"" << t << "\"";
        }
        if (u.kinds_known) {
            // Kinds that are passed alike count as equal: "u" and "c" travel as an int does, and
            // "lu" as "ld" does. A text may thus print with %u what the note calls d, while s
            // against d still fails.
            auto norm = [](std::string k) {
                if (k == "u" || k == "c") return std::string("d");
                if (k == "lu") return std::string("ld");
                return k;
            };
            EXPECT_EQ(kinds.size(), u.kinds.size()) << label << ": \"" << t << "\"";
            // The comparison below uses one index for both lists, so lists of different length
            // must not reach it.
            if (kinds.size() != u.kinds.size()) continue;
            for (size_t i = 0; i < kinds.size(); ++i)
                EXPECT_EQ(norm(kinds[i]), norm(u.kinds[i])) << label;
        }
    }
}

// The closing window is as wide as the screen (80 columns: 78 inside the frame, the text from
// column 1) and 19 rows high inside: every line of the closing texts stays one row, and the
// longest closing (every system file changed) fits the window.
TEST_P(KitTexts, EveryClosingTextFitsTheClosingWindow) {
    // Of the 78 columns inside the frame, column 0 stays free, which leaves 77.
    constexpr int k_text_width = 77;
    constexpr int k_rows = 19;
    // Counts the rows that ptl_break_line makes of a text and checks that a row ends just where
    // the text has a newline or its end. For "ab\ncd" the ends must be 2 and 5, which makes two
    // rows; an end anywhere else means that the line was too wide. An empty text has no rows.
    auto rows_of = [&](const std::string& text, int message) {
        int rows = 0;
        for (int at = 0, length = static_cast<int>(text.size()); at < length; ++rows) {
            int next = 0;
            bool forced = false;
            int n = ptl_break_line(text.c_str(), length, at, k_text_width, &next, &forced);
            size_t line_end = text.find('\n', static_cast<size_t>(at));
            EXPECT_EQ(static_cast<size_t>(at + n),
                      line_end == std::string::npos ? text.size() : line_end)
                << "installer message " << message << " breaks its line \""
                << text.substr(static_cast<size_t>(at), line_end - static_cast<size_t>(at)) << "\"";
            at = next;
        }
        return rows;
    };
    auto formatted = [](int message) { return format_string(msg_text(message), "C:\\NET\\"); };
    // Builds the longest list: the heading, six indented file names and an empty line.
    std::string changed = text(false, 62);
    for (const char* file :
         {"C:\\CONFIG.SYS", "C:\\AUTOEXEC.BAT", "C:\\KVCLIENT\\NET.CFG", "C:\\WINDOWS\\WIN.INI",
          "C:\\WINDOWS\\SYSTEM.INI", "C:\\WINDOWS\\PROGMAN.INI"})
        changed += std::string("   ") + file + "\n";
    changed += "\n";
    int configured = 0, kept = 0;
    // Two alternative closings that share message 76. They are never shown together, so each is
    // added to the list on its own and compared with the window height.
    for (int m : {98, 78, 76}) configured += rows_of(formatted(m), m);
    for (int m : {17, 75, 79, 76}) kept += rows_of(formatted(m), m);
    int list = rows_of(changed, 62);
    EXPECT_LE(configured + list, k_rows);
    EXPECT_LE(kept + list, k_rows);
    // Called only for the line checks inside rows_of; the number of rows does not matter here.
    rows_of(text(false, 80), 80);
    EXPECT_LE(rows_of(text(false, 268), 268), k_rows);
}

TEST_P(KitTexts, SourcesRoundTripThroughDump) {
    for (const char* name : {"install.msg.src", "panellib.msg.src"}) {
        std::string bytes, dumped, again, error;
        // The sources are read from the source tree, not from the built kit, and the compiler's
        // own error text is shown on failure.
        ASSERT_EQ(msg_compile_source(read_host_file(std::string(KV_SOURCE_DIR) + "/kit/messages/" +
                                                    GetParam().source_folder + name),
                                     &bytes, &error),
                  0)
            << error;
        ASSERT_EQ(msg_dump_source(bytes, &dumped, &error), 0);
        ASSERT_EQ(msg_compile_source(dumped, &again, &error), 0);
        // The compiled bytes are compared rather than the sources, so the dump is free to lay out
        // its source in another way.
        EXPECT_EQ(again, bytes);
    }
    // The files must be closed first, or the change to cached mode would be ignored. The 14
    // characters compared below are well within the 255 that this mode returns.
    msg_close_all();
    msg_configure(MSG_READ_CACHED, 256, 50);
    ASSERT_EQ(msg_open(1, "INSTALL.MSG", nullptr), 1);
    EXPECT_EQ(std::string(msg_text(56)).substr(0, 14), "VeRsIoN=5.1.14");
}

// Every language has a text for every number the English file has, with the same conversions
// in the same order, and none the English file lacks.
TEST_P(KitTexts, EveryLanguageHasEveryEnglishText) {
    // The English files go into two free slots beside those of the tested language and are named
    // by full path, so that KVLANGUAGE has no say in which file is opened.
    ASSERT_EQ(msg_open(2, "C:\\KIT\\KIT\\NLS\\ENGLISH\\INSTALL.MSG", nullptr), 2);
    ASSERT_EQ(msg_open(3, "C:\\KIT\\KIT\\NLS\\ENGLISH\\PANELLIB.MSG", nullptr), 3);
    for (bool library : {false, true}) {
        // Runs past the end of the files on purpose: a number beyond an index reads as empty, so a
        // surplus text on either side shows up. Numbers from 1000 on are not compared.
        for (int n = 0; n < 1000; ++n) {
            std::string theirs = msg_fetch(library ? 3 : 2, n);
            std::string ours = text(library, n);
            std::string label =
                std::string(library ? "library" : "installer") + " message " + std::to_string(n);
            EXPECT_EQ(ours.empty(), theirs.empty()) << label << ": \"" << ours << "\"";
            int e1 = 0, e2 = 0;
            EXPECT_EQ(msg_conversions(ours.c_str(), &e1), msg_conversions(theirs.c_str(), &e2))
                << label << ": \"" << ours << "\"";
        }
    }
}

// The subtitle and the title share the title bar with the clock: together at most 34 columns,
// so that the bar never shortens them.
TEST_P(KitTexts, TitleAndSubtitleFitTheTitleBar) {
    EXPECT_LE(text(false, 2).size() + text(false, 67).size(), 34u)
        << text(false, 2) << text(false, 67);
}

// The language name ends the test name, as in Languages/KitTexts.FixedContents/DEUTSCH, so one
// language can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Languages, KitTexts, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
