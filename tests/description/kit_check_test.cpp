// kvkit kit check as a whole program: a clean kit, a broken copy with one fault of each kind,
// usage errors, and the demo kit.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../packed/packed_builder.h"
#include "temp_machine.h"

using namespace packed_test;

namespace {

// Runs the built kvkit program on small kits written to temporary drives and compares its output
// and exit code: 0 for a kit that passes, 1 for one with problems, 2 for arguments it cannot use.
// KitText holds the lines that may vary, packing_list and write_kit turn them into files, and
// kit_check runs the program on the resulting folders or images. The expected reports carry line
// numbers, so a line added to or taken from the kit's text shifts the numbers in the tests that
// use it.
std::string packed(const std::string& name, const std::string& content) {
    Header h;
    h.name = name;
    h.size = static_cast<uint32_t>(content.size());
    PackedBuilder b(h);
    b.trees();
    for (char c : content) b.literal(static_cast<uint8_t>(c));
    return b.bytes();
}

// The parts of the test kit that the broken copy changes.
struct KitText {
    // The sixteenth module: Client, Windows and M3 to M15 make fifteen before it, so the plain kit
    // stands exactly at the limit of 16.
    std::string modules_end = "  A_MODULE n[M16] c[Module 16]\r\n";
    // The blank after s[50] is needed: a size is counted only when a blank follows it. The entries
    // below end the same way, except the tool's, where the blank stands before v[1.0].
    std::string readme = "AN_ENTRY f[1] p[README.TXT] s[50] ";
    std::string tool = "AN_ENTRY f[1] p[BIN\\TOOL.EXE] s[100] v[1.0]";
    std::string net = "AN_ENTRY f[2] p[kvclient\\KVNET.EXE] s[200] ";
    std::string setup = "AN_ENTRY f[1] p[BIN\\SETUP.EXE] s[500] ";
    std::string ini = "A_RULE r[ModIni] f[windows\\WIN.INI] s[windows] k[load] v[KVNETW.EXE]";
    // Goes in just before the END_GROUP of group Windows, so a value has to bring its own line
    // end.
    std::string more_rules;
    std::string header = "ComponentCount=1\r\nComp1=Client\r\n";
    std::string client = "ComponentCount=1\r\nComp1=Startup\r\n";
    // Appended after the [Client] section, at the very end of DEFAULT.RSP.
    std::string response_end;
};

std::string packing_list(const KitText& t) {
    std::string list =
        "Test kit packing list.\r\n"
        "BEGIN_MODULES\r\n"
        "  A_MODULE n[Client] c[Client files]\r\n"
        "  A_MODULE n[Windows] c[Windows files]\r\n";
    for (int i = 3; i <= 15; ++i)
        list += "  A_MODULE n[M" + std::to_string(i) + "] c[Module " + std::to_string(i) + "]\r\n";
    // The GONE.TXT entry names a file that is on no disk, but its size is empty, and neither the
    // plain nor the broken kit expects a report about it.
    list += t.modules_end +
            "END_MODULES\r\n"
            "BEGIN_GROUP n[Common]\r\n"
            "  BEGIN_SET n[Common]\r\n"
            "    A_RULE r[CreateDir] f[INSTALL]\r\n"
            "    " +
            t.readme +
            "\r\n"
            "  END_SET\r\n"
            "END_GROUP\r\n"
            "BEGIN_GROUP n[Client]\r\n"
            "  BEGIN_SET n[Files]\r\n"
            "    " +
            t.tool +
            "\r\n"
            "    " +
            t.net +
            "\r\n"
            "    " +
            t.setup +
            "\r\n"
            "    AN_ENTRY f[1] p[GONE.TXT] s[] \r\n"
            "  END_SET\r\n"
            "  BEGIN_SET n[Startup]\r\n"
            "    A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[CALL %kvclient%KVSTART.BAT] o[Append]\r\n"
            "    A_RULE r[ModNetCfg] f[kvclient\\NET.CFG] s[KV Requester] k[Server] v[S1]\r\n"
            "  END_SET\r\n"
            "END_GROUP\r\n"
            "BEGIN_GROUP n[Windows]\r\n"
            "  AN_ENTRY f[2] p[windows\\KVWIN.DLL] s[3000] \r\n"
            "  " +
            t.ini +
            "\r\n"
            "  A_RULE r[AddToIni] f[windows\\SYSTEM.INI] s[386Enh] k[device] v[KVVXD.386]\r\n"
            "  A_RULE r[DeleteFile] f[kvclient\\OLD.EXE]\r\n"
            "  A_RULE r[BackupFile] f[windows\\WIN.INI]\r\n"
            "  A_RULE r[AddIcon] t[KV] g[KV.GRP] n[Setup] c[BIN\\SETUP.EXE]\r\n" +
            t.more_rules + "END_GROUP\r\n";
    // Groups M3 to M17, one more than the plain kit has modules for: a group that no module names
    // is no problem. M17 is there so that the broken kit's module of that name is at fault for its
    // position alone.
    for (int i = 3; i <= 17; ++i)
        list += "BEGIN_GROUP n[M" + std::to_string(i) + "]\r\n  A_RULE r[CreateDir] f[D" +
                std::to_string(i) + "]\r\nEND_GROUP\r\n";
    return list;
}

// A kit of two disks in A and B of the machine's root; returns the two folders.
std::vector<std::string> write_kit(const TempMachine& m, const KitText& t) {
    // The marker file of disk 1; being there is enough, so it is empty.
    m.write("A:\\DISK1", "");
    m.write("A:\\PACKING.LST", packing_list(t));
    m.write("A:\\DEFAULT.RSP", "[Install Switches]\r\nDestinationDir=C:\\NET\r\n\r\n[Header]\r\n" +
                                   t.header + "\r\n[Client]\r\n" + t.client + t.response_end);
    // The file lengths here and below equal the s[...] values of KitText and packing_list: 50,
    // 100, 500, 200 and 3000.
    m.write("A:\\README.TXT", std::string(50, 'r'));
    m.write("A:\\BIN\\TOOL.EXE", std::string(100, 't'));
    // Packed under the name SETUP.EX_ while the packing list asks for SETUP.EXE. Its s[500] is the
    // size after expansion, not that of the packed file.
    m.write("A:\\BIN\\SETUP.EX_", packed("SETUP.EXE", std::string(500, 's')));
    m.write("B:\\Disk2", "");
    m.write("B:\\kvclient\\KVNET.EXE", std::string(200, 'n'));
    m.write("B:\\windows\\KVWIN.DL_", packed("KVWIN.DLL", std::string(3000, 'w')));
    return {m.root() + "/A", m.root() + "/B"};
}

// The order of the folders gives the disk numbers: the first is disk 1, which f[1] refers to. An
// empty list runs the command without any folder.
ProgramRun kit_check(const std::vector<std::string>& folders) {
    std::vector<std::string> argv = {std::string(KV_BIN_DIR) + "/kvkit", "kit", "check"};
    argv.insert(argv.end(), folders.begin(), folders.end());
    return run_program(argv, {});
}

// Splits at line feeds without keeping them. A last line without a line feed still counts, an
// empty line in between is kept, and a line feed at the end adds no empty line: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

}  // namespace

