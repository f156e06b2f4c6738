// kvinstall's interactive installation of the demo kit as a whole program, on the headless
// screen with key scripts: every file the run writes compared with the bytes that the kit's
// packing list and the edit rules give, the directory fields, the module boxes, the serial-port
// dialog, the memory manager, the free-space refusal, leaving, and the disk prompts.

#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "demo_kit.h"
#include "fault_run.h"

namespace {

// From the main screen's first field (the target directory) to the module boxes.
const std::string k_to_boxes = "Down arrow\nDown arrow\nDown arrow\nDown arrow\nDown arrow\n";
const std::string k_all_modules =
    k_to_boxes + "Space\nDown arrow\nSpace\nDown arrow\nSpace\nDown arrow\n";
// The closing text and the alert after it.
const std::string k_closing = "Enter\nEnter\n";

const std::string k_autoexec_start = DemoKit::dos_tree("AUTOEXEC.BAT");

std::string autoexec_with(const std::string& link_line) {
    return k_autoexec_start + "\r\n" + link_line + "\r\n\r\nCALL C:\\KVCLIENT\\KVSTART.BAT\r\n" +
           "\r\nPATH C:\\WINDOWS;%path%\r\n";
}

// NET.CFG after the Client module's rule (and the Remote module's, with `dial`), with the link
// support raised and the serial driver's section written.
std::string net_cfg_with(const std::string& port, const std::string& irq, bool dial = true) {
    return "Link Support\r\n   MemPool 6192\r\n   Buffers 10 1580\r\n\r\n"
           "Link Driver SLDRV\r\n   Int " +
           irq + "\r\n   Port " + port +
           "\r\n\r\n"
           "KV Requester\r\n;\tPreferred Server OLDSRV\r\n   Preferred Server SERVER1\r\n" +
           std::string(dial ? "   Dial Script C:\\NET\\BIN\\DIAL.SCR\r\n" : "") + "\r\n";
}

// The kit's files, as the packing list puts them, by target path and plain source.
const std::map<std::string, std::string> k_common_files = {
    {"C:\\NET\\BIN\\CONFIGD.EXE", "disk1/BIN/CONFIGD.EXE"},
    {"C:\\NET\\README.TXT", "disk1/README.TXT"},
    {"C:\\NET\\HSTACC\\QTK.INI", "disk1/HSTACC/QTK.INI"},
};
const std::map<std::string, std::string> k_client_files = {
    {"C:\\KVCLIENT\\KVLINK.COM", "disk1/KVCLIENT/KVLINK.COM"},
    {"C:\\KVCLIENT\\KVSTART.BAT", "disk1/KVCLIENT/KVSTART.BAT"},
    {"C:\\KVCLIENT\\KVNET.EXE", "disk2/KVCLIENT/KVNET.EXE"},
    {"C:\\KVCLIENT\\KVCLIENT.TXT", "disk2/KVCLIENT/KVCLIENT.TXT"},
};
const std::map<std::string, std::string> k_windows_files = {
    {"C:\\WINDOWS\\KVWIN.DLL", "disk2/WINDOWS/KVWIN.DLL"},
    {"C:\\WINDOWS\\KVVXD.386", "disk2/WINDOWS/KVVXD.386"},
    {"C:\\WINDOWS\\KVNETW.EXE", "disk2/WINDOWS/KVNETW.EXE"},
};
const std::map<std::string, std::string> k_remote_files = {
    {"C:\\NET\\BIN\\KVDIAL.EXE", "disk3/BIN/KVDIAL.EXE"},
    {"C:\\NET\\BIN\\KVDIAL.ICO", "disk3/BIN/KVDIAL.ICO"},
    {"C:\\NET\\BIN\\DIAL.SCR", "disk3/BIN/DIAL.SCR"},
};

// Every file that installing all modules with the screen's defaults writes, with its bytes.
std::map<std::string, std::string> all_modules_written() {
    std::map<std::string, std::string> files;
    for (const auto* group : {&k_common_files, &k_client_files, &k_windows_files, &k_remote_files})
        for (const auto& [target, source] : *group) files[target] = DemoKit::source(source);
    for (const char* backup : {"CONFIG.SYS", "AUTOEXEC.BAT"})
        files[std::string("C:\\NET\\INSTALL\\") + backup] = DemoKit::dos_tree(backup);
    files["C:\\NET\\INSTALL\\NET.CFG"] = DemoKit::dos_tree("KVCLIENT/NET.CFG");
    files["C:\\NET\\INSTALL\\WIN.INI"] = DemoKit::dos_tree("WINDOWS/WIN.INI");
    files["C:\\NET\\INSTALL\\SYSTEM.INI"] = DemoKit::dos_tree("WINDOWS/SYSTEM.INI");
    files["C:\\AUTOEXEC.BAT"] = autoexec_with("LH C:\\KVCLIENT\\KVLINK.COM");
    files["C:\\KVCLIENT\\NET.CFG"] = net_cfg_with("3f8", "4");
    // The backup before the link driver's section was written: the raised link support and
    // the rules' lines, the old link driver section.
    std::string bak = net_cfg_with("3f8", "4");
    bak.replace(bak.find("   Int 4\r\n   Port 3f8"), 21, "\tPort 3F8\r\n\tInt 4");
    files["C:\\KVCLIENT\\NET.BAK"] = bak;
    std::string win_ini = DemoKit::dos_tree("WINDOWS/WIN.INI");
    win_ini.replace(win_ini.find("load=\r\n"), 7, "load=KVNETW.EXE\r\n");
    files["C:\\WINDOWS\\WIN.INI"] = win_ini;
    std::string system_ini = DemoKit::dos_tree("WINDOWS/SYSTEM.INI");
    system_ini.replace(system_ini.find("network.drv=\r\n"), 14, "network.drv=KVWIN.DLL\r\n");
    system_ini.replace(system_ini.find("network=\r\n"), 10, "network=\r\ndevice=KVVXD.386\r\n");
    files["C:\\WINDOWS\\SYSTEM.INI"] = system_ini;
    files["C:\\WINDOWS\\PROGMAN.INI"] =
        DemoKit::dos_tree("WINDOWS/PROGMAN.INI") + "Group2=C:\\WINDOWS\\KVCLIENT.GRP\r\n\r\n";
    files["C:\\TEMP\\QTKCFG.TMP"] = "C:\\NET\\BIN\\CONFIGD.EXE";
    return files;
}

// What a run wrote besides the copies of the description files: those are the description
// module's (tested with it), and the entry makes them in the target's INSTALL folder on every
// way past the main screen, leaving included.
std::map<std::string, std::string> written_besides_description(const DemoKit& kit) {
    std::map<std::string, std::string> written = kit.written();
    for (auto it = written.begin(); it != written.end();) {
        bool description =
            it->first.size() > 12 && (it->first.ends_with("\\INSTALL\\PACKING.LST") ||
                                      it->first.ends_with("\\INSTALL\\DEFAULT.RSP"));
        it = description ? written.erase(it) : std::next(it);
    }
    return written;
}

// The written files compared one by one, then the set of names. The group file is checked by
// what it holds (its layout is the group editor's): its expected value lists the texts, "|"
// between them.
void expect_written(const DemoKit& kit, std::map<std::string, std::string> expected) {
    const std::string grp = "C:\\WINDOWS\\KVCLIENT.GRP";
    std::map<std::string, std::string> written = written_besides_description(kit);
    if (expected.count(grp)) {
        const std::string& bytes = written[grp];
        EXPECT_EQ(bytes.substr(0, 4), "PMCC");
        std::string texts = expected[grp] + "|";
        for (size_t at = 0, bar; (bar = texts.find('|', at)) != std::string::npos; at = bar + 1) {
            std::string text = texts.substr(at, bar - at) + std::string(1, '\0');
            EXPECT_NE(bytes.find(text), std::string::npos) << texts.substr(at, bar - at);
        }
        expected.erase(grp);
        written.erase(grp);
    }
    for (const auto& [path, bytes] : expected) {
        auto it = written.find(path);
        if (it == written.end()) {
            ADD_FAILURE() << path << " was not written";
            continue;
        }
        EXPECT_EQ(it->second, bytes) << path;
    }
    for (const auto& [path, bytes] : written)
        EXPECT_TRUE(expected.count(path)) << path << " was written too";
}

// The DOS date and time of a host file as the kit's build gave it (TZ=UTC).
time_t kit_time() {
    std::tm t{};
    t.tm_year = 94, t.tm_mon = 1, t.tm_mday = 14, t.tm_hour = 12;
    return timegm(&t);
}

}  // namespace

