// The README's picture of the main screen is the screen kvinstall shows on the demo kit.

#include <string>

#include <gtest/gtest.h>

#include "demo_kit.h"

TEST(ReadmeScreen, TheMainScreenIsTheOneTheReadmeShows) {
    const std::string readme = read_host_file(std::string(KV_SOURCE_DIR) + "/README.md");
    const std::string marker = "<!-- main screen:";
    size_t at = readme.find(marker);
    ASSERT_NE(at, std::string::npos);
    size_t begin = readme.find("```text\n", at);
    ASSERT_NE(begin, std::string::npos);
    // The opening fence is 8 characters long, three backquotes, four letters and the newline, so
    // begin lands on the picture's first character.
    begin += 8;
    size_t end = readme.find("\n```", begin);
    ASSERT_NE(end, std::string::npos);

    DemoKit kit;
    kit.run("dump\n");
    std::string dump = kit.dump();
    size_t rows = dump.find('\n');
    ASSERT_NE(rows, std::string::npos) << dump;
    // The dump's first line is no part of the picture. Newlines at the end are dropped too, since
    // the README text stops short of the newline before its closing fence.
    std::string screen = dump.substr(rows + 1);
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    EXPECT_EQ(readme.substr(begin, end - begin), screen);
}