// The base for the other tests: as the unchanged kit gives no output at all, each line reported
// for a changed one comes from the change.
TEST(KitCheck, CleanKit) {
    TempMachine m({"A", "B"});
    ProgramRun run = kit_check(write_kit(m, KitText{}));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);
}

// The test kit with one fault of each kind.
std::vector<std::string> write_broken_kit(const TempMachine& m) {
    KitText t;
    // Ghost takes the sixteenth place and the nameless line takes none, so M17 is the seventeenth
    // module. The three lines replace one, which moves everything after them down by two.
    t.modules_end =
        "  A_MODULE n[Ghost] c[No group]\r\n"
        "  A_MODULE Nameless c[no name]\r\n"
        "  A_MODULE n[M17] c[Module 17]\r\n";
    t.readme = "AN_ENTRY f[1] p[README.DOC] s[50] ";
    // The file lies on disk 1, so the entry asks for the right file on the wrong disk.
    t.tool = "AN_ENTRY f[2] p[BIN\\TOOL.EXE] s[100] v[1.0]";
    // One byte too many for the plain file here, and one too few for the packed one below: both
    // kinds of size comparison are covered.
    t.net = "AN_ENTRY f[2] p[kvclient\\KVNET.EXE] s[201] ";
    t.setup = "AN_ENTRY f[1] p[BIN\\SETUP.EXE] s[499] ";
    t.ini = "A_RULE r[ModIni] f[windows\\WIN.INI] s[windows] v[KVNETW.EXE]";
    t.more_rules = "  A_RULE r[Copy] f[X.EXE]\r\n";
    // The count is raised along with the new line. With the count left at 1, Comp2 would be beyond
    // it and give a warning about that, not the missing group.
    t.header = "ComponentCount=2\r\nComp1=Client\r\nComp2=Ghostly\r\n";
    t.client = "ComponentCount=2\r\nComp1=Startup\r\nComp2=Nope\r\n";
    t.response_end = "\r\n[client]\r\nComponentCount=1\r\n";
    std::vector<std::string> disks = write_kit(m, t);
    // write_kit creates the marker every time, so it has to be taken away afterwards.
    std::remove((disks[1] + "/Disk2").c_str());
    // Replaces the good packed file with its first 60 bytes. The report expected for it is that
    // the data ends too early, not that the file is no packed file.
    write_host_file(disks[1] + "/windows/KVWIN.DL_",
                    packed("KVWIN.DLL", std::string(3000, 'w')).substr(0, 60));
    return disks;
}

