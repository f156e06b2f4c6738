// The text file editors: line rules as tables of files before and after, path resolution and
// path variables, the small file operations.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "editor_fixture.h"
#include "editors/editor_hooks.h"
#include "editors/net_cfg.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"

namespace {

// Runs the text editing operations on files of a temporary DOS machine and compares the resulting
// bytes. Rule tables made of EditCase rows go through run_cases, which builds a new machine and
// resets the editor settings for each row, so rows do not depend on their order. The other tests
// do those steps themselves, and change install_settings() only after reset_editor_world(), which
// would otherwise undo the change. Relative file names land in C:\NET, the target directory after
// a reset. The last tests cover paths too long to use, file attributes, and a file of about 900000
// bytes.
struct EditCase {
    const char* name;
    const char* file;    // DOS path of the file the operation edits
    std::string before;  // "" with `missing`: no file
    bool missing;
    // Returns nothing, so a result code of the operation is dropped; these tables judge an edit
    // only by the file it leaves.
    std::function<void()> edit;
    std::string after;
};

// The machine must exist and the settings be reset before the file is written and edited. The
// final count demands exactly one file on the whole machine, so a leftover work file fails the
// row, and so does a row with a missing file whose edit creates none.
void run_cases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine m({"C"});
        reset_editor_world();
        if (!c.missing) m.write(c.file, c.before);
        c.edit();
        EXPECT_EQ(m.read(c.file), c.after);
        // Nothing but the file itself is left in its folder.
        FileSet files = snapshot(m);
        EXPECT_EQ(files.size(), 1u);
    }
}

// Longer than 255 characters, so an operation that handles a line in pieces has to join them again
// without adding a line end.
const std::string kLong300(300, 'x');
// The text is 2 + 253 = 255 characters. Reading 255 characters at a time would leave the CR LF as
// a piece of its own, which could pass for an empty line and end the section too early.
const std::string kLine255 = "a=" + std::string(253, 'y');  // with CR LF: a 257-byte line

}  // namespace

