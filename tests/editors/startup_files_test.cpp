// AUTOEXEC.BAT's PATH line and the PATH search.

#include <gtest/gtest.h>

#include <string>

#include "editor_fixture.h"
#include "editors/startup_files.h"
#include "installer/settings/install_settings.h"

// Runs the AUTOEXEC.BAT edit and the PATH search on a temporary machine whose drives, environment
// and boot drive come from a drive list and INI text. A test builds the machine first, then resets
// the editors' settings, then places its files, and at the end compares the file's bytes or the
// returned directory. The two functions split PATH differently: the edit also takes a comma as a
// separator, the search does not.
TEST(AddWindowsToPath, Cases) {
    const std::string line = "PATH C:\\WINDOWS;%path%\r\n";
    struct {
        const char* name;
        const char* environment;  // [environment] lines
        bool has_autoexec;
        std::string before;
        std::string after;  // "" with !has_autoexec and nothing added: no file
    } cases[] = {
        {"missing AUTOEXEC.BAT: an empty line and the PATH line", "PATH = C:\\DOS\n", false, "",
         "\r\n" + line},
        {"appended after an empty line", "PATH = C:\\DOS\n", true, "@ECHO OFF\r\n",
         "@ECHO OFF\r\n\r\n" + line},
        {"lower case with a trailing backslash is recognised", "PATH = C:\\DOS;c:\\windows\\\n",
         true, "X\r\n", "X\r\n"},
        {"relative to the current directory", "PATH = C:\\DOS;WINDOWS\n", true, "X\r\n", "X\r\n"},
        {"entries split at commas and blanks", "PATH = C:\\DOS,C:\\WINDOWS\n", true, "X\r\n",
         "X\r\n"},
        {"no PATH: nothing", "", true, "X\r\n", "X\r\n"},
        {"the line from an earlier run is not added twice", "PATH = C:\\DOS\n", true,
         "X\r\n\r\npath c:\\windows;%PATH%\r\n", "X\r\n\r\npath c:\\windows;%PATH%\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The current directory is set to the root so that the relative entry WINDOWS stands for
        // C:\WINDOWS, the directory made below.
        TempMachine m({"C"}, std::string("[environment]\n") + c.environment +
                                 "[machine]\nboot = C\ncurrent = C:\\\n");
        reset_editor_world();
        m.mkdir("C:\\WINDOWS");
        if (c.has_autoexec) m.write("C:\\AUTOEXEC.BAT", c.before);
        add_windows_to_path();
        EXPECT_EQ(m.read("C:\\AUTOEXEC.BAT"), c.after);
    }
}

TEST(AddWindowsToPath, CanonicalFormOfTheWindowsDirectory) {
    TempMachine m({"C", "D"}, "[environment]\nPATH = C:\\DOS\n[machine]\nboot = D\n");
    reset_editor_world();
    // The ".." removes "win", the letters become upper case and the trailing backslash goes, which
    // leaves C:\WIN31 in the line. The file lands on D because the machine boots from there.
    settings_set_text(install_settings().windows_dir, "c:\\win\\..\\WIN31\\");
    add_windows_to_path();
    EXPECT_EQ(m.read("D:\\AUTOEXEC.BAT"), "\r\nPATH C:\\WIN31;%path%\r\n");
}

TEST(FindOnPath, Cases) {
    // The search splits at semicolons alone, so "C:\DOS,C:\WIN" is one entry that names no
    // directory, and the hit comes from the last entry.
    TempMachine m({"C"}, "[environment]\nPATH = C:\\DOS,C:\\WIN;C:\\DOS;c:\\win;\n");
    reset_editor_world();
    m.write("C:\\WIN\\WIN.COM", "x");
    m.write("C:\\ROOT.COM", "x");
    char dir[80] = "unchanged";
    EXPECT_EQ(find_on_path("WIN.COM", dir, sizeof dir), 1);
    EXPECT_STREQ(dir, "c:\\win");  // as PATH writes it; the ","-joined entry is no directory
    EXPECT_EQ(find_on_path("WIN.COM", nullptr, 0), 1);
    EXPECT_EQ(find_on_path("NONE.COM", dir, sizeof dir), 0);
    // The machine built last is the one searched: ROOT.COM written to the older m is not found,
    // the same file written to this one is.
    TempMachine empty({"C"}, "[environment]\nPATH = C:\\DOS;;C:\\WIN\n");
    m.write("C:\\ROOT.COM", "x");
    EXPECT_EQ(find_on_path("ROOT.COM", dir, sizeof dir), 0);
    empty.write("C:\\ROOT.COM", "x");
    EXPECT_EQ(find_on_path("ROOT.COM", dir, sizeof dir), 1);  // the empty entry is the root
    EXPECT_STREQ(dir, "");
    TempMachine none({"C"});
    EXPECT_EQ(find_on_path("WIN.COM", dir, sizeof dir), 0);
}