// Each disk folder as a floppy image beside it, made by kvkit disk build.
std::vector<std::string> as_images(const std::vector<std::string>& folders) {
    std::vector<std::string> images;
    for (const std::string& folder : folders) {
        // Pushed before the build so that images.back() can name the output file. For a folder
        // /x/A the image is /x/A.img.
        images.push_back(folder + ".img");
        ProgramRun run = run_program(
            {std::string(KV_BIN_DIR) + "/kvkit", "disk", "build", folder, "-o", images.back()}, {});
        // A failed build is recorded but does not end the loop; the returned list then names an
        // image that may not exist.
        EXPECT_EQ(run.exit_code, 0) << run.err;
    }
    return images;
}

// Also fixes the order of the report: the packing list by line, then the marker files, then the
// response file. The missing marker of disk 2 does not keep the files on that disk from being
// checked, as the reports for KVNET.EXE and KVWIN.DL_ show.
TEST(KitCheck, EveryFaultOnceWithItsLine) {
    TempMachine m({"A", "B"});
    std::vector<std::string> disks = write_broken_kit(m);
    ProgramRun run = kit_check(disks);
    const std::string list = disks[0] + "/PACKING.LST";
    const std::string rsp = disks[0] + "/DEFAULT.RSP";
    EXPECT_EQ(
        lines_of(run.out),
        (std::vector<std::string>{
            list + ":18: module Ghost has no group BEGIN_GROUP n[Ghost]",
            list + ":19: A_MODULE without n[...]: passed over",
            list + ":20: module M17 is beyond the 16 the installer can show: it refuses the kit",
            list + ":25: p[README.DOC] is on no disk, neither plain nor packed",
            list + ":30: p[BIN\\TOOL.EXE] is not on disk 2 (" + disks[1] + ") but on " + disks[0] +
                "/BIN/TOOL.EXE",
            list + ":31: s[201] but " + disks[1] + "/KVCLIENT/KVNET.EXE has 200 bytes",
            list + ":32: s[499] but " + disks[0] + "/BIN/SETUP.EX_ expands to 500 bytes",
            list + ":41: " + disks[1] +
                "/WINDOWS/KVWIN.DL_ does not expand: its data ends "
                "before its size is reached",
            list + ":42: r[ModIni] lacks k[...]",
            list + ":47: unknown operation r[Copy]: the installer passes it over",
            disks[1] + "/Disk2: missing: disk 2's marker file",
            rsp + ":7: Comp2=Ghostly: the packing list has no group Ghostly",
            rsp + ":12: Comp2=Nope: group Client of the packing list has no set Nope",
            rsp + ":14: a second section [client]: only the first (line 9) is read",
        }))
        << run.out;
    EXPECT_EQ(run.exit_code, 1);
}