TEST(IniSetValue, LineRules) {
    const char* f = "C:\\NET\\TEST.INI";
    // The returned closure copies the three pointers, not the text. That is enough here because
    // the rows pass string literals, which outlive the table. The name "test.ini" has no directory
    // and so resolves to the same file as f.
    auto set = [](const char* s, const char* k, const char* v) {
        return [=] { ini_set_value("test.ini", s, k, v); };
    };
    // A new key goes before the empty line or section line that ends its section, or at the end of
    // the file. An existing key is replaced in place, with two exceptions: a value of blanks only
    // is kept and added to, so "k=  \t" becomes "k=  \tv", and load in [windows] is a list, so
    // A.EXE grows to "A.EXE B.EXE" unless the value is already in it.
    run_cases({
        {"section missing: empty line, section, key at the end", f, "[a]\r\nx=1\r\n", false,
         set("s", "k", "v"), "[a]\r\nx=1\r\n\r\n[s]\r\nk=v\r\n"},
        {"missing file starts with an empty line", f, "", true, set("s", "k", "v"),
         "\r\n[s]\r\nk=v\r\n"},
        {"last section without an empty line: key at the very end", f, "[s]\r\na=1\r\n", false,
         set("S", "k", "v"), "[s]\r\na=1\r\nk=v\r\n"},
        {"last line without a line end keeps its text apart", f, "[s]\r\na=1", false,
         set("s", "k", "v"), "[s]\r\na=1\r\nk=v\r\n"},
        {"key replaced with the operation's spelling", f, "[S]\r\nK=old\r\nother=1\r\n\r\n[t]\r\n",
         false, set("s", "k", "new"), "[S]\r\nk=new\r\nother=1\r\n\r\n[t]\r\n"},
        {"key added before the empty line that ends the section", f,
         "[s]\r\na=1\r\n\r\n[t]\r\nb=2\r\n", false, set("s", "k", "v"),
         "[s]\r\na=1\r\nk=v\r\n\r\n[t]\r\nb=2\r\n"},
        {"key added before the next section line", f, "[s]\r\na=1\r\n[t]\r\n", false,
         set("s", "k", "v"), "[s]\r\na=1\r\nk=v\r\n[t]\r\n"},
        {"a key that occurs twice is changed twice", f, "[s]\r\nk=1\r\nk=2\r\n", false,
         set("s", "k", "3"), "[s]\r\nk=3\r\nk=3\r\n"},
        {"blank value keeps its blanks", f, "[s]\r\nk=  \t\r\n", false, set("s", "k", "v"),
         "[s]\r\nk=  \tv\r\n"},
        {"load list of [windows] grows", f, "[windows]\r\nload=A.EXE\r\n\r\n", false,
         set("windows", "load", "B.EXE"), "[windows]\r\nload=A.EXE B.EXE\r\n\r\n"},
        {"load list already holding the value stays", f, "[Windows]\r\nLOAD=A.EXE B.EXE\r\n", false,
         set("windows", "load", "B.EXE"), "[Windows]\r\nLOAD=A.EXE B.EXE\r\n"},
        {"key only matches in column 1", f, "[s]\r\n k=1\r\n", false, set("s", "k", "v"),
         "[s]\r\n k=1\r\nk=v\r\n"},
        {"path variables expanded in the value", f, "", true, set("s", "k", "%target%bin"),
         "\r\n[s]\r\nk=C:\\NET\\bin\r\n"},
        {"Ctrl-Z ends the old text", f, "[s]\r\na=1\r\n\x1a[junk]\r\n", false, set("s", "k", "v"),
         "[s]\r\na=1\r\nk=v\r\n"},
        {"a line longer than 255 characters comes out whole", f, "[s]\r\n" + kLong300 + "\r\n\r\n",
         false, set("s", "k", "v"), "[s]\r\n" + kLong300 + "\r\nk=v\r\n\r\n"},
        {"a 255-character line is not followed by an empty line", f,
         "[s]\r\n" + kLine255 + "\r\nb=1\r\n", false, set("s", "k", "v"),
         "[s]\r\n" + kLine255 + "\r\nb=1\r\nk=v\r\n"},
        {"a long key line is replaced whole", f, "[s]\r\nk=" + kLong300 + "\r\n", false,
         set("s", "k", "v"), "[s]\r\nk=v\r\n"},
        {"lines ending in LF alone come out with CR LF", f, "[s]\nk=1\n", false, set("s", "k", "2"),
         "[s]\r\nk=2\r\n"},
    });
}

TEST(IniSetValue, ProtectedKeyStays) {
    TempMachine m({"C"});
    reset_editor_world();
    m.write("C:\\NET\\SYSTEM.INI", "[boot]\r\nshell=progman.exe\r\n");
    // Section and key are given in a different case from the file's, so the protection has to
    // ignore case just as the ordinary lookup does.
    ini_set_value("system.ini", "Boot", "SHELL", "other.exe");
    EXPECT_EQ(m.read("C:\\NET\\SYSTEM.INI"), "[boot]\r\nshell=progman.exe\r\n");
    // Another key of the section is not protected.
    ini_set_value("system.ini", "boot", "fonts", "f.fon");
    EXPECT_EQ(m.read("C:\\NET\\SYSTEM.INI"), "[boot]\r\nshell=progman.exe\r\nfonts=f.fon\r\n");
}

TEST(IniSetValue, TextSourceHookDecidesWhatIsProtected) {
    TempMachine m({"C"});
    reset_editor_world();
    // Texts 191, 192 and 193 supply the file, section and key of the protected entry. Every other
    // number gets null from this source.
    editors_set_text_source([](int n) -> const char* {
        switch (n) {
            case 191:
                return "my.ini";
            case 192:
                return "keep";
            case 193:
                return "this";
            default:
                return nullptr;
        }
    });
    m.write("C:\\NET\\MY.INI", "[keep]\r\nthis=1\r\n");
    // The entry named by the hook is now protected, so its value stays 1.
    ini_set_value("my.ini", "keep", "this", "2");
    EXPECT_EQ(m.read("C:\\NET\\MY.INI"), "[keep]\r\nthis=1\r\n");
    m.write("C:\\NET\\SYSTEM.INI", "[boot]\r\nshell=a\r\n");
    // The hook's entry replaces the built-in one instead of joining it: shell in [boot], refused
    // in the test above, can now be changed.
    ini_set_value("system.ini", "boot", "shell", "b");
    EXPECT_EQ(m.read("C:\\NET\\SYSTEM.INI"), "[boot]\r\nshell=b\r\n");
    // The source is global and not part of the TempMachine, so it has to be taken out here or it
    // could still answer in later tests.
    editors_set_text_source(nullptr);
}

