// The main screen's module labels and the driver's gauge total of a module's file phase.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installer/description/packing_list.h"
#include "installer/interactive_install.h"
#include "installer/main_screen.h"
#include "installer_fixture.h"

TEST_F(InstallerTest, ModuleLabelsFillTheirWidthWithTheSizeLast) {
    struct Case {
        const char* name;
        uint16_t kb;
        int width;
        const char* label;
    } cases[] = {
        {"NET", 200, 30, "     NET?               200K"},
        {"Client", 0, 24, "     Client?          "},
        {"Remote", 25, 24, "     Remote?       25K"},
    };
    for (const Case& c : cases) {
        install_settings().components[3].size_kb = c.kb;
        char label[MODULE_LABEL_SIZE];
        module_label(label, sizeof label, c.name, 3, c.width);
        EXPECT_EQ(std::string(label), c.label) << c.name;
        EXPECT_EQ(static_cast<int>(std::strlen(label)), c.width - 2) << c.name;
    }
}

// A module whose entries carry no counted size would leave the gauge at 0 for its whole file
// phase: each of its copyable entry lines counts one instead.
TEST_F(InstallerTest, EntriesWithoutSizesStillCountForTheGauge) {
    machine_->write("C:\\KIT\\PACKING.LST",
                    "BEGIN_GROUP n[Sized]\r\n AN_ENTRY f[1] p[A.EXE] s[100] \r\n"
                    " AN_ENTRY f[1] p[B.EXE] s[100] \r\nEND_GROUP\r\n"
                    "BEGIN_GROUP n[Unsized]\r\n BEGIN_SET n[Files]\r\n"
                    "  AN_ENTRY f[1] p[A.EXE] s[100]\r\n  AN_ENTRY f[2] p[B.EXE]\r\n"
                    "  AN_ENTRY f[2] p[C.EXE] s[]\r\n END_SET\r\nEND_GROUP\r\n");
    settings_set_text(install_settings().packing_list_path, "C:\\KIT\\PACKING.LST");
    EXPECT_EQ(module_entry_total("Sized", 2), 2);
    EXPECT_EQ(module_entry_total("Unsized", 0), 2);  // s[] is never copied, so never counted
    EXPECT_EQ(module_entry_total("Missing", 0), 0);
    pl_close();
}
