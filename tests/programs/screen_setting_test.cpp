// The screen setting KVDOS_SCREEN: every device and option is checked, and a program with a
// refused setting ends at its first screen with exit code 3 and the reason.

#include <gtest/gtest.h>

#include <string>

#include "platform/screen/screen.h"
#include "temp_machine.h"

// Feeds screen_setting_parse tables of accepted and refused texts, then starts a whole program
// with refused ones to see that the parser's verdict reaches the user. Accepted texts are compared
// field by field, refused ones by a piece of their message.
TEST(ScreenSetting, DevicesAndOptions) {
    using D = ScreenSetting::Device;
    struct Good {
        const char* text;
        D device;
        bool colour;
        int steps;
    };
    // Texts without options show the defaults, colour and no animation; 1 and 100 are the two ends
    // of the range for animation steps.
    const Good good[] = {
        {"", D::choose, true, SCREEN_ANIMATION_NONE},
        {"terminal", D::terminal, true, SCREEN_ANIMATION_NONE},
        {"headless", D::headless, true, SCREEN_ANIMATION_NONE},
        {"headless,mono", D::headless, false, SCREEN_ANIMATION_NONE},
        {"headless,animation=1", D::headless, true, 1},
        {"headless,animation=100,mono", D::headless, false, 100},
    };
    for (const Good& g : good) {
        ScreenSetting s;
        std::string error;
        ASSERT_EQ(screen_setting_parse(g.text, &s, &error), 0) << g.text << ": " << error;
        EXPECT_EQ(s.device, g.device) << g.text;
        EXPECT_EQ(s.colour, g.colour) << g.text;
        EXPECT_EQ(s.animation_steps, g.steps) << g.text;
    }
    // A null text, as for a variable that is not set, is accepted like the empty one and leaves
    // the device to be chosen.
    ScreenSetting unset;
    std::string error;
    EXPECT_EQ(screen_setting_parse(nullptr, &unset, &error), 0);
    EXPECT_EQ(unset.device, D::choose);

    struct Bad {
        const char* text;
        const char* said;
    };
    // A trailing comma counts as an option with an empty name and is refused. 0 and 101 lie just
    // outside the range, and 6x is refused although it begins with a valid number.
    const Bad bad[] = {
        {"nonsense", "KVDOS_SCREEN=nonsense: no such screen"},
        {"headlessly", "no such screen"},  // more than the device's name
        {"Headless", "no such screen"},
        {"headless,bogus", "the headless screen has no option bogus"},
        {"headless,", "the headless screen has no option "},
        {"headless,mono,", "the headless screen has no option "},
        {"terminal,mono", "the terminal takes no options"},
        {"headless,animation=0", "from 1 to 100, not 0"},
        {"headless,animation=101", "from 1 to 100, not 101"},
        {"headless,animation=6x", "from 1 to 100, not 6x"},
        {"headless,animation=", "from 1 to 100, not "},
    };
    for (const Bad& b : bad) {
        ScreenSetting s;
        std::string why;
        EXPECT_EQ(screen_setting_parse(b.text, &s, &why), -1) << b.text;
        EXPECT_NE(why.find(b.said), std::string::npos) << b.text << ": " << why;
    }
}

TEST(ScreenSetting, ARefusedSettingEndsTheProgramWithThree) {
    for (const char* setting : {"nonsense", "headless,bogus"}) {
        ProgramRun r = run_program({std::string(KV_BIN_DIR) + "/kvuitour"},
                                   {std::string("KVDOS_SCREEN=") + setting});
        EXPECT_EQ(r.exit_code, 3) << setting << "\n" << r.out << r.err;
        // Searching backwards from position 0 can match only at the very start, so any output
        // ahead of the reason fails the test.
        EXPECT_EQ(r.err.rfind(std::string("kvdos: KVDOS_SCREEN=") + setting + ": ", 0), 0u)
            << r.err;
    }
}