TEST(IniSetValue, EditsTheIniFileOnThePath) {
    // Only D:\WIN, the second PATH directory, holds a WIN.INI. The operation has to find that one
    // and must not create a new file in C:\WINDOWS, where the name would lead otherwise.
    TempMachine m({"C", "D"}, "[environment]\nPATH = C:\\DOS;D:\\WIN\n");
    reset_editor_world();
    m.write("D:\\WIN\\WIN.INI", "[windows]\r\nload=\r\n");
    ini_set_value("windows\\win.ini", "windows", "load", "KV.EXE");
    // An empty load list takes the value without a blank in front of it.
    EXPECT_EQ(m.read("D:\\WIN\\WIN.INI"), "[windows]\r\nload=KV.EXE\r\n");
    EXPECT_FALSE(m.exists("C:\\WINDOWS\\WIN.INI"));
}

TEST(IniAddValue, LineRules) {
    const char* f = "C:\\NET\\SYSTEM.INI";
    auto add = [](const char* s, const char* k, const char* v) {
        return [=] { ini_add_value("system.ini", s, k, v); };
    };
    // Unlike ini_set_value, this operation keeps old lines as ';' comments and writes the new line
    // at the section's end, so key=a and key=b both survive as text above key=c. For device in
    // [386Enh] several values may stand side by side: adding b.386 comments out only the b.386
    // line and leaves a.386 active.
    run_cases({
        {"an ordinary key: every old line commented, the new one at the section's end", f,
         "[386Enh]\r\nkey=a\r\nx=1\r\nkey=b\r\n\r\n[next]\r\n", false, add("386enh", "key", "c"),
         "[386Enh]\r\n;key=a\r\nx=1\r\n;key=b\r\nkey=c\r\n\r\n[next]\r\n"},
        {"the multi-valued key: only the line with the same value is commented", f,
         "[386Enh]\r\ndevice=a.386\r\ndevice=b.386\r\n\r\n", false,
         add("386Enh", "device", "b.386"),
         "[386Enh]\r\ndevice=a.386\r\n;device=b.386\r\ndevice=b.386\r\n\r\n"},
        {"the multi-valued key with a new value adds a line", f, "[386Enh]\r\ndevice=a.386\r\n",
         false, add("386Enh", "DEVICE", "c.386"), "[386Enh]\r\ndevice=a.386\r\nDEVICE=c.386\r\n"},
        {"protected key: nothing added anywhere", f, "[boot]\r\nshell=a\r\n\r\n", false,
         add("boot", "shell", "b"), "[boot]\r\nshell=a\r\n\r\n"},
        {"missing section appended", f, "[a]\r\n", false, add("b", "k", "v"),
         "[a]\r\n\r\n[b]\r\nk=v\r\n"},
        {"section ended by a section line", f, "[b]\r\nx=1\r\n[c]\r\n", false, add("b", "k", "v"),
         "[b]\r\nx=1\r\nk=v\r\n[c]\r\n"},
    });
}