// A kit on floppy images is read through the images: the same problems, each file named as
// IMAGE:\PATH.
TEST(KitCheck, FloppyImagesAsDisks) {
    TempMachine clean({"A", "B"});
    ProgramRun run = kit_check(as_images(write_kit(clean, KitText{})));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, 0);

    TempMachine m({"A", "B"});
    std::vector<std::string> disks = write_broken_kit(m);
    // Made after the faults, so the images hold the cut file and lack the marker just as the
    // folders do.
    std::vector<std::string> images = as_images(disks);
    // What the folders give, with FOLDER/A/B turned into IMAGE:\A\B and (FOLDER) into (IMAGE).
    std::string expected = kit_check(disks).out;
    // Works on the report for the folders instead of repeating the expected lines, so both forms
    // of a disk are held to the same text.
    for (size_t i = 0; i < disks.size(); ++i) {
        // Searches from the start each time. This ends because a rewritten path has ".img:" after
        // the folder name, where the search wants a slash.
        for (size_t at; (at = expected.find(disks[i] + "/")) != std::string::npos;) {
            // A path ends at a colon, a blank or a line feed. The search starts behind the
            // folder's name, so such a character inside that name does not end it early.
            size_t end = expected.find_first_of(": \n", at + disks[i].size());
            // Takes what follows the folder and its slash. With /r/A/BIN/TOOL.EXE at 0 and a
            // folder of 4 characters, end is 17, and the 12 characters from position 5 are
            // BIN/TOOL.EXE.
            std::string rest =
                expected.substr(at + disks[i].size() + 1, end - at - disks[i].size() - 1);
            for (char& c : rest)
                if (c == '/') c = '\\';
            expected.replace(at, end - at, images[i] + ":\\" + rest);
        }
        // Catches the folder where it stands alone in parentheses, as in "not on disk 2 (...)",
        // which has no slash for the first loop to find. Position at + 1 leaves the opening
        // parenthesis in place.
        for (size_t at; (at = expected.find("(" + disks[i] + ")")) != std::string::npos;)
            expected.replace(at + 1, disks[i].size(), images[i]);
    }
    // Makes sure that there is a report and that it was rewritten; otherwise the comparison below
    // could pass on two empty texts.
    ASSERT_NE(expected.find(images[1] + ":\\KVCLIENT\\KVNET.EXE has 200 bytes"), std::string::npos)
        << expected;
    run = kit_check(images);
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exit_code, 1);

    // A folder and an image mixed, and a file that is no disk image.
    std::string mixed = kit_check({images[0], disks[1]}).out;
    // Each disk is named in its own form: disk 1 as an image path with backslashes, disk 2 as a
    // folder path.
    EXPECT_NE(mixed.find(images[0] + ":\\BIN\\SETUP.EX_ expands to 500 bytes"), std::string::npos)
        << mixed;
    EXPECT_NE(mixed.find(disks[1] + "/Disk2: missing"), std::string::npos) << mixed;
    // Exists and can be read but holds no file system. That makes it an unusable argument, with
    // exit code 2 and the reason on standard error, not a faulty kit with 1.
    write_host_file(m.root() + "/junk.img", std::string(4096, 'x'));
    run = kit_check({m.root() + "/junk.img"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("holds no FAT file system"), std::string::npos) << run.err;
}

TEST(KitCheck, UnattendedRunsThatWouldFail) {
    TempMachine m({"A", "B"});
    KitText t;
    // Client stays chosen in [Header], but with a count of 0 its section selects no set.
    t.client = "ComponentCount=0\r\n";
    std::vector<std::string> disks = write_kit(m, t);
    m.write("A:\\DEFAULT.RSP", "[Install Switches]\r\nNoInterface=True\r\n\r\n[Header]\r\n" +
                                   t.header + "\r\n[Client]\r\n" + t.client);
    // A second response file on the same disk, judged on its own: it has no [Header] at all. Its
    // lower-case "true" counts like "True".
    m.write("A:\\USER.RSP", "[Install Switches]\r\nNoInterface=true\r\n");
    ProgramRun run = kit_check(disks);
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{
                  disks[0] + "/USER.RSP:2: NoInterface=True but [Header] names no component: the "
                             "unattended run fails",
                  disks[0] + "/DEFAULT.RSP:6: Comp1=Client: its section names no set: the "
                             "unattended run counts as failed",
              }))
        << run.out;
    // Without NoInterface the response file only answers the screens: nothing to report.
    m.write("A:\\DEFAULT.RSP", "[Header]\r\n" + t.header + "\r\n[Client]\r\n" + t.client);
    // It still asks for an unattended run and would go on being reported.
    std::remove((disks[0] + "/USER.RSP").c_str());
    EXPECT_EQ(kit_check(disks).exit_code, 0);
}

