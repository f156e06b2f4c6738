// The gauge's percentage: 16-bit steps of 327 that round each step down, so that it differs
// from exact division on purpose.

#include <gtest/gtest.h>

#include "installer/operations.h"

TEST(Percent, StepsOf327RoundEachStepDown) {
    struct Case {
        int done, total, expected;
    } cases[] = {
        {0, 400, 0},    {1, 400, 0},      {200, 400, 50},  {327, 327, 100}, {328, 400, 81},
        {400, 400, 99}, {1000, 1000, 97}, {654, 654, 100}, {655, 655, 98},  {30000, 30000, 91},
        {5, 10, 50},    {0, 0, 0},        {17, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percent(c.done, c.total), c.expected) << c.done << " of " << c.total;
}

TEST(PathFileName, NameAndExtensionAfterTheLastSeparator) {
    EXPECT_STREQ(path_file_name("C:\\WINDOWS\\WIN.INI"), "WIN.INI");
    EXPECT_STREQ(path_file_name("C:WIN.INI"), "WIN.INI");
    EXPECT_STREQ(path_file_name("NET.CFG"), "NET.CFG");
    EXPECT_STREQ(path_file_name("C:\\NET\\"), "");
}