TEST(SetKeywordLine, LineRules) {
    const char* cfg = "C:\\NET\\NET.CFG";
    const char* bat = "C:\\NET\\START.BAT";
    auto net = [](const char* s, const char* k, const char* v) {
        return [=] { set_keyword_line("net.cfg", s, k, v); };
    };
    auto batch = [](const char* s, const char* k, const char* v) {
        return [=] { set_keyword_line("start.bat", s, k, v); };
    };
    // The section is a whole line matched without regard to case, and only an empty line or the
    // end of the file closes it. That is why a search for k in section A goes on through line B
    // and changes the k found there. The keyword matches anywhere in a line, so Port also hits
    // "Ports 1" and "; port", which then gets a second ';'. The new line follows the commented
    // ones, before the closing empty line.
    run_cases({
        {"configuration mode: ';' and three blanks", cfg,
         "Link Driver X\r\n   Frame A\r\n   Port 300\r\n\r\nOther\r\n", false,
         net("Link Driver X", "port", "2F8"),
         "Link Driver X\r\n   Frame A\r\n;   Port 300\r\n   port 2F8\r\n\r\nOther\r\n"},
        {"batch mode: REM and no indentation", bat, "@ECHO OFF\r\nSET A=1\r\n\r\nPAUSE\r\n", false,
         batch("@echo off", "SET", "A=2"), "@ECHO OFF\r\nREM SET A=1\r\nSET A=2\r\n\r\nPAUSE\r\n"},
        {"the keyword inside longer words and comments counts", cfg,
         "S\r\n   Ports 1\r\n; port\r\n\r\n", false, net("S", "Port", "1"),
         "S\r\n;   Ports 1\r\n;; port\r\n   Port 1\r\n\r\n"},
        {"the next section without an empty line is searched on", cfg,
         "A\r\n   x 1\r\nB\r\n   k 1\r\n\r\n", false, net("A", "k", "2"),
         "A\r\n   x 1\r\nB\r\n;   k 1\r\n   k 2\r\n\r\n"},
        {"section never found", cfg, "A\r\n", false, net("S", "k", "v"),
         "A\r\n\r\nS\r\n   k v\r\n"},
        {"end of file inside the section", cfg, "S\r\n   a 1", false, net("S", "k", "v"),
         "S\r\n   a 1\r\n   k v\r\n"},
        {"protected keyword: nothing commented or added", cfg,
         "Link Driver SLDRV\r\n   Int 4\r\n\r\n", false, net("link driver sldrv", "INT", "5"),
         "Link Driver SLDRV\r\n   Int 4\r\n\r\n"},
    });
}

TEST(AddLine, LineRules) {
    const char* f = "C:\\NET\\CONFIG.SYS";
    auto add = [](const char* mode, const char* text) {
        return [=] { add_line("config.sys", mode, text); };
    };
    // Runs the same edit twice in one row, so the second call must recognise the line that the
    // first one wrote.
    auto twice = [](const char* mode, const char* text) {
        return [=] {
            add_line("config.sys", mode, text);
            add_line("config.sys", mode, text);
        };
    };
    // The presence test compares only the start of a line and ignores case: "device=c:\a.sys /x"
    // already satisfies "DEVICE=C:\A.SYS". Prepend adds no empty line, while a file that does not
    // exist gets one before the text in either mode. A mode other than these two adds nothing to
    // an existing file.
    run_cases({
        {"append: an empty line, then the text", f, "FILES=30\r\n", false, add("Append", "X=1"),
         "FILES=30\r\n\r\nX=1\r\n"},
        {"append twice adds once", f, "FILES=30\r\n", false, twice("append", "X=1"),
         "FILES=30\r\n\r\nX=1\r\n"},
        {"prepend", f, "FILES=30\r\n", false, add("PREPEND", "X=1"), "X=1\r\nFILES=30\r\n"},
        {"a line that begins with the text counts as present", f, "device=c:\\a.sys /x\r\n", false,
         add("Append", "DEVICE=C:\\A.SYS"), "device=c:\\a.sys /x\r\n"},
        {"missing file, whatever the mode", f, "", true, add("Prepend", "X=1"), "\r\nX=1\r\n"},
        {"another mode leaves the lines", f, "A\r\n", false, add("Insert", "X"), "A\r\n"},
        {"%loadhi% without a command leaves no blank", f, "", true,
         add("Append", "%loadhi%%kvclient%KV.EXE"), "\r\nC:\\KVCLIENT\\KV.EXE\r\n"},
    });
}

