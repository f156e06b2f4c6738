// The hand-off file: where it goes for TMP and TEMP, its exact bytes, and the values that must
// not lead to a file anywhere.

#include <gtest/gtest.h>

#include "installer/handoff_file.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_system.h"
#include "temp_machine.h"

namespace {

struct HandoffCase {
    const char* environment;  // [environment] lines
    int written;
    const char* dos_path;  // where the file is, when written
};

}  // namespace

TEST(HandoffFile, GoesToTmpOrTempWithTheConfiguratorPath) {
    const HandoffCase cases[] = {
        {"TEMP = C:\\TEMP\n", 1, "C:\\TEMP\\QTKCFG.TMP"},
        {"TMP = C:\\TMP\\\nTEMP = C:\\TEMP\n", 1, "C:\\TMP\\QTKCFG.TMP"},
        {"TMP = C:\\TMP\n", 1, "C:\\TMP\\QTKCFG.TMP"},
        {"TMP = C:\n", 1, "C:\\QTKCFG.TMP"},
        // An empty TMP names no directory: TEMP is taken.
        {"TMP =\nTEMP = C:\\TEMP\n", 1, "C:\\TEMP\\QTKCFG.TMP"},
        {"TMP =\n", 0, nullptr},
        {"", 0, nullptr},
        // A directory that does not exist gets no file (nor does its parent).
        {"TMP = C:\\NOSUCH\n", 0, nullptr},
    };
    for (const HandoffCase& c : cases) {
        TempMachine m({"C"}, std::string("[environment]\n") + c.environment);
        m.mkdir("C:\\TEMP");
        m.mkdir("C:\\TMP");
        install_settings_reset();
        settings_set_text(install_settings().target_dir, "c:\\net\\");
        EXPECT_EQ(write_handoff_file(), c.written) << c.environment;
        if (c.dos_path) {
            EXPECT_EQ(m.read(c.dos_path), "C:\\NET\\BIN\\CONFIGD.EXE") << c.environment;
        }
        if (!c.written) {
            EXPECT_FALSE(m.exists("C:\\QTKCFG.TMP"));
            EXPECT_FALSE(m.exists("C:\\NOSUCH"));
        }
    }
}

TEST(HandoffFile, AValueTooLongForThePathWritesNothing) {
    const std::string folder(245, 'D');
    TempMachine m({"C"}, "[environment]\nTMP = C:\\" + folder + "\n");
    m.mkdir("C:\\" + folder);
    install_settings_reset();
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
    EXPECT_EQ(write_handoff_file(), 0);
    EXPECT_FALSE(m.exists("C:\\" + folder + "\\QTKCFG.TMP"));
    EXPECT_FALSE(m.exists("C:\\" + folder + "\\QTKCFG.T"));
}
