// Component operations on a headless screen: the token rules, the status box of each
// operation, and the work handed to the editors.

#include <gtest/gtest.h>

#include <cstring>

#include "editors/editor_hooks.h"
#include "editors/program_groups.h"
#include "editors/text_file_editor.h"
#include "installer/operations.h"
#include "installer_fixture.h"
#include "platform/dos/dos_clock.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "ui/error_screen.h"
#include "ui/portal.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

namespace {

// Each test hands rule lines to run_operation on a headless screen and checks the result, the text
// shown, the files on the temporary machine and the counters in installer_run(). The box number
// lives in the fixture, so several runs in one test share it as the lines of one installation
// would.
class Operations : public InstallerTest {
  protected:
    void SetUp() override {
        // This takes the place of the base SetUp. It must come first: start makes a new machine
        // and resets messages and settings, so files, slot 0 and directories set before it would
        // be lost.
        start({"C"}, "[environment]\nPATH = C:\\WINDOWS\n");
        put_kit_messages(*machine_, {"PANELLIB.MSG", "PANELLIB.IDX"});
        ASSERT_EQ(msg_open(0, "PANELLIB.MSG", nullptr), 0);
        ASSERT_EQ(err_open(), 0);
        ASSERT_NO_FATAL_FAILURE(start_text_screen(""));
        InstallSettings& s = install_settings();
        settings_set_text(s.target_dir, "C:\\NET\\");
        settings_set_text(s.windows_dir, "C:\\WINDOWS\\");
        set_system_file_dir();
        machine_->mkdir("C:\\NET");
        machine_->mkdir("C:\\WINDOWS");
    }
    void TearDown() override {
        // The screen and the interface state go first, while the messages are still open; the base
        // then resets messages and settings.
        screen_reset();
        ui_state_reset();
        InstallerTest::TearDown();
    }
    // Runs a line as the walks hand it over; the status box's text in *shown.
    int run(const std::string& line, std::string* shown = nullptr) {
        // The zeroed buffer and the copy of at most 255 characters keep the line terminated. A
        // longer test line would be cut without notice.
        char buffer[256] = {};
        std::strncpy(buffer, line.c_str(), sizeof buffer - 1);
        int result = run_operation(buffer, &box_);
        // The screen is read after the operation has returned, so this relies on the box still
        // being up then.
        if (shown) *shown = box_text();
        return result;
    }
    // This is the text of the whole screen, not of the box alone, so tests look for a part of it
    // with shows.
    std::string box_text() {
        std::string text = screen_dump_text();
        return text;
    }
    int box_ = -1;
};

bool shows(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
}

}  // namespace