TEST(ExpandPathVariables, Passes) {
    reset_editor_world();
    InstallSettings& s = install_settings();
    // Directories come out with a trailing backslash, so callers write "%target%bin" without a
    // separator. %loadhi% brings its own blank: "LH" gives "LH prog" and an empty command gives
    // "prog". Names match only in lower case, and a '%' that completes no known name stays as
    // text.
    struct {
        const char* command;
        const char* in;
        const char* out;
    } cases[] = {
        {"", "%target%bin\\x", "C:\\NET\\bin\\x"},
        {"", "%kvclient%;%target%;%target%", "C:\\KVCLIENT\\;C:\\NET\\;C:\\NET\\"},
        {"", "%loadhi%prog", "prog"},
        {"LH", "%loadhi%prog", "LH prog"},
        {"\\DOS\\LH.EXE", "%loadhi%prog", "C:\\DOS\\LH.EXE prog"},
        {"", "%TARGET% stays", "%TARGET% stays"},
        {"", "100% and %target", "100% and %target"},
    };
    for (const auto& c : cases) {
        // Set for every row, because the settings are reset only once, before the loop; an empty
        // command clears what the previous row left.
        settings_set_text(s.loadhigh_command, c.command);
        char out[EDITOR_EXPAND_BUFFER];
        expand_path_variables(c.in, out, sizeof out);
        EXPECT_STREQ(out, c.out) << c.in;
    }
}

TEST(ExpandPathVariables, BoundedAndFinite) {
    reset_editor_world();
    // A directory that holds the variable's own name ends the pass.
    settings_set_text(install_settings().target_dir, "%target%");
    char out[EDITOR_EXPAND_BUFFER];
    expand_path_variables("%target%", out, sizeof out);
    EXPECT_STREQ(out, "%target%\\");
    // Expansions stop at the 1280-byte buffer.
    settings_set_text(install_settings().target_dir, std::string(200, 'D').c_str());
    std::string many;
    for (int i = 0; i < 20; ++i) many += "%target%";
    expand_path_variables(many.c_str(), out, sizeof out);
    EXPECT_LT(std::string(out).size(), EDITOR_EXPAND_BUFFER);
    EXPECT_NE(std::string(out).find("%target%"), std::string::npos);
}

TEST(ResolveTargetPath, FiveCases) {
    TempMachine m({"C", "D"}, "[machine]\nboot = C\n");
    reset_editor_world();
    struct {
        // Drives count from A = 0, so 3 puts "\config.sys" on D:. With -1 no drive is given, and
        // "\autoexec.bat" goes to C:, the machine's boot drive.
        int boot;
        const char* name;
        const char* path;
    } cases[] = {
        {-1, "windows\\win.ini", "C:\\WINDOWS\\win.ini"},
        {-1, "WINDOWS\\system\\x.drv", "C:\\WINDOWS\\system\\x.drv"},
        {-1, "kvclient\\net.cfg", "C:\\KVCLIENT\\net.cfg"},
        {-1, "\\autoexec.bat", "C:\\autoexec.bat"},
        {3, "\\config.sys", "D:\\config.sys"},
        {-1, "D:\\deep\\er\\f.txt", "D:\\deep\\er\\f.txt"},
        {-1, "sub\\f.ini", "C:\\NET\\sub\\f.ini"},
    };
    for (const auto& c : cases) {
        install_settings().boot_drive = static_cast<int16_t>(c.boot);
        char out[260];
        resolve_target_path(c.name, out, sizeof out);
        EXPECT_STREQ(out, c.path);
    }
    // The last three cases make the directories along the path; the first two make none.
    EXPECT_TRUE(m.exists("D:\\DEEP\\ER"));
    EXPECT_TRUE(m.exists("C:\\NET\\SUB"));
    EXPECT_FALSE(m.exists("C:\\WINDOWS"));
    EXPECT_FALSE(m.exists("C:\\KVCLIENT"));
}

