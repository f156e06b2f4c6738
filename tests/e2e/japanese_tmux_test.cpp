// The Japanese main screen on a real terminal: kvinstall runs in a tmux pane on a Japanese
// machine (code page 932), the pane shows every double-byte character over two columns, so the
// frame's corners and sides stand in their columns; text typed as UTF-8 arrives as the page's
// characters.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo_kit.h"
#include "platform/base/code_page.h"
#include "platform/base/cp437.h"
#include "tmux_pane.h"

namespace {

// The terminal columns at which a glyph stands in a line of the pane (a wide glyph counts two).
std::vector<int> columns_of(const std::string& line, const std::string& glyph) {
    std::vector<int> out;
    int column = 0;
    for (size_t at = 0; at < line.size();) {
        if (line.compare(at, glyph.size(), glyph) == 0) out.push_back(column);
        char32_t c = 0;
        int length =
            utf8_decode(reinterpret_cast<const uint8_t*>(line.data()) + at, line.size() - at, &c);
        if (length <= 0) length = 1;
        column += glyph_wide(c) ? 2 : 1;
        at += static_cast<size_t>(length);
    }
    return out;
}

class JapaneseTmux : public ::testing::Test, public TmuxPane {
  protected:
    void SetUp() override {
        if (!available()) GTEST_SKIP() << "tmux is not installed";
        std::string wrapper =
            "exec 2>/dev/null\nKVDOS_MACHINE=" + kit_.root() +
            "/machine.ini KVLANGUAGE=JAPANESE windir= TZ=UTC LANG=C.UTF-8 LC_ALL=C.UTF-8 " +
            std::string(KV_BIN_DIR) + "/kvinstall\nsleep 600\n";
        write_host_file(kit_.root() + "/wrapper.sh", wrapper);
        std::string error;
        ASSERT_TRUE(
            TmuxPane::start("kvjapan", kit_.root(), kit_.root() + "/wrapper.sh", 80, 25, &error))
            << error;
    }
    void TearDown() override { stop(); }
    DemoKit kit_{"country = 81\n"};
};

TEST_F(JapaneseTmux, TheMainScreenLinesUpAndTakesTypedCharacters) {
    ASSERT_TRUE(wait_for_screen("インストールするモジュール:")) << capture(false);
    ASSERT_TRUE(wait_for_screen("Enter 選択")) << capture(false);
    std::string pane = capture(false);
    std::vector<std::string> lines;
    for (size_t at = 0; at < pane.size();) {
        size_t end = pane.find('\n', at);
        if (end == std::string::npos) end = pane.size();
        lines.push_back(pane.substr(at, end - at));
        at = end + 1;
    }
    ASSERT_GE(lines.size(), 19u) << pane;
    // The title bar: the title, then the clock at the right edge (its last column is 79).
    EXPECT_EQ(lines[0].find(" KV Client 設定  DOS と Windows"), 0u) << lines[0];
    // The main window: its corners and both sides in columns 1 and 78 on every row.
    EXPECT_EQ(columns_of(lines[3], "╔"), std::vector<int>{1}) << lines[3];
    EXPECT_EQ(columns_of(lines[3], "╗"), std::vector<int>{78}) << lines[3];
    EXPECT_EQ(columns_of(lines[18], "╚"), std::vector<int>{1}) << lines[18];
    EXPECT_EQ(columns_of(lines[18], "╝"), std::vector<int>{78}) << lines[18];
    for (int row = 4; row < 18; ++row) {
        std::vector<int> sides = columns_of(lines[static_cast<size_t>(row)], "║");
        ASSERT_FALSE(sides.empty()) << lines[static_cast<size_t>(row)];
        EXPECT_EQ(sides[0], 1) << lines[static_cast<size_t>(row)];
        // The last row of the list carries the scroll mark in the right border's place.
        if (row != 17) {
            EXPECT_EQ(sides.back(), 78) << lines[static_cast<size_t>(row)];
        }
    }
    EXPECT_NE(lines[4].find("ターゲットディレクトリ"), std::string::npos) << lines[4];

    // Typed as UTF-8 (as an input method sends it): two characters of the page, one keystroke each.
    key("-l 'C:\\漢字'");
    ASSERT_TRUE(wait_for_screen("║   C:\\漢字")) << capture(false);
    std::string row = capture(false);
    row = row.substr(row.find("║   C:\\漢字"));
    row = row.substr(0, row.find('\n'));
    EXPECT_EQ(columns_of(row, "║").back(), 77) << row;  // counted from the left side
}

}  // namespace