TEST_F(Operations, NamesAreCaseBlindAndUnknownOnesAreSkipped) {
    machine_->write("C:\\WINDOWS\\WIN.INI", "[windows]\r\nload=\r\n");
    std::string shown;
    EXPECT_EQ(run("A_RULE r[modini] f[WIN.INI] s[windows] k[load] v[X.EXE]\n", &shown), 1);
    EXPECT_TRUE(shows(shown, "Updating WIN.INI")) << shown;
    // The name without a directory leads to the Windows directory, and the empty load= line is
    // filled in place, not followed by a second one.
    EXPECT_EQ(machine_->read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\nload=X.EXE\r\n");
    // Kept to prove that a skipped line leaves the box number as the last real operation set it.
    int before = box_;
    EXPECT_EQ(run("A_RULE r[Copy] f[WIN.INI]\n"), 0);
    EXPECT_EQ(box_, before);  // nothing shown, nothing closed
    EXPECT_EQ(run("AN_ENTRY f[1] p[X]\n"), 0);
}

TEST_F(Operations, TokensAreFoundFromTheNameOnAndUsedAsTheyStand) {
    // "s[" before the name is not the section; blanks inside a value stay.
    EXPECT_EQ(run("s[no] A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[SET A= 1 ] o[append]\n"), 1);
    // The file did not exist before, and the appended text follows an empty first line. The blank
    // after the 1 is still there.
    EXPECT_EQ(machine_->read("C:\\AUTOEXEC.BAT"), "\r\nSET A= 1 \r\n");
}

TEST_F(Operations, ARuleWithoutItsTokensIsNotRunAndSaysWhichIsMissing) {
    machine_->write("C:\\WINDOWS\\WIN.INI", "[windows]\r\n");
    std::string shown;
    EXPECT_EQ(run("A_RULE r[ModIni] f[WIN.INI] s[windows] v[X]\n", &shown), 0);
    EXPECT_TRUE(shows(shown, "The rule ModIni was not run: its k[...] token is missing.")) << shown;
    EXPECT_EQ(installer_run().rules_skipped, 1);
    // The missing token is noticed before the file is touched.
    EXPECT_EQ(machine_->read("C:\\WINDOWS\\WIN.INI"), "[windows]\r\n");
    // A value without its "]" is missing too.
    EXPECT_EQ(run("A_RULE r[CreateDir] f[BIN\n"), 0);
    EXPECT_FALSE(machine_->exists("C:\\NET\\BIN"));
    // The counter runs on through the test: one for ModIni, one for CreateDir.
    EXPECT_EQ(installer_run().rules_skipped, 2);
}

TEST_F(Operations, ARuleWhoseFileIsADeviceIsNotRun) {
    std::string shown;
    // Neither the blank before the name nor the extension hides the device: DOS takes LPT1.BAT for
    // LPT1.
    EXPECT_EQ(run("A_RULE r[ModFile] f[\\ LPT1.BAT] s[X] o[Append]\n", &shown), 0);
    EXPECT_TRUE(shows(shown, "The rule ModFile was not run: its file \\ LPT1.BAT is a device"))
        << shown;
    EXPECT_EQ(run("A_RULE r[AddIcon] t[KV] g[con.grp] n[X] c[X.EXE]\n"), 0);
    // The group file con.grp counts as a device too, in lower case as well. Refused rules have
    // their own counter, apart from those skipped for a missing token.
    EXPECT_EQ(installer_run().rules_refused, 2);
    EXPECT_EQ(installer_run().rules_skipped, 0);
}

TEST_F(Operations, AddIconTakesTheCommandAsIconUnlessAnIconFileIsNamed) {
    std::string shown;
    EXPECT_EQ(run("A_RULE r[AddIcon] t[KV] g[KV.GRP] n[Start] c[BIN\\START.EXE]\n", &shown), 1);
    // The box shows the group without its extension and the command without its directory.
    EXPECT_TRUE(shows(shown, "Group KV: adding START.EXE")) << shown;
    EXPECT_EQ(run("A_RULE r[AddIcon] t[KV] g[KV.GRP] n[Setup] c[SETUP.EXE] f[KV.ICO] i[2]\n"), 1);
    GroupRecord group;
    ASSERT_EQ(read_group_file("C:\\WINDOWS\\KV.GRP", &group), 0);
    // Exactly two items are needed for the loop below, which takes any item not named Start for
    // Setup and so does not depend on their order in the file.
    ASSERT_EQ(group.items.size(), 2u);
    const GroupItem* start = nullptr;
    const GroupItem* setup = nullptr;
    for (const GroupItem& item : group.items) (item.strings[0] == "Start" ? start : setup) = &item;
    ASSERT_TRUE(start && setup);
    EXPECT_EQ(start->strings[1], "C:\\NET\\BIN\\START.EXE");
    // strings[1] is the command and strings[2] the icon's file. Without f[...] both are the same
    // path below the target directory, and the icon index is 0.
    EXPECT_EQ(start->strings[2], "C:\\NET\\BIN\\START.EXE");
    EXPECT_EQ(group_word(start->record, ITEM_ICON_INDEX), 0);
    EXPECT_EQ(setup->strings[2], "C:\\NET\\KV.ICO");
    EXPECT_EQ(group_word(setup->record, ITEM_ICON_INDEX), 2);
}

TEST_F(Operations, BackupFileCopiesTheInstalledFileUnderItsUpperCaseName) {
    machine_->write("C:\\WINDOWS\\SYSTEM.INI", "[boot]\r\n");
    machine_->write("C:\\CONFIG.SYS", "FILES=30\r\n");
    std::string shown;
    EXPECT_EQ(run("A_RULE r[BackupFile] f[windows\\system.ini]\n", &shown), 1);
    EXPECT_TRUE(shows(shown, "Backing up SYSTEM.INI")) << shown;
    EXPECT_EQ(run("A_RULE r[BackupFile] f[\\CONFIG.SYS]\n"), 1);
    // SetUp makes C:\NET but not its INSTALL directory, so the rule has to create it before the
    // first copy.
    EXPECT_EQ(machine_->read("C:\\NET\\INSTALL\\SYSTEM.INI"), "[boot]\r\n");
    EXPECT_EQ(machine_->read("C:\\NET\\INSTALL\\CONFIG.SYS"), "FILES=30\r\n");
}

TEST_F(Operations, TheKitsProtectedEntriesStay) {
    // Set in the test itself, since start resets the editors each time.
    editors_set_text_source([](int n) -> const char* { return msg_text(n); });
    // system.drv is the kit's, not among the editors' own: the kit's texts decide.
    const std::string ini = "[boot]\r\nsystem.drv=vga.drv\r\n";
    machine_->write("C:\\WINDOWS\\SYSTEM.INI", ini);
    // The result is 1 although the file stays as it was: it tells that the rule was run, not that
    // something changed.
    EXPECT_EQ(run("A_RULE r[ModIni] f[SYSTEM.INI] s[boot] k[system.drv] v[KV.DRV]\n"), 1);
    EXPECT_EQ(machine_->read("C:\\WINDOWS\\SYSTEM.INI"), ini);
}