TEST(SmallOperations, CreateDeleteCopy) {
    TempMachine m({"C"});
    reset_editor_world();
    EXPECT_EQ(create_target_dir("C:\\ONE\\TWO"), 0);
    EXPECT_TRUE(m.exists("C:\\ONE\\TWO"));
    // Forward slashes separate directories too, and a relative path is taken from the target
    // directory.
    EXPECT_EQ(create_target_dir("bin/sub"), 0);
    EXPECT_TRUE(m.exists("C:\\NET\\BIN\\SUB"));
    // The machine has only drive C, so the directory cannot be made.
    EXPECT_EQ(create_target_dir("Q:\\NOWHERE"), -1);

    m.write("C:\\NET\\OLD.TXT", "x");
    delete_target_file("old.txt");
    EXPECT_FALSE(m.exists("C:\\NET\\OLD.TXT"));
    delete_target_file("old.txt");  // a missing file is no failure

    // One source covers three rules: a line over 255 characters is copied whole, the copy stops at
    // Ctrl-Z, and a last line without a line end does not gain one.
    m.write("C:\\SRC\\A.BAT", "one\r\ntwo " + kLong300 + "\r\nthree\x1a rest");
    // Success is 1 here, whereas the directory functions return 0 for success. The missing target
    // directories are made on the way.
    EXPECT_EQ(copy_text_file("C:\\SRC\\A.BAT", "C:\\NET\\INSTALL\\DEEP\\A.BAT"), 1);
    EXPECT_EQ(m.read("C:\\NET\\INSTALL\\DEEP\\A.BAT"), "one\r\ntwo " + kLong300 + "\r\nthree");
    EXPECT_EQ(copy_text_file("C:\\SRC\\MISSING.BAT", "C:\\NET\\M.BAT"), 0);
    // A failed copy must not leave an empty target behind.
    EXPECT_FALSE(m.exists("C:\\NET\\M.BAT"));

    EXPECT_EQ(make_dir_chain("C:\\A\\B\\C"), 0);
    EXPECT_TRUE(m.exists("C:\\A\\B\\C"));
    m.write("C:\\FILE", "x");
    // The name is taken by a file, which must not be accepted as an existing directory.
    EXPECT_NE(make_dir_chain("C:\\FILE"), 0);
}

