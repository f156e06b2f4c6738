// The gauge and the information window, as the headless screen shows them.
#include <gtest/gtest.h>

#include "platform/screen/screen.h"
#include "transfer/gauge.h"
#include "transfer/transfer_state.h"
#include "transfer_fixture.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

class GaugeTest : public TransferTest {
  protected:
    // One row of the screen as text, trailing blanks cut.
    std::string row(int r) {
        std::string s = screen();
        size_t at = 0;
        for (int i = 0; i < r; ++i) at = s.find('\n', at) + 1;
        return s.substr(at, s.find('\n', at) - at);
    }
    // Cells of the bar's row (row 3: the window starts below the header, here of no lines) in
    // the done attribute.
    int filled() {
        int n = 0;
        uint8_t done = scr_attr(2);
        for (int c = 2; c < 78; ++c)
            if (screen_cell(3, c).attribute == done && screen_cell(3, c).character == ' ') ++n;
        return n;
    }
};

TEST_F(GaugeTest, TheBarAndThePercentage) {
    gauge_update(40);  // no gauge yet: nothing drawn
    EXPECT_EQ(row(3), "");
    gauge_open(0);
    EXPECT_EQ(row(1),
              "╔══════════════════════════════════════════════════════════════════════════════╗");
    EXPECT_EQ(row(2),
              "║ Updating configuration files                                                 ║");
    EXPECT_EQ(row(3),
              "║ ░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░░ ║");
    EXPECT_EQ(row(4),
              "║                                      0%                                      ║");
    struct Case {
        int percent, cells;
        const char* text;
    } cases[] = {
        {1, 0, "1%"}, {50, 38, "50%"}, {99, 75, "99%"}, {100, 76, "100%"}, {150, 76, "100%"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        gauge_update(c.percent);
        EXPECT_EQ(filled(), c.cells);
        std::string line = row(4);
        // The text starts at column 38 of the window's interior, 39 of the screen.
        size_t start = 0;
        for (size_t i = 0, column = 0; i < line.size(); ++column) {
            unsigned char b = static_cast<unsigned char>(line[i]);
            if (column == 39) start = i;
            i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        }
        EXPECT_EQ(line.substr(start, std::string(c.text).size()), c.text);
    }
    // The file phase: the title changes and the gauge starts again at 0.
    gauge_open(1);
    EXPECT_EQ(row(2),
              "║ Copying files                                                                ║");
    EXPECT_EQ(filled(), 0);
    gauge_close();
    EXPECT_EQ(row(2), "");
    gauge_update(50);
    EXPECT_EQ(row(3), "");
}

TEST_F(GaugeTest, AnUpdateLeavesTheCurrentWindowCurrent) {
    gauge_open(0);
    int other =
        ptl_create(15, 10, 5, 20, 3, 18, true, nullptr, 0, PTL_FRAME_SINGLE, 0, false, false);
    ASSERT_GE(other, 0);
    ptl_select(other);
    gauge_update(30);
    EXPECT_EQ(ptl_current(), other);
    ptl_remove(other);
    gauge_close();
}

TEST_F(GaugeTest, TheInformationWindow) {
    info_window_open();
    EXPECT_EQ(row(9),
              "  ╔══════════════════════════════════════════════════════════════════════════╗");
    EXPECT_EQ(row(10),
              "  ║ Please wait while the installation runs.                                 ║");
    EXPECT_EQ(row(11),
              "  ║                                                                          ║");
    EXPECT_EQ(row(12),
              "  ║ Copying may take several minutes; the gauge shows how far it has come.   ║");
    EXPECT_EQ(row(20),
              "  ╚══════════════════════════════════════════════════════════════════════════╝");
    // It saved nothing under it: what it showed stays until something is drawn there.
    info_window_close();
    EXPECT_EQ(transfer_state().info_window, -1);
}

}  // namespace
