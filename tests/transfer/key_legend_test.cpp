// The legend line built from the flags.
#include <gtest/gtest.h>

#include "transfer/key_legend.h"
#include "transfer_fixture.h"
#include "ui/frame.h"

namespace {

class KeyLegendTest : public TransferTest {
  protected:
    std::string legend_line() {
        std::string s = screen();
        // The last of the 25 rows.
        size_t end = s.size() - 1;
        // The text ends in a line feed at index end, so the search starts one character before it.
        // When the last row is blank, that character is the line feed of the row above, start
        // equals end and the answer is empty.
        size_t start = s.rfind('\n', end - 1) + 1;
        return s.substr(start, end - start);
    }
};

TEST_F(KeyLegendTest, EntriesFollowTheFlags) {
    UiFrameOptions o;
    o.title_lines = 0;
    ASSERT_EQ(frame_start(o), 0);
    struct Case {
        unsigned flags, flags2;
        const char* line;
    } cases[] = {
        {0, 0, "Tab Next field   Tab Next field   Esc Leave   Enter Choose"},
        {LEGEND_LEAVE | LEGEND_CHOOSE, 0,
         "Tab Next field   Tab Next field   Esc Leave   Enter Choose"},
        {LEGEND_LEAVE, LEGEND2_CANCEL, "Tab Next field   Tab Next field   Esc Cancel"},
        {LEGEND_ACCEPT | LEGEND_HELP | LEGEND_NEXT_MEDIUM, 0,
         "Tab Next field   Tab Next field   Enter Accept   F1 Help   F6 Next disk"},
        {LEGEND_MORE | LEGEND_KEYS | LEGEND_MARK, 0,
         "Tab Next field   Tab Next field   PgDn More   F9 Keys   Space Mark"},
    };
    // No flags at all give the same line as Leave and Choose together, and Cancel in flags2 takes
    // the place of Leave; the two field entries appear in each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(show_key_legend(c.flags, c.flags2), 0);
        EXPECT_EQ(legend_line(), c.line);
        clear_key_legend();
        EXPECT_EQ(legend_line(), "");
    }
    // Clearing with nothing shown leaves the line alone.
    clear_key_legend();
    frame_stop();
}

}  // namespace