TEST(KitCheck, LinesTheInstallerWouldMisread) {
    TempMachine m({"A"});
    m.write("A:\\DISK1", "");
    // Five bytes, to agree with the s[5] of the entries, so that no size report mixes in.
    m.write("A:\\X.EXE", "12345");
    // The lengths lie just past the limits: a name of 80 characters against 79, and a comment line
    // of 266 against 255. Both device names carry a blank, before CON and after NUL, and still
    // count as devices.
    m.write("A:\\PACKING.LST",
            "BEGIN_MODULES\r\n"
            "  A_MODULE n[G]\r\n"
            "  A_MODULE n[H] c[h]\r\n"
            "  A_MODULE n[" +
                std::string(80, 'L') +
                "] c[long]\r\n"
                "END_MODULES\r\n"
                "  BEGIN_GROUP n[H]\r\n"
                "BEGIN_GROUP n[G]\r\n"
                "  BEGIN_SET n[S]\r\n"
                "    AN_ENTRY f[1] p[X.EXE] s[5]\r\n"
                "    AN_ENTRY f[9] p[X.EXE] s[5] \r\n"
                "    AN_ENTRY f[9] p[X.EXE] s[5] \r\n"
                "    A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[X] o[Middle]\r\n"
                "    ; " +
                std::string(260, '-') +
                "\r\n"
                "    AN_ENTRY f[1] p[ CON] s[5] \r\n"
                "    A_RULE r[AddIcon] t[T] g[NUL .GRP] n[N] c[X.EXE]\r\n"
                "END_GROUP\r\n"
                "BEGIN_GROUP n[G]\r\n"
                "END_GROUP\r\n"
                "AN_ENTRY f[1] p[X.EXE] s[5] \r\n"
                "; Mac line ends\rBEGIN_GROUP n[M]\rEND_GROUP\r\n");
    ProgramRun run = kit_check({m.root() + "/A"});
    const std::string list = m.root() + "/A/PACKING.LST";
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{
                  list + ":2: A_MODULE without c[...] after its name: the name keeps its \"]\" and "
                         "the line end",
                  list + ":3: module H has no group BEGIN_GROUP n[H]",
                  list + ":4: module name longer than 79 characters: the installer's table cuts "
                         "it and finds no group",
                  list + ":6: indented BEGIN_GROUP: it must start the line",
                  list + ":8: set S has no END_SET",
                  list + ":9: s[5] ends the line: a size is counted only when a blank follows it",
                  list + ":10: f[9]: no disk carries the marker Disk9",
                  list + ":12: o[Middle] is neither Prepend nor Append",
                  list + ":13: longer than 255 characters: the rest is not read",
                  list + ":14: p[ CON] names a DOS device: the installer refuses the entry",
                  list + ":15: g[NUL .GRP] names a DOS device: the installer refuses the rule",
                  list + ":17: a second group G: only the first (line 7) is used",
                  list + ":19: outside any group: never read",
                  list + ":20: a carriage return without a line feed: the line goes on to the "
                         "next line feed",
              }))
        << run.out;
    EXPECT_EQ(run.exit_code, 1);
}

// The copy engine expands only version 1.10 of the packed format; the check sees what it refuses.
TEST(KitCheck, PackedFileOfAnotherVersion) {
    // The accepted minor version and its neighbours on both sides, so that neither an older nor a
    // newer file slips through.
    for (int minor : {9, 10, 11}) {
        TempMachine m({"A"});
        m.write("A:\\DISK1", "");
        m.write("A:\\PACKING.LST",
                "BEGIN_MODULES\r\n  A_MODULE n[T] c[t]\r\nEND_MODULES\r\n"
                "BEGIN_GROUP n[T]\r\n  AN_ENTRY f[1] p[TOOL.EXE] s[5] \r\nEND_GROUP\r\n");
        // Built here because packed() offers no way to set the version. Name and size agree with
        // the entry, which leaves the version as the only possible fault.
        Header h;
        h.name = "TOOL.EXE";
        h.size = 5;
        h.minor = minor;
        PackedBuilder b(h);
        b.trees();
        for (char c : std::string("12345")) b.literal(static_cast<uint8_t>(c));
        m.write("A:\\TOOL.EX_", b.bytes());
        ProgramRun run = kit_check({m.root() + "/A"});
        if (minor == 10) {
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.exit_code, 0);
        } else {
            EXPECT_EQ(run.out, m.root() + "/A/PACKING.LST:5: " + m.root() +
                                   "/A/TOOL.EX_ does not expand: its version is not 1.10\n")
                << "1." << minor;
            EXPECT_EQ(run.exit_code, 1) << "1." << minor;
        }
    }
}

