// The demo kit in German (code page 850) and Japanese (code page 932): the same installation
// as in English, its screens in the language's texts, glyphs and clock, double-byte text typed
// into the directory fields and folders named with it.

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_kit.h"
#include "platform/base/code_page.h"
#include "platform/base/cp437.h"

namespace {

struct Language {
    const char* name;
    const char* machine;
    const char* closing;  // a line of the closing window
    const char* clock;    // the title bar's date and time
    const char* later;    // the end of the text after the first newer file's answer
};

void PrintTo(const Language& l, std::ostream* out) {
    *out << l.name;
}

const Language kLanguages[] = {
    {"DEUTSCH", "country = 49\ncode_page = 850\n",
     "Die Dateien des KV Client sind installiert und eingerichtet.", "Samstag  5 März  1994  9:05",
     "Nein ersetzt alle ohne Frage."},
    {"JAPANESE", "country = 81\n", "KV Client のファイルをインストールし、構成しました。",
     "土曜日  1994 3月  5  9:05", "ずにすべて置き換えます。"},
};

const std::string k_to_boxes = "Down arrow\nDown arrow\nDown arrow\nDown arrow\nDown arrow\n";
const std::string k_all_modules =
    k_to_boxes + "Space\nDown arrow\nSpace\nDown arrow\nSpace\nDown arrow\n";

std::string screen_text(const std::string& screen) {
    std::string text = screen.substr(screen.find('\n') + 1);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Every character on a screen is whole: no replacement glyph, and no row wider than the
// screen's 80 columns as a terminal counts them (a wide character takes two).
void expect_whole_characters(const std::string& screen) {
    EXPECT_EQ(screen.find("\uFFFD"), std::string::npos) << screen;
    size_t start = screen.find('\n') + 1;
    while (start < screen.size()) {
        size_t end = screen.find('\n', start);
        if (end == std::string::npos) end = screen.size();
        int columns = 0;
        const uint8_t* p = reinterpret_cast<const uint8_t*>(screen.data()) + start;
        size_t n = end - start;
        while (n > 0) {
            char32_t c = 0;
            int length = utf8_decode(p, n, &c);
            if (length <= 0) length = 1;
            columns += glyph_wide(c) ? 2 : 1;
            p += length;
            n -= static_cast<size_t>(length);
        }
        EXPECT_LE(columns, 80) << screen.substr(start, end - start);
        start = end + 1;
    }
}

class Languages : public ::testing::TestWithParam<Language> {
  protected:
    DemoKit kit{GetParam().machine};
    ProgramRun run(const std::string& keys) {
        return kit.run(keys, {std::string("KVLANGUAGE=") + GetParam().name});
    }
};

// docs/demo.md shows the main screen of each language; it is the screen kvinstall shows.
TEST_P(Languages, TheMainScreenIsTheOneTheDocsShow) {
    const std::string docs = read_host_file(std::string(KV_SOURCE_DIR) + "/docs/demo.md");
    size_t at = docs.find(std::string("<!-- main screen ") + GetParam().name);
    ASSERT_NE(at, std::string::npos);
    size_t begin = docs.find("```text\n", at) + 8;
    size_t end = docs.find("\n```", begin);
    ASSERT_NE(end, std::string::npos);
    run("dump\n");
    ASSERT_EQ(kit.screens().size(), 1u) << kit.dump();
    EXPECT_EQ(docs.substr(begin, end - begin), screen_text(kit.screens()[0]));
}

std::vector<std::string> paths(const std::map<std::string, std::string>& written) {
    std::vector<std::string> out;
    for (const auto& [path, bytes] : written) out.push_back(path);
    return out;
}

const std::string k_interactive = k_all_modules + "Enter\ndump\nEnter\nEnter\n";

// What a run of the demo kit writes: interactive, or unattended from a USER.RSP.
struct Written {
    std::vector<std::string> files;
    std::string autoexec;
};
Written written_by(const Language* language, bool unattended) {
    DemoKit kit(language ? language->machine : "");
    if (unattended) {
        std::string rsp = DemoKit::source("disk1/DEFAULT.RSP");
        size_t at = rsp.find("[Install Switches]");
        rsp.insert(rsp.find('\n', at) + 1, "NoInterface=True\r\n");
        write_host_file(kit.root() + "/disks/disk1/USER.RSP", rsp);
    }
    std::vector<std::string> env;
    if (language) env.push_back(std::string("KVLANGUAGE=") + language->name);
    // The unattended run shows the closing text and its alert too.
    ProgramRun run = kit.run(unattended ? "Enter\nEnter\n" : k_interactive, env);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    if (language && !unattended) {
        EXPECT_EQ(kit.screens().size(), 1u) << kit.dump();
        std::string closing = kit.screens().empty() ? "" : kit.screens()[0];
        EXPECT_NE(closing.find(language->closing), std::string::npos) << closing;
        EXPECT_NE(closing.find(language->clock), std::string::npos) << closing;
        expect_whole_characters(closing);
    }
    return {paths(kit.written()), kit.c("C:\\AUTOEXEC.BAT")};
}

// The interactive and the unattended installation write what they write in English.
TEST(LanguageRuns, InstallationsWriteWhatTheEnglishOnesWrite) {
    for (bool unattended : {false, true}) {
        Written english = written_by(nullptr, unattended);
        for (const Language& l : kLanguages) {
            SCOPED_TRACE(std::string(l.name) + (unattended ? " unattended" : " interactive"));
            Written ours = written_by(&l, unattended);
            EXPECT_EQ(ours.files, english.files);
            EXPECT_EQ(ours.autoexec, english.autoexec);
        }
    }
}

// An alert whose lines break on double-byte characters (a newer file's question) and the title
// bar keep every character whole.
TEST_P(Languages, AlertsBreakOnWholeCharacters) {
    struct stat st {};
    ASSERT_EQ(stat(kit.host("C:\\KVCLIENT\\KVNET.EXE").c_str(), &st), 0);
    std::string keys =
        k_to_boxes + "Space\nPgDn\nEnter\ndump\nEnter\ndump\nEnter\n" + "Enter\nEnter\n";
    // The tree's KVNET.EXE made newer than the kit's: the installer asks.
    std::string touch = "touch -d '1999-01-01' '" + kit.host("C:\\KVCLIENT\\KVNET.EXE") + "'";
    ASSERT_EQ(std::system(touch.c_str()), 0);
    ProgramRun r = run(keys);
    EXPECT_EQ(r.exit_code, 1) << r.err << kit.dump();
    ASSERT_GE(kit.screens().size(), 2u) << kit.dump();
    // The long text after the answer breaks where the window's width ends: in Japanese inside
    // a run of double-byte characters.
    EXPECT_NE(kit.screens()[1].find(GetParam().later), std::string::npos) << kit.screens()[1];
    for (const std::string& s : kit.screens()) expect_whole_characters(s);
}

INSTANTIATE_TEST_SUITE_P(Kit, Languages, ::testing::ValuesIn(kLanguages),
                         [](const ::testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.name);
                         });

// A Japanese target directory typed on the main screen, moved through and edited character by
// character, is checked and installed into: 表 ends in the byte 5Ch, which is no backslash there.
TEST(JapaneseKit, ADoubleByteTargetIsTypedEditedAndInstalledInto) {
    DemoKit kit("country = 81\n");
    ProgramRun run = kit.run("\"C:\\漢字表\"\nLeft arrow\nBackspace\n\"a\"\nEnter\ndump\n" +
                                 k_to_boxes + "Space\nPgDn\nEnter\nEnter\nEnter\n",
                             {"KVLANGUAGE=JAPANESE"});
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    ASSERT_EQ(kit.screens().size(), 1u) << kit.dump();
    EXPECT_NE(kit.screens()[0].find("║   C:\\漢A表\\    "), std::string::npos) << kit.screens()[0];
    // The hand-off file names the program in the DOS bytes; the host folder is readable UTF-8.
    EXPECT_EQ(kit.c("C:\\TEMP\\QTKCFG.TMP"),
              "C:\\\x8a\xbf"
              "A\x95\x5c\\BIN\\CONFIGD.EXE");
    EXPECT_EQ(read_host_file(kit.root() + "/dos/c/漢A表/README.TXT"),
              DemoKit::source("disk1/README.TXT"));
}

}  // namespace