// All modules, the disks found by their markers (autoload on) or asked for with the prompt and
// answered by putting the next medium in.
TEST(KvinstallInteractive, AllModulesWriteEveryFileAndEdit) {
    struct Case {
        const char* machine;
        std::string keys;
        bool prompts;
    } cases[] = {
        {"", k_all_modules + "Enter\n" + k_closing, false},
        {"autoload = off\n",
         k_all_modules +
             "Enter\ndump\nmedium A: 2\nEnter\n"
             "dump\nmedium A: 3\nEnter\n" +
             k_closing,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        DemoKit kit(c.machine);
        ProgramRun run = kit.run(c.keys);
        EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
        std::map<std::string, std::string> expected = all_modules_written();
        expected["C:\\WINDOWS\\KVCLIENT.GRP"] = "KV Client|KV Dialer|KV Configuration";
        expect_written(kit, expected);
        EXPECT_EQ(kit.removed(), std::vector<std::string>{"C:\\KVCLIENT\\OLDNET.EXE"});
        EXPECT_EQ(kit.c("C:\\NET\\INSTALL\\PACKING.LST"), DemoKit::source("disk1/PACKING.LST"));
        EXPECT_EQ(kit.c("C:\\NET\\INSTALL\\DEFAULT.RSP"), DemoKit::source("disk1/DEFAULT.RSP"));
        // The copies carry the kit's date, whether expanded or copied.
        for (const char* copied : {"C:\\NET\\BIN\\CONFIGD.EXE", "C:\\NET\\README.TXT",
                                   "C:\\KVCLIENT\\KVNET.EXE", "C:\\WINDOWS\\KVNETW.EXE"}) {
            struct stat st {};
            ASSERT_EQ(stat(kit.host(copied).c_str(), &st), 0) << copied;
            EXPECT_EQ(st.st_mtime, kit_time()) << copied;
        }
        std::vector<std::string> screens = kit.screens();
        if (c.prompts) {
            ASSERT_EQ(screens.size(), 2u) << kit.dump();
            EXPECT_NE(screens[0].find("Please insert the disk labelled Disk2"), std::string::npos)
                << screens[0];
            EXPECT_NE(screens[1].find("Please insert the disk labelled Disk3"), std::string::npos)
                << screens[1];
        }
    }
}

namespace {

// What installing Common and Client with the screen's defaults writes.
std::map<std::string, std::string> client_written() {
    std::map<std::string, std::string> expected;
    for (const auto* group : {&k_common_files, &k_client_files})
        for (const auto& [target, source] : *group) expected[target] = DemoKit::source(source);
    std::map<std::string, std::string> all = all_modules_written();
    for (const char* same :
         {"C:\\NET\\INSTALL\\CONFIG.SYS", "C:\\NET\\INSTALL\\AUTOEXEC.BAT",
          "C:\\NET\\INSTALL\\NET.CFG", "C:\\AUTOEXEC.BAT", "C:\\TEMP\\QTKCFG.TMP"})
        expected[same] = all[same];
    expected["C:\\KVCLIENT\\NET.CFG"] = net_cfg_with("3f8", "4", false);
    std::string bak = net_cfg_with("3f8", "4", false);
    bak.replace(bak.find("   Int 4\r\n   Port 3f8"), 21, "\tPort 3F8\r\n\tInt 4");
    expected["C:\\KVCLIENT\\NET.BAK"] = bak;
    return expected;
}

}  // namespace

// Only the modules whose boxes are on at the end install: Windows turned on and off again
// writes nothing of its own.
TEST(KvinstallInteractive, OnlyTheChosenModulesInstall) {
    DemoKit kit;
    ProgramRun run =
        kit.run(k_to_boxes + "Space\nDown arrow\nSpace\nSpace\nPgDn\nEnter\n" + k_closing);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    expect_written(kit, client_written());
}

// The client directory as the resident link-support driver reports it has no backslash at its
// end, as has one typed on a removable drive: NET.CFG and its backup are still written in it,
// never beside it (C:\KVCLIENT.CFG).
TEST(KvinstallInteractive, AClientDirectoryWithoutItsBackslashKeepsNetCfgInside) {
    DemoKit kit("link_support = C:\\KVCLIENT\\KVLINK.COM\n");
    ProgramRun run = kit.run(k_to_boxes + "Space\nPgDn\nEnter\n" + k_closing);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    expect_written(kit, client_written());
    EXPECT_FALSE(kit.exists("C:\\KVCLIENT.CFG"));
}

// Typed directories: an unusable drive and a directory too long are refused with their
// messages and the cursor stays; a good one is taken in its full form. Install
// with no module but Common ends the screen and asks whether to leave.
TEST(KvinstallInteractive, TypedDirectoriesAreCheckedWhereTheyAreTyped) {
    DemoKit kit;
    // DOS names of at most 8 characters: 50 characters in full form.
    std::string too_long = "C:";
    for (int i = 0; i < 5; ++i) too_long += "\\" + std::string(8, static_cast<char>('A' + i));
    too_long += "\\FF";
    ProgramRun run =
        kit.run("\"Q:\\NET\"\nEnter\ndump\nEnter\n\"" + too_long +
                "\"\nEnter\ndump\nEnter\n\"c:\\kvnet\"\nEnter\ndump\nPgDn\nEnter\ndump\n"
                "Down arrow\nEnter\n" +
                k_to_boxes + "Space\nPgDn\nEnter\n" + k_closing);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    std::vector<std::string> screens = kit.screens();
    ASSERT_EQ(screens.size(), 4u) << kit.dump();
    EXPECT_NE(screens[0].find("This kind of drive cannot hold the installation."),
              std::string::npos)
        << screens[0];
    EXPECT_NE(screens[1].find("is too long: a directory may have at most 47 characters."),
              std::string::npos)
        << screens[1];
    EXPECT_NE(screens[2].find("║   C:\\KVNET\\    "), std::string::npos) << screens[2];
    EXPECT_NE(screens[3].find("Do you want to leave the program?"), std::string::npos)
        << screens[3];
    EXPECT_EQ(kit.c("C:\\TEMP\\QTKCFG.TMP"), "C:\\KVNET\\BIN\\CONFIGD.EXE");
    EXPECT_EQ(kit.c("C:\\KVNET\\README.TXT"), DemoKit::source("disk1/README.TXT"));
    EXPECT_FALSE(kit.exists("C:\\NET"));
}

// The fifth serial port opens the edit dialog, whose legend line names its keys; its values
// reach NET.CFG when accepted (F10) and the main screen shows them, and the port keeps its old
// pair when the dialog is left without accepting.
TEST(KvinstallInteractive, TheSerialPortDialogSetsTheLinkDriver) {
    const std::string dialog =
        "Down arrow\nDown arrow\nDown arrow\nEnter\nDown arrow\nDown arrow\n"
        "Down arrow\nDown arrow\nEnter\ndump\n\"5\"\nEnter\n\"3E8\"\nEnter\n";
    struct Case {
        const char* name;
        std::string ending;
        const char* port;
        const char* shown;
    } cases[] = {
        {"accepted", "F10\n", "3e8", "║   Other port... (3E8h, IRQ 5)   "},
        {"left", "Esc\nDown arrow\nEnter\n", "2f8", "║   Other port... (2F8h, IRQ 5)   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoKit kit;
        ProgramRun run =
            kit.run(dialog + c.ending + "dump\nDown arrow\nSpace\nPgDn\nEnter\n" + k_closing);
        EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
        EXPECT_EQ(kit.c("C:\\KVCLIENT\\NET.CFG"), net_cfg_with(c.port, "5", false));
        std::vector<std::string> screens = kit.screens();
        ASSERT_EQ(screens.size(), 2u) << kit.dump();
        EXPECT_NE(screens[0].find("\nEnter Next field   F10 Accept   Esc Cancel"),
                  std::string::npos)
            << screens[0];
        EXPECT_NE(screens[1].find(c.shown), std::string::npos) << screens[1];
    }
}

// The memory manager chosen on the screen is the one whose command "%loadhi%" becomes: a
// command that begins with a backslash is put on the target's drive, none leaves nothing.
TEST(KvinstallInteractive, TheChosenMemoryManagerLoadsTheDriverHigh) {
    struct Case {
        const char* typed;
        const char* line;
    } cases[] = {
        {"Q", "C:\\QMEM\\QLOAD C:\\KVCLIENT\\KVLINK.COM"},
        {"N", "C:\\KVCLIENT\\KVLINK.COM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        DemoKit kit;
        ProgramRun run =
            kit.run("Down arrow\nDown arrow\nDown arrow\nDown arrow\nEnter\n\"" +
                    std::string(c.typed) + "\"\nEnter\nSpace\nPgDn\nEnter\n" + k_closing);
        EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
        EXPECT_EQ(kit.c("C:\\AUTOEXEC.BAT"), autoexec_with(c.line));
    }
}

// Exactly as many free KiB as the chosen modules need (Common 18, Client 45, Windows 37): the
// screen refuses with its message and sends the cursor to the target field; leaving then
// writes nothing.
TEST(KvinstallInteractive, FreeSpaceMustExceedWhatTheModulesNeed) {
    DemoKit kit("", 100);
    ProgramRun run = kit.run(k_to_boxes +
                             "Space\nDown arrow\nSpace\nPgDn\nEnter\ndump\nEnter\n"
                             "\"C:\\KVNET\"\nEnter\ndump\nEsc\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
    std::vector<std::string> screens = kit.screens();
    ASSERT_EQ(screens.size(), 2u) << kit.dump();
    EXPECT_NE(screens[0].find("There is not enough free space on the target"), std::string::npos)
        << screens[0];
    EXPECT_NE(screens[1].find("║   C:\\KVNET\\    "), std::string::npos) << screens[1];
    EXPECT_TRUE(written_besides_description(kit).empty());
}

// Esc and the exit key both ask; No goes back to the screen with what the fields hold, Yes
// leaves without writing anything.
TEST(KvinstallInteractive, LeavingAsksAndKeepsTheFields) {
    for (const char* key : {"Esc", "Alt F10"}) {
        SCOPED_TRACE(key);
        DemoKit kit;
        ProgramRun run = kit.run("\"C:\\KVNET\"\nEnter\n" + std::string(key) +
                                 "\nDown arrow\nEnter\ndump\n" + key + "\nEnter\n");
        EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
        std::vector<std::string> screens = kit.screens();
        ASSERT_EQ(screens.size(), 1u) << kit.dump();
        EXPECT_NE(screens[0].find("║   C:\\KVNET\\    "), std::string::npos) << screens[0];
        EXPECT_TRUE(written_besides_description(kit).empty());
    }
}

namespace {

// A screen's texts as one line: frames and gauge cells dropped, each run of blanks and row ends
// one space, so that a message wrapped in its box reads as written.
std::string flat(const std::string& screen) {
    std::string out;
    for (size_t i = 0; i < screen.size();) {
        unsigned char c = static_cast<unsigned char>(screen[i]);
        size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::string ch = screen.substr(i, n);
        i += n;
        // Box drawing (U+2500 to U+257F) and shades (U+2591 to U+2593) are E2 94..96 in UTF-8.
        bool frame =
            n == 3 && ch[0] == '\xE2' && (ch[1] == '\x94' || ch[1] == '\x95' || ch[1] == '\x96');
        if (frame || ch == "\n" || ch == " ") {
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += ch;
        }
    }
    return out;
}

void make_newer(const std::string& host_path) {
    std::tm t{};
    t.tm_year = 95, t.tm_mon = 0, t.tm_mday = 1;
    std::filesystem::last_write_time(host_path,
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::system_clock::from_time_t(timegm(&t))));
}

}  // namespace

// Two files of the Client module newer than the kit's: the user's KVSTART.BAT (newer than the
// kit's copy) and the tree's KVNET.EXE (newer than its entry's date limit). The first question
// decides the first file; the second only whether the later one is asked about (Yes) or takes
// the first answer without a question (No). Every pair of answers, on the screens as shown, with
// the files each leaves.
TEST(KvinstallInteractive, TheSecondNewerFileQuestionDecidesOnlyWhetherToAskAgain) {
    const std::string yes_from_no = "Up arrow\nEnter\n", no_from_yes = "Down arrow\nEnter\n";
    struct Case {
        const char* name;
        std::string keys;  // the answers, each after a dump of its question
        bool first_replaced, later_asked, later_replaced;
    } cases[] = {
        // Yes; Yes; the later file is asked about: No.
        {"replace, ask again", "dump\nEnter\ndump\nEnter\ndump\n" + no_from_yes, true, true, false},
        {"replace, do not ask", "dump\nEnter\ndump\n" + no_from_yes, true, false, true},
        // No; Yes; the later file is asked about: Yes.
        {"keep, ask again",
         "dump\n" + no_from_yes + "dump\n" + yes_from_no + "dump\n" + yes_from_no, false, true,
         true},
        {"keep, do not ask", "dump\n" + no_from_yes + "dump\nEnter\n", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoKit kit;
        const std::string start_bat = kit.host("C:\\KVCLIENT\\KVSTART.BAT");
        write_host_file(start_bat, "@ECHO OFF\r\nREM mine\r\n");
        make_newer(start_bat);
        const std::string kvnet = kit.host("C:\\KVCLIENT\\KVNET.EXE");
        make_newer(kvnet);
        const std::string old_kvnet = read_host_file(kvnet);
        ProgramRun run = kit.run(k_to_boxes + "Space\nPgDn\nEnter\n" + c.keys + k_closing);
        EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();

        std::vector<std::string> screens = kit.screens();
        ASSERT_EQ(screens.size(), c.later_asked ? 3u : 2u) << kit.dump();
        auto expect_shows = [&](size_t n, const std::string& text) {
            EXPECT_NE(flat(screens[n]).find(text), std::string::npos) << text << "\n" << screens[n];
        };
        expect_shows(0,
                     "The file C:\\KVCLIENT\\KVSTART.BAT already exists and is newer than the "
                     "file being installed.");
        expect_shows(0, "Replace the newer file?");
        expect_shows(1,
                     c.first_replaced
                         ? "The file C:\\KVCLIENT\\KVSTART.BAT will be replaced. Other files may "
                           "be newer than the kit's too: Yes asks about each of them, No replaces "
                           "them all without asking."
                         : "The file C:\\KVCLIENT\\KVSTART.BAT will be kept. Other files may be "
                           "newer than the kit's too: Yes asks about each of them, No keeps them "
                           "all without asking.");
        expect_shows(1, "Ask about each later newer file?");
        if (c.later_asked) {
            expect_shows(2, "The file C:\\KVCLIENT\\KVNET.EXE already exists and is newer");
            expect_shows(2, "Replace the newer file?");
        }

        EXPECT_EQ(read_host_file(start_bat), c.first_replaced
                                                 ? DemoKit::source("disk1/KVCLIENT/KVSTART.BAT")
                                                 : "@ECHO OFF\r\nREM mine\r\n");
        EXPECT_EQ(read_host_file(kvnet),
                  c.later_replaced ? DemoKit::source("disk2/KVCLIENT/KVNET.EXE") : old_kvnet);
        EXPECT_EQ(kit.c("C:\\KVCLIENT\\KVLINK.COM"), DemoKit::source("disk1/KVCLIENT/KVLINK.COM"));
        EXPECT_EQ(kit.c("C:\\KVCLIENT\\KVCLIENT.TXT"),
                  DemoKit::source("disk2/KVCLIENT/KVCLIENT.TXT"));
    }
}

// A packing list of 15 modules: each gets a box, only the first 13 a label; the screen scrolls
// to the button at the bottom, and its frame shows which way it goes on.
TEST(KvinstallInteractive, OnlyTheFirstThirteenModulesHaveLabels) {
    DemoKit kit;
    std::string list = "BEGIN_MODULES\r\n";
    for (int i = 1; i <= 15; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "  A_MODULE n[M%02d] c[Module %d]\r\n", i, i);
        list += line;
    }
    list += "END_MODULES\r\n";
    write_host_file(kit.root() + "/disks/disk1/PACKING.LST", list);
    kit.run("PgDn\ndump\n");
    std::vector<std::string> screens = kit.screens();
    ASSERT_EQ(screens.size(), 1u) << kit.dump();
    const std::string& s = screens[0];
    EXPECT_NE(s.find("║ [ ]     M13?  "), std::string::npos) << s;
    EXPECT_EQ(s.find("M14"), std::string::npos) << s;
    EXPECT_NE(
        s.find("║ [ ]                                                                        ║\n"
               " ║ [ ]                                                                        ║\n"),
        std::string::npos)
        << s;
    EXPECT_NE(s.find("Choose Install to begin, or press Esc to leave.  Install"), std::string::npos)
        << s;
    // Scrolled to the bottom: the frame's mark says that more lies above, none that more lies
    // below.
    EXPECT_NE(s.find("▲\n"), std::string::npos) << s;
    EXPECT_EQ(s.find("▼"), std::string::npos) << s;
}

// A file missing from its disk: its alert, the other files still copied, then the count of
// failed copies, and the installation counts as failed: no closing text, no hand-off file, and
// the target marker gone.
TEST(KvinstallInteractive, AFailedCopyIsCountedAndFailsTheInstallation) {
    DemoKit kit;
    kit.remove_from_disk("disk2/KVCLIENT/KVCLIENT.TXT");
    ProgramRun run = kit.run(k_to_boxes + "Space\nPgDn\nEnter\ndump\nEnter\ndump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
    std::vector<std::string> screens = kit.screens();
    ASSERT_EQ(screens.size(), 2u) << kit.dump();
    EXPECT_NE(screens[0].find("The file A:\\kvclient\\KVCLIENT.TXT cannot"), std::string::npos)
        << screens[0];
    EXPECT_NE(screens[1].find("1 files could not be copied."), std::string::npos) << screens[1];
    EXPECT_FALSE(kit.exists("C:\\TEMP\\QTKCFG.TMP"));
    EXPECT_FALSE(kit.exists("C:\\NET\\vtarget.ins"));
    EXPECT_FALSE(kit.exists("C:\\NET\\VTARGET.INS"));
    EXPECT_EQ(kit.c("C:\\KVCLIENT\\KVNET.EXE"), DemoKit::source("disk2/KVCLIENT/KVNET.EXE"));
    EXPECT_EQ(kit.c("C:\\KVCLIENT\\NET.CFG"), net_cfg_with("3f8", "4", false));
}

namespace {

// The installation of all modules with the Nth file operation failing (0: none).
FaultRun run_interactive_with_fault(DemoKit& kit, long nth) {
    std::string keys = k_all_modules + "Enter\n";
    // Each failure may bring an alert or a question: Enter takes the default; the exit key
    // and Yes end a main screen that comes back.
    for (int i = 0; i < 30; ++i) keys += "Enter\n";
    for (int i = 0; i < 5; ++i) keys += "Ctrl X\nEnter\n";
    return run_installer_with_fault(kit.description_path(), keys, kit.dump_path(), kit.root(), nth);
}

}  // namespace

// Every file operation of the installation failing in turn: a copied file is the old one,
// absent or whole, no temporary stays, and a run that writes the hand-off file (success) has
// every file of the chosen modules in place, also when the packing list could not be read to
// its end (its walks stop early and leave rules and files out). The operations are shared out
// over four tests (every fourth one each) so that a parallel test run spreads them.
class InteractiveFaults : public ::testing::TestWithParam<int> {};
constexpr int k_fault_shards = 4;

TEST_P(InteractiveFaults, NoFailureIsReportedAsASuccessfulInstallation) {
    DemoKit kit;
    FaultRun clean = run_interactive_with_fault(kit, 0);
    ASSERT_EQ(clean.exit_code, 1) << kit.dump();
    const long clean_operations = clean.operations;
    ASSERT_GT(clean_operations, 50);
    std::map<std::string, std::string> copied;
    for (const auto* group : {&k_common_files, &k_client_files, &k_windows_files, &k_remote_files})
        for (const auto& [target, source] : *group) copied[target] = DemoKit::source(source);
    for (long nth = 1 + GetParam(); nth <= clean_operations; nth += k_fault_shards) {
        kit.restore_c();
        int code = run_interactive_with_fault(kit, nth).exit_code;
        ASSERT_TRUE(code == 0 || code == 1) << "fault " << nth << ": exit " << code;
        std::map<std::string, std::string> now = kit.files("dos/c");
        bool handoff = now.count("C:\\TEMP\\QTKCFG.TMP") > 0;
        for (const auto& [path, bytes] : copied) {
            auto it = now.find(path);
            bool whole = it != now.end() && it->second == bytes;
            auto was = kit.before().find(path);
            bool old = it != now.end() && was != kit.before().end() && it->second == was->second;
            EXPECT_TRUE(whole || old || it == now.end())
                << "fault " << nth << ": " << path << " is half written";
            if (handoff) {
                EXPECT_TRUE(whole) << "fault " << nth << " claims success without " << path;
            }
        }
        for (const auto& [path, bytes] : now)
            EXPECT_EQ(path.find(".$$$"), std::string::npos) << "fault " << nth << " left " << path;
        if (::testing::Test::HasFailure()) break;
    }
}
INSTANTIATE_TEST_SUITE_P(EveryFourthOperation, InteractiveFaults,
                         ::testing::Range(0, k_fault_shards));

// A disk request answered with the wrong disk in the drive comes back saying which disk is in
// (by its marker) and which is asked for; F6 puts the next disk in on every showing, also while
// the directory is being edited.
TEST(KvinstallInteractive, ADiskRequestShownAgainSaysWhichDiskIsIn) {
    struct Case {
        const char* name;
        bool disk2_marked;
        const char* second;
    } cases[] = {
        {"marked", true, "The disk in drive A: is Disk2, not the disk labelled Disk3."},
        {"unmarked", false, "The disk in drive A: is not the disk labelled Disk3."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoKit kit("autoload = off\n");
        if (!c.disk2_marked) std::filesystem::remove(kit.root() + "/disks/disk2/Disk2");
        // Remote only: its files are on Disk3. The request for it: Enter on OK with Disk1
        // still in; then Up to the directory, Enter to edit it, and F6 while editing.
        ProgramRun run = kit.run(k_to_boxes +
                                 "Down arrow\nDown arrow\nSpace\nPgDn\nEnter\n"
                                 "dump\nEnter\ndump\nUp arrow\nEnter\ndump\nF6\ndump\nF6\n" +
                                 k_closing);
        EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
        std::vector<std::string> screens = kit.screens();
        ASSERT_EQ(screens.size(), 4u) << kit.dump();
        // On OK the cursor is off; while the directory is edited it shows.
        auto cursor = [&](int i) { return screens[i].substr(0, screens[i].find('\n')); };
        EXPECT_NE(cursor(1).find("hidden"), std::string::npos) << cursor(1);
        EXPECT_NE(cursor(2).find("shown"), std::string::npos) << cursor(2);
        EXPECT_NE(screens[0].find("Please insert the disk labelled Disk3"), std::string::npos)
            << screens[0];
        EXPECT_EQ(screens[0].find("The disk in drive"), std::string::npos) << screens[0];
        EXPECT_NE(screens[1].find("The disk in drive A: is Disk1, not the disk labelled Disk3."),
                  std::string::npos)
            << screens[1];
        EXPECT_NE(screens[3].find(c.second), std::string::npos) << screens[3];
        for (const auto& [target, source] : k_remote_files)
            EXPECT_EQ(kit.c(target), DemoKit::source(source)) << target;
    }
}

// The disk put in, one Enter goes on: the request opens on OK, as its legend says.
TEST(KvinstallInteractive, ADiskRequestTakesOneEnterOnceTheDiskIsIn) {
    DemoKit kit("autoload = off\n");
    ProgramRun run =
        kit.run(k_to_boxes + "Space\nPgDn\nEnter\ndump\nmedium A: 2\nEnter\ndump\n" + k_closing);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    std::vector<std::string> screens = kit.screens();
    ASSERT_EQ(screens.size(), 2u) << kit.dump();
    EXPECT_NE(screens[0].find("Please insert the disk labelled Disk2"), std::string::npos)
        << screens[0];
    EXPECT_NE(screens[0].find("Enter Accept"), std::string::npos) << screens[0];
    EXPECT_EQ(screens[1].find("Please insert the disk"), std::string::npos) << screens[1];
    EXPECT_NE(screens[1].find("installed and configured"), std::string::npos) << screens[1];
    expect_written(kit, client_written());
}

// The closing text names the system files the run changed and no others (the Client module
// leaves CONFIG.SYS and the Windows files alone; with ModifySystemFiles=False the editors still
// change some in place), any key ends it, and the "Please wait" window is gone before the last
// alert. A plan says that nothing was changed and asks nothing more.
TEST(KvinstallInteractive, TheClosingTextSaysWhatTheRunChanged) {
    struct Case {
        const char* name;
        bool unattended;
        std::vector<std::string> args;
        std::vector<std::string> shown, not_shown;
        int exit_code;
    } cases[] = {
        {"client only",
         false,
         {},
         {"installed and configured", "These system files were changed:", "║    C:\\AUTOEXEC.BAT ",
          "║    C:\\KVCLIENT\\NET.CFG "},
         {"CONFIG.SYS", "WIN.INI", "SYSTEM.INI", "not changed"},
         1},
        {"system files kept",
         true,
         {},
         {"These system files were changed:", "║    C:\\AUTOEXEC.BAT ",
          "║    C:\\WINDOWS\\WIN.INI ", "add the commands"},
         {"║    C:\\CONFIG.SYS", "were not changed"},
         1},
        {"plan",
         false,
         {"--plan"},
         {"nothing on your drives was changed", "Press any key to continue."},
         {"have been installed", "These system files"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DemoKit kit;
        std::string keys = "dump\nx\ndump\nEnter\n";
        if (c.unattended) {
            std::string rsp = DemoKit::source("disk1/DEFAULT.RSP");
            rsp.replace(rsp.find("ModifySystemFiles=True"), 22, "ModifySystemFiles=False");
            rsp.insert(rsp.find("\r\n") + 2, "NoInterface=True\r\n");
            write_host_file(kit.root() + "/disks/disk1/USER.RSP", rsp);
        } else {
            keys = k_to_boxes + "Space\nPgDn\nEnter\n" + keys;
        }
        ProgramRun run = kit.run(keys, {}, c.args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err << kit.dump();
        std::vector<std::string> screens = kit.screens();
        ASSERT_EQ(screens.size(), c.args.empty() ? 2u : 1u) << kit.dump();
        for (const std::string& text : c.shown)
            EXPECT_NE(screens[0].find(text), std::string::npos) << text << "\n" << screens[0];
        for (const std::string& text : c.not_shown)
            EXPECT_EQ(screens[0].find(text), std::string::npos) << text << "\n" << screens[0];
        if (screens.size() == 2) {
            EXPECT_NE(screens[1].find("Installation Complete"), std::string::npos) << screens[1];
            EXPECT_EQ(screens[1].find("Please wait"), std::string::npos) << screens[1];
        }
    }
}

// A directory of the response file in lower case is taken as a typed one is, upper-cased: the
// main screen's checks accept it and the installation goes there.
TEST(KvinstallInteractive, AResponseFileDirectoryIsUpperCasedAsATypedOne) {
    DemoKit kit;
    std::string rsp = DemoKit::source("disk1/DEFAULT.RSP");
    rsp.replace(rsp.find("DestinationDir=C:\\NET"), 21, "DestinationDir=c:\\kvnet");
    write_host_file(kit.root() + "/disks/disk1/DEFAULT.RSP", rsp);
    ProgramRun run = kit.run("dump\n" + k_to_boxes + "Space\nPgDn\nEnter\n" + k_closing);
    EXPECT_EQ(run.exit_code, 1) << run.err << kit.dump();
    ASSERT_EQ(kit.screens().size(), 1u) << kit.dump();
    EXPECT_NE(kit.screens()[0].find("║   C:\\KVNET\\    "), std::string::npos) << kit.screens()[0];
    EXPECT_EQ(kit.c("C:\\TEMP\\QTKCFG.TMP"), "C:\\KVNET\\BIN\\CONFIGD.EXE");
    EXPECT_EQ(kit.c("C:\\KVNET\\README.TXT"), DemoKit::source("disk1/README.TXT"));
}