// Response-file lines that look right but change the unattended run: warnings, each with its
// line; with nothing else wrong the kit still passes.
TEST(KitCheck, ResponseLinesTheInstallerReadsOtherwise) {
    TempMachine m({"A", "B"});
    KitText t;
    t.header = "ComponentCount=1\r\nComp1=Client\r\nComp2=Windows\r\n";
    // Three faults in the keys, one of them harmless to its neighbours: the empty Comp1 is passed
    // over and Comp2=Files is still taken. The blank before Comp3 hides that key although the
    // count includes it.
    t.client = "ComponentCount=3\r\nComp1=\r\nComp2=Files\r\n Comp3=Startup\r\n";
    std::vector<std::string> disks = write_kit(m, t);
    m.write("A:\\DEFAULT.RSP",
            "[Install Switches]\r\nNoInterface = True\r\nDestinationDir=C:\\NET\r\n\r\n"
            "DisplayPercent=False\r\n; a comment = no key\r\n\r\n[Header]\r\n" +
                t.header + "\r\n[Client]\r\n" + t.client);
    // The indented section is not found, so its NoInterface=True has no effect. That is why the
    // missing [Header] is not reported here as a failing unattended run.
    m.write("A:\\USER.RSP", "  [Install Switches]\r\nNoInterface=True\r\n");
    ProgramRun run = kit_check(disks);
    const std::string rsp = disks[0] + "/DEFAULT.RSP";
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{
                  disks[0] + "/USER.RSP:1: warning: indented section name [Install Switches]: the "
                             "installer looks for it in the first column and does not find it",
                  rsp + ":2: warning: \"NoInterface = True\": the installer reads a key only as "
                        "NoInterface= in the first column, so it does not see NoInterface",
                  rsp + ":5: warning: DisplayPercent comes after an empty line, which ends "
                        "[Install Switches] for the installer: it is never read",
                  rsp + ":11: warning: Comp2= is beyond the ComponentCount of [Header] (1): it is "
                        "never read",
                  rsp + ":15: warning: Comp1= of [Client] names no set: the installer passes it "
                        "over",
                  rsp + ":17: warning: \" Comp3=Startup\": the installer reads a key only as "
                        "Comp3= in the first column, so it does not see Comp3",
              }))
        << run.out;
    // Warnings go to standard output like problems but leave the exit code at 0.
    EXPECT_EQ(run.exit_code, 0);
}

TEST(KitCheck, MissingPackingListAndUsageErrors) {
    TempMachine m({"A"});
    ProgramRun run = kit_check({m.root() + "/A"});
    // The missing packing list does not end the check: the marker file is still looked for.
    EXPECT_EQ(lines_of(run.out),
              (std::vector<std::string>{
                  m.root() + "/A/PACKING.LST: missing: the installer cannot start without it",
                  m.root() + "/A/DISK1: missing: disk 1's marker file"}));
    EXPECT_EQ(run.exit_code, 1);
    // An empty one: the installer refuses it as it refuses a missing one.
    m.write("A:\\PACKING.LST", "");
    // With the marker in place, only the empty packing list is left to report.
    m.write("A:\\DISK1", "");
    run = kit_check({m.root() + "/A"});
    EXPECT_EQ(
        lines_of(run.out),
        (std::vector<std::string>{
            m.root() + "/A/PACKING.LST: no BEGIN_MODULES line: the installer's screens "
                       "refuse the kit (an unattended run needs none)",
            m.root() + "/A/PACKING.LST: no BEGIN_GROUP line: the installer refuses the kit"}));
    std::remove((m.root() + "/A/PACKING.LST").c_str());
    std::remove((m.root() + "/A/DISK1").c_str());

    // No folder given at all is a usage error.
    EXPECT_EQ(kit_check({}).exit_code, 2);
    // The second folder does not exist. That gives exit code 2, even though the first one, now
    // without packing list and marker, would give 1 by itself.
    run = kit_check({m.root() + "/A", m.root() + "/none"});
    EXPECT_EQ(run.err, "kvkit kit check: " + m.root() + "/none: no such folder or disk image\n");
    EXPECT_EQ(run.exit_code, 2);
    // An unknown word after "kit" is a usage error as well.
    EXPECT_EQ(
        run_program({std::string(KV_BIN_DIR) + "/kvkit", "kit", "verify", m.root()}, {}).exit_code,
        2);
}

// Needs the demo kit to be built beside the program directory, both as folders and as images. The
// disks are given in order, since their place in the list is their number.
TEST(KitCheck, DemoKitIsClean) {
    const std::string kit = std::string(KV_BIN_DIR) + "/../kit";
    ProgramRun run = kit_check({kit + "/disk1", kit + "/disk2", kit + "/disk3"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 0);
    run = kit_check({kit + "/disk1.img", kit + "/disk2.img", kit + "/disk3.img"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.exit_code, 0);
}