namespace {

// Every file and folder below the machine's root, folders marked with a trailing "/".
FileSet tree(const TempMachine& m) {
    FileSet all = snapshot(m);
    std::error_code ec;
    // With the error code, a root that cannot be opened gives the end iterator instead of an
    // exception, and the loop is skipped. Listing folders as well as files lets the comparison
    // notice an empty directory that an edit made.
    for (auto it = std::filesystem::recursive_directory_iterator(m.root(), ec);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        if (it->is_directory())
            all[std::filesystem::relative(it->path(), m.root()).string() + "/"] = "";
    return all;
}

}  // namespace

TEST(LongPaths, APathThatDoesNotFitIsRefusedAndNothingChanges) {
    // 251 characters: a file name of ten more would be cut to the names of the files below.
    std::string dir = "C:\\";
    // 3 + 27 * 9 + 5 = 251 characters. "CONFIG.INI" would bring the path to 261; cut at 259
    // characters it would end in "CONFIG.I", a different file that exists.
    for (int i = 0; i < 27; ++i) dir += "DIRNAMEX\\";
    dir += "ABCD\\";
    ASSERT_EQ(dir.size(), 251u);
    struct {
        const char* name;
        std::function<int()> edit;
    } cases[] = {
        {"ModIni", [] { return ini_set_value("config.ini", "s", "k", "v"); }},
        {"AddToIni", [] { return ini_add_value("config.ini", "s", "k", "v"); }},
        {"ModNetCfg", [] { return set_keyword_line("config.ini", "s", "k", "v"); }},
        {"ModFile", [] { return add_line("config.ini", "Append", "x"); }},
        {"DeleteFile", [] { return delete_target_file("report.txt"); }},
        {"CreateDir", [] { return create_target_dir("newdir\\sub"); }},
        {"BackupFile",
         [dir] {
             // Turns the copy's 1 for success into 0, so that one check, "not 0", means refusal
             // for every row. The source path fits; only the target path is too long.
             return copy_text_file((dir + "REPORT.T").c_str(),
                                   (dir + "INSTALL\\REPORT.TXT").c_str()) == 1
                        ? 0
                        : -1;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempMachine m({"C"});
        reset_editor_world();
        settings_set_text(install_settings().target_dir, dir.c_str());
        // Holds the section and key that the edits ask for, so an edit reaching this file through
        // a shortened name would show in its contents.
        m.write(dir + "CONFIG.I", "[s]\r\nk=user\r\n");
        m.write(dir + "REPORT.T", "keep me\r\n");
        // With this folder in place, a shortened "newdir\sub" could still be created as a folder
        // below it, which the comparison of the trees would reveal.
        m.mkdir(dir + "NEWDIR");
        const FileSet before = tree(m);
        EXPECT_NE(c.edit(), 0);
        EXPECT_EQ(tree(m), before);
    }
    // Starts out non-empty, so the empty string checked below proves that a refusal clears the
    // caller's buffer.
    char out[DOS_MAX_PATH] = "x";
    reset_editor_world();
    settings_set_text(install_settings().target_dir, dir.c_str());
    EXPECT_NE(resolve_target_path("config.ini", out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}

TEST(Rewrite, KeepsHiddenAndSystemAttributes) {
    struct {
        const char* name;
        const char* file;
        const char* before;
        // Each row includes the archive bit because DOS sets it on a file that is written; the
        // exact comparison at the end would otherwise fail on that bit.
        uint8_t attributes;
        std::function<int()> edit;
    } cases[] = {
        {"ModFile", "C:\\AUTOEXEC.BAT", "@ECHO OFF\r\n", DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE,
         [] { return add_line("\\autoexec.bat", "Append", "KV"); }},
        {"ModIni", "C:\\NET\\SYSTEM.INI", "[s]\r\n",
         DOS_ATTR_SYSTEM | DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE,
         [] { return ini_set_value("system.ini", "s", "k", "v"); }},
        {"NET.CFG", "C:\\KVCLIENT\\NET.CFG", "Link Support\r\n   MemPool 9000\r\n",
         DOS_ATTR_HIDDEN | DOS_ATTR_ARCHIVE,
         [] {
             NetcfgRecord driver;
             driver.value[DRIVER_INTERRUPT] = 4;
             driver.value[DRIVER_PORT] = 0x3F8;
             return update_net_cfg("C:\\KVCLIENT\\NET.CFG", driver);
         }},
    };
    // Every row runs on a plain drive and on one marked norename, so the attributes must survive
    // on both kinds.
    for (const char* drive : {"C", "C:norename"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on " + drive);
            TempMachine m({drive}, "[machine]\nboot = C\n");
            reset_editor_world();
            m.write(c.file, c.before);
            ASSERT_EQ(dos_set_attributes(c.file, c.attributes), 0);
            EXPECT_EQ(c.edit(), 0);
            // Makes sure that the file was really rewritten; an edit that did nothing would keep
            // the attributes too.
            EXPECT_NE(m.read(c.file), c.before);
            uint8_t after = 0;
            ASSERT_EQ(dos_get_attributes(c.file, &after), 0);
            EXPECT_EQ(after, c.attributes);
        }
    }
}

TEST(SystemFileDir, FollowsModifySystemFiles) {
    reset_editor_world();
    set_system_file_dir();
    EXPECT_STREQ(install_settings().system_file_dir.data(), "C:\\WINDOWS\\");
    // The directory is stored in the settings, not worked out on each use, so set_system_file_dir
    // has to be called again after this flag or the target directory changes. With the flag at 0
    // the result is "install\" below the target, and the backslash missing after "D:\KV" is
    // supplied.
    install_settings().modify_system_files = 0;
    settings_set_text(install_settings().target_dir, "D:\\KV");
    set_system_file_dir();
    EXPECT_STREQ(install_settings().system_file_dir.data(), "D:\\KV\\install\\");
}

TEST(Rewrite, ReadOnlyFileStaysAndNothingIsLeft) {
    TempMachine m({"C"});
    reset_editor_world();
    m.write("C:\\NET\\RO.INI", "[s]\r\n");
    ASSERT_EQ(dos_set_attributes("C:\\NET\\RO.INI", DOS_ATTR_READ_ONLY), 0);
    ini_set_value("ro.ini", "s", "k", "v");
    EXPECT_EQ(m.read("C:\\NET\\RO.INI"), "[s]\r\n");
    // The refused rewrite must also remove any work file it had started; only RO.INI may remain.
    EXPECT_EQ(snapshot(m).size(), 1u);
}

namespace {

// What a text-mode read and a CR LF write make of a file: a line feed alone becomes CR LF, a
// carriage return alone stays, and nothing after a Ctrl-Z is kept.
std::string as_dos_text(const std::string& bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && bytes[i] != '\x1a'; ++i) {
        // Looks back at the input, not at the output, so "\r\r\n" passes unchanged while "a\n"
        // becomes "a\r\n". The test for i == 0 keeps a line feed at the very start from reading
        // before the string.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) out += '\r';
        out += bytes[i];
    }
    return out;
}

// A file much larger than the editors' read blocks, whose lines of every kind fall across the
// blocks' ends.
std::string large_mixed_file(char ctrl_z_at_end) {
    std::string f;
    for (int i = 0; f.size() < 900000; ++i) {
        f += "[Section" + std::to_string(i) + "]\r\n";
        // The length moves by 37 from section to section and wraps at 3000, which keeps shifting
        // where the following lines fall. Section 500 gets 500 * 37 % 3000 = 500 characters.
        f += "key=" + std::string(static_cast<size_t>(i * 37 % 3000), 'v') + "\r\n";
        f += "lf only=" + std::to_string(i) + "\n";
        // Only the last CR belongs to the line end; the one inside the line and the one before CR
        // LF are text and must survive.
        f += "cr inside=a\rb\r\r\n";
        f += "\r\n";
    }
    f += "last line without end";
    // The Ctrl-Z stands in a literal of its own because "\x1aafter" would read the letters a and f
    // as further hex digits of the escape.
    if (ctrl_z_at_end) f += std::string("\x1a") + "after the end\r\n";
    return f;
}

}  // namespace

TEST(LargeFiles, EveryLineComesOutAsItWentIn) {
    for (bool ctrl_z : {false, true}) {
        SCOPED_TRACE(ctrl_z ? "with Ctrl-Z" : "without Ctrl-Z");
        TempMachine m({"C"});
        reset_editor_world();
        const std::string before = large_mixed_file(ctrl_z);
        const std::string text = as_dos_text(before);
        const char* f = "C:\\NET\\BIG.INI";
        m.write(f, before);
        ini_set_value("big.ini", "new", "k", "v");
        // The file's last line has no line end, so the first "\r\n" only closes it and no empty
        // line appears before the new section. Comparing inside EXPECT_TRUE keeps a failure from
        // printing both huge texts.
        EXPECT_TRUE(m.read(f) == text + "\r\n[new]\r\nk=v\r\n");
        // Written afresh before each edit, so that every operation starts from the same mixed line
        // ends and not from the previous result.
        m.write(f, before);
        ini_add_value("big.ini", "new", "k", "v");
        EXPECT_TRUE(m.read(f) == text + "\r\n[new]\r\nk=v\r\n");
        m.write(f, before);
        set_keyword_line("big.ini", "Nowhere", "k", "v");
        EXPECT_TRUE(m.read(f) == text + "\r\nNowhere\r\n   k v\r\n");
        m.write(f, before);
        add_line("big.ini", "Append", "Zed");
        EXPECT_TRUE(m.read(f) == text + "\r\nZed\r\n");
        m.write(f, before);
        add_line("big.ini", "Append", "lf ONLY=");  // present: nothing changes
        // Compared with the original bytes, not with text: when the line is already present the
        // file is not rewritten, and even its bare line feeds stay.
        EXPECT_TRUE(m.read(f) == before);
        ASSERT_EQ(copy_text_file(f, "C:\\NET\\COPY.INI"), 1);
        // A copy does normalise line ends, yet adds none after the unfinished last line.
        EXPECT_TRUE(m.read("C:\\NET\\COPY.INI") == text);
        // A key deep in the file: only its line changes.
        m.write(f, before);
        ini_set_value("big.ini", "Section500", "key", "new");
        std::string expected = text;
        size_t at = expected.find("[Section500]\r\nkey=");
        ASSERT_NE(at, std::string::npos);
        // Skips the section line to reach the start of its key line. The replacement below runs up
        // to that line's CR LF, so 500 characters of value give way to "new" and everything around
        // them must match.
        size_t line = at + std::string("[Section500]\r\n").size();
        expected.replace(line, expected.find("\r\n", line) - line, "key=new");
        EXPECT_TRUE(m.read(f) == expected);
    }
}
