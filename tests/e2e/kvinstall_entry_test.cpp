// kvinstall's entry as a whole program: the refusals of its failure table with their texts and
// exit codes, the B switch, the memory check at its limit, the machine it needs.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "install_kit.h"

namespace {

// Tests compare whole outputs with this text, so a changed byte here fails them. The memory
// refusal is expected without it, which pins that check to a point before the banner is printed.
const char k_banner[] = "INSTALL 5.1.14\nKV client installation (C) KV Networks\n";

// The leading newline is part of the expected output: joined straight to the banner or to an error
// message, it gives the blank line between the two.
const char k_usage[] =
    "\nUsage: INSTALL [/B:x]\n"
    "  /B:x  x is the drive the computer starts from (its boot drive).\n"
    "  /H    shows this text.\n";

// A kit whose response file asks for an unattended run of nothing but the set Common, which
// creates the target's BIN directory.
void small_kit(InstallKit& kit, const std::string& destination = "C:\\NET") {
    // The rule's path is relative, so the directory lands under DestinationDir: with the default
    // destination, C:\NET\BIN. Its existence is how the tests tell that the rules were carried
    // out.
    kit.on_disk(1, "PACKING.LST",
                "BEGIN_GROUP n[Common]\r\n BEGIN_SET n[Common]\r\n  A_RULE r[CreateDir] f[BIN]\r\n"
                " END_SET\r\nEND_GROUP\r\n");
    // NoInterface=True takes the run past the main screen, so a key script need only answer alerts
    // and the closing text. The destination is pasted in as given, which lets a test aim the run
    // at an unusable target.
    kit.on_disk(1, "DEFAULT.RSP",
                "[Install Switches]\r\nDestinationDir=" + destination +
                    "\r\nNoInterface=True\r\n\r\n[Header]\r\nComponentCount=1\r\nComp1=None\r\n"
                    "\r\n[None]\r\nComponentCount=1\r\nComp1=Nothing\r\n");
    // The hand-off file QTKCFG.TMP is written into this directory. A completed run needs that file
    // to end with exit code 1.
    kit.machine().mkdir("C:\\TEMP");
}

}  // namespace

TEST(KvinstallEntry, WithoutAMachineDescriptionNothingIsWritten) {
    // The program is started directly, because a kit would supply the machine description whose
    // absence is tested. Exit code 2 keeps this failure apart from the 0 and 1 that an installer
    // run on a usable machine returns.
    ProgramRun run = run_program({std::string(KV_BIN_DIR) + "/kvinstall"},
                                 {"KVDOS_MACHINE=", "KVDOS_SCREEN=headless"});
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("KVDOS_MACHINE"), std::string::npos) << run.err;

    TempMachine m({"C"});
    // This time the description can be read but its drive C maps to a host folder that does not
    // exist, so the failure comes from using the description, not from finding it.
    write_host_file(m.description_path(), "[drives]\nC = no/such/folder\n");
    ProgramRun bad =
        run_program({std::string(KV_BIN_DIR) + "/kvinstall"},
                    {"KVDOS_MACHINE=" + m.description_path(), "KVDOS_SCREEN=headless"});
    EXPECT_EQ(bad.exit_code, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err.find("cannot be used"), std::string::npos) << bad.err;
}

// 5F00h is 24320 paragraphs of 16 bytes, that is 389120 bytes or exactly 380K, the figure in the
// message. 24319 paragraphs are 16 bytes short, so the two runs pin the comparison to "at least".
TEST(KvinstallEntry, MemoryAtExactly5F00hParagraphsRunsOneLessRefuses) {
    InstallKit kit("[machine]\nprogram = A:\\INSTALL.EXE\nmemory = 24319p\n");
    small_kit(kit);
    ProgramRun refused = kit.run("");
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(refused.out,
              "INST_DOS-5.1.14-6:Not enough memory to run INSTALL.EXE\n"
              "You must have at least 380K of free memory.\n");
    EXPECT_FALSE(kit.machine().exists("C:\\NET"));

    // Only the machine description changes. The disk files from small_kit stay, so the one extra
    // paragraph alone decides the different outcome.
    kit.describe("[machine]\nprogram = A:\\INSTALL.EXE\nmemory = 24320p\n");
    ProgramRun ran = kit.run("Enter\nEnter\n");
    // Exit code 1 is the success value here: it goes with a written hand-off file. Refusals end
    // with 0, so the usual reading of exit codes does not apply.
    EXPECT_EQ(ran.exit_code, 1) << ran.out << kit.dump();
    EXPECT_EQ(console(ran), k_banner);
    EXPECT_TRUE(kit.machine().exists("C:\\NET\\BIN"));
}

TEST(KvinstallEntry, RefusalsOfTheStartWithTheirTexts) {
    struct Case {
        // This text is more than a failure label: the loop searches it to pick the expected
        // message, so rewording a case can change what is expected of it.
        const char* what;
        std::vector<std::string> args;
        // Used as it stands for the usage cases. The three B cases leave it empty because the loop
        // replaces their whole expected text.
        const char* expected_after_banner;
    } cases[] = {
        {"help", {"/H"}, k_usage},
        {"not a switch", {"FOO", "/B:D"}, k_usage},
        {"dash and lower case, unknown letter", {"-x"}, k_usage},
        {"B without a drive letter", {"/B"}, ""},
        {"B with a digit", {"/B:1"}, ""},
        {"B with a drive that cannot be written", {"/B:Q"}, ""},
    };
    for (const Case& c : cases) {
        // A fresh kit for each case keeps the check for C:\NET from seeing anything an earlier
        // case left behind.
        InstallKit kit;
        small_kit(kit);
        ProgramRun run = kit.run("", c.args);
        EXPECT_EQ(run.exit_code, 0) << c.what;
        std::string expected = std::string(k_banner) + c.expected_after_banner;
        // A bare /B and /B:1 share message 201, since neither supplies a letter. The phrase
        // "unknown letter" in the dash case does not match "drive letter", so that case keeps the
        // plain usage text.
        if (std::string(c.what).find("drive letter") != std::string::npos ||
            std::string(c.what).find("digit") != std::string::npos)
            expected = std::string(k_banner) +
                       "\nINST_DOS-.82-201: The boot drive letter is not a valid drive letter.\n" +
                       k_usage;
        // Q is a letter, so /B:Q passes the letter check and fails only when the drive is tried
        // for writing, which has its own number, 202.
        if (std::string(c.what).find("cannot be written") != std::string::npos)
            expected = std::string(k_banner) +
                       "\nINST_DOS-.82-202: The boot drive named on the command line cannot be "
                       "written to.\n" +
                       k_usage;
        EXPECT_EQ(run.out, expected) << c.what;
        EXPECT_FALSE(kit.machine().exists("C:\\NET")) << c.what;
    }
}

// The three spellings show that slash and dash both work, that case does not matter, and that the
// character between B and the drive letter may be a colon, an X or a space. Each is passed as a
// single argument.
TEST(KvinstallEntry, TheBSwitchNamesTheBootDriveAndLeavesNoProbe) {
    for (const char* argument : {"/b:d", "/BXD", "-B D"}) {
        InstallKit kit;
        kit.add_drives("D = D\n");
        small_kit(kit);
        // The memory manager is looked up in the boot drive's CONFIG.SYS. Finding MAX386.SYS there
        // is what turns %loadhi% into MAXLOAD in the line expected below.
        kit.machine().write("D:\\CONFIG.SYS", "DEVICE=D:\\MAX\\MAX386.SYS\r\n");
        // This replaces the packing list from small_kit and so must come after it. The rule's path
        // has a root but no drive, which leaves the drive to be filled in from the switch.
        kit.on_disk(1, "PACKING.LST",
                    "BEGIN_GROUP n[Common]\r\n BEGIN_SET n[Common]\r\n"
                    "  A_RULE r[ModFile] f[\\AUTOEXEC.BAT] s[%loadhi%C:\\NET\\KV.EXE] o[Append]\r\n"
                    " END_SET\r\nEND_GROUP\r\n");
        ProgramRun run = kit.run("Enter\nEnter\n", {argument});
        EXPECT_EQ(run.exit_code, 1) << argument << run.out << kit.dump();
        // AUTOEXEC.BAT did not exist on D, so the appended text is the whole file, including the
        // line break that goes in front of an added line.
        EXPECT_EQ(kit.machine().read("D:\\AUTOEXEC.BAT"), "\r\nMAXLOAD C:\\NET\\KV.EXE\r\n")
            << argument;
        EXPECT_FALSE(kit.machine().exists("C:\\AUTOEXEC.BAT")) << argument;
        // The boot drive is tested by writing to it, and the file used for that must be gone
        // afterwards.
        EXPECT_FALSE(kit.machine().exists("D:\\XVTARGET.INS")) << argument;
    }
}

TEST(KvinstallEntry, MessageFileMissingOrOfAnotherVersion) {
    InstallKit kit;
    small_kit(kit);
    std::filesystem::remove(kit.disk(1) + "/NLS/ENGLISH/INSTALL.MSG");
    ProgramRun missing = kit.run("");
    EXPECT_EQ(missing.exit_code, 0);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // output begins with the banner.
    EXPECT_EQ(missing.out.rfind(k_banner, 0), 0u) << missing.out;
    EXPECT_NE(missing.out.find("SETUPD.MSG could not be found"), std::string::npos) << missing.out;

    // The source is compiled into the place of the deleted file. Its version entry reads 5.1.13
    // against the program's 5.1.14, so the file is found and then turned down.
    std::string source = kit.machine().root() + "/old.msg.src";
    write_host_file(source, "56 \"VeRsIoN=5.1.13 older texts\"\n");
    ProgramRun built = run_program({std::string(KV_BIN_DIR) + "/kvkit", "msg", "build", source,
                                    "-o", kit.disk(1) + "/NLS/ENGLISH/INSTALL.MSG"},
                                   {});
    // A failed build would leave the message file missing, and the next run would then test the
    // first refusal again.
    ASSERT_EQ(built.exit_code, 0) << built.err;
    ProgramRun old = kit.run("");
    EXPECT_EQ(old.exit_code, 0);
    EXPECT_EQ(old.out,
              std::string(k_banner) +
                  "\nINSTALL5.1.14-998:  The INSTALL.MSG file found is the wrong version.\n"
                  "Use VERSION.EXE to find version 5.1.14 of INSTALL.MSG.\n");
}

TEST(KvinstallEntry, RefusalsOnTheMachineWithTheirTexts) {
    // No packing list beside the program.
    {
        InstallKit kit;
        ProgramRun run = kit.run("");
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, std::string(k_banner) +
                               "Unable to find the file:PACKING.LST\n"
                               "This file is required for install to continue!\n");
    }
    // A packing list that names nothing to install is refused as a missing one is: an empty
    // one, and for the screens one with groups but no module.
    {
        struct Case {
            const char* list;
            bool unattended;
            const char* refusal;
        } cases[] = {
            {"", true, "holds no group: an unattended installation has nothing to install.\n"},
            {"", false, "names no module: there is nothing to install.\n"},
            {"BEGIN_MODULES\r\nEND_MODULES\r\nBEGIN_GROUP n[Common]\r\nEND_GROUP\r\n", false,
             "names no module: there is nothing to install.\n"},
        };
        for (const Case& c : cases) {
            InstallKit kit;
            kit.on_disk(1, "PACKING.LST", c.list);
            if (c.unattended)
                kit.on_disk(1, "DEFAULT.RSP", "[Install Switches]\r\nNoInterface=True\r\n");
            ProgramRun run = kit.run("");
            EXPECT_EQ(run.exit_code, 0) << c.list;
            EXPECT_EQ(run.out,
                      std::string(k_banner) + "The packing list A:\\PACKING.LST " + c.refusal)
                << c.list;
            EXPECT_FALSE(kit.machine().exists("C:\\NET50")) << c.list;
        }
    }
    // Inside Windows: the alert, a key, the end.
    {
        InstallKit kit;
        small_kit(kit);
        ProgramRun run = kit.run("dump\nEnter\n", {}, {"windir=C:\\WINDOWS"});
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(kit.dump().find("inside Windows"), std::string::npos) << kit.dump();
        EXPECT_FALSE(kit.machine().exists("C:\\NET"));
    }
    // A target on a removable drive is refused before anything is written.
    {
        InstallKit kit;
        kit.add_drives("B = B, removable\n");
        small_kit(kit, "B:\\NET");
        ProgramRun run = kit.run("dump\nEnter\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(kit.dump().find("removable drive"), std::string::npos) << kit.dump();
        EXPECT_FALSE(kit.machine().exists("B:\\NET"));
    }
    // The target disk check fails: its drive's root is named.
    {
        InstallKit kit;
        kit.add_drives("S = S, subst\n");
        kit.machine().write("S:\\FILE", "a file, not a folder");
        small_kit(kit, "S:\\FILE\\NET");
        // First the copies of the two description files into the target fail, each with its alert.
        ProgramRun run = kit.run("Enter\nEnter\ndump\nEnter\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(kit.dump().find("S:\\ cannot be used"), std::string::npos) << kit.dump();
        EXPECT_FALSE(kit.machine().exists("C:\\TEMP\\QTKCFG.TMP"));
    }
    // Without TMP and TEMP the installation stands, with no hand-off.
    {
        InstallKit kit("[environment]\nPATH = C:\\DOS\n");
        small_kit(kit);
        ProgramRun run = kit.run("Enter\nEnter\n");
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_TRUE(kit.machine().exists("C:\\NET\\BIN"));
    }
}

TEST(KvinstallEntry, DiskErrorsAreToldAndTheRunGoesOn) {
    // With the interface up: an empty drive and a write-protected disk, each in an alert.
    for (const char* drive : {"B = [empty], removable\n", "B = B [protected], removable\n"}) {
        InstallKit kit;
        kit.add_drives(drive);
        small_kit(kit);
        // The rule on drive B comes first, so BIN can appear only if the run continues after the
        // failure.
        kit.on_disk(1, "PACKING.LST",
                    "BEGIN_GROUP n[Common]\r\n BEGIN_SET n[Common]\r\n"
                    "  A_RULE r[CreateDir] f[B:\\KV]\r\n"
                    "  A_RULE r[CreateDir] f[BIN]\r\n"
                    " END_SET\r\nEND_GROUP\r\n");
        // Each failing DOS call of the rule has its alert; then the closing text and alert.
        ProgramRun run = kit.run("dump\nEnter\nEnter\nEnter\nEnter\nEnter\nEnter\nEnter\nEnter\n");
        // A directory that could not be created does not fail the installation, unlike a file that
        // could not be copied.
        EXPECT_EQ(run.exit_code, 1) << drive << kit.dump();
        EXPECT_NE(kit.dump().find("Please check the drive B:"), std::string::npos) << kit.dump();
        EXPECT_FALSE(kit.machine().exists("B:\\KV")) << drive;
        EXPECT_TRUE(kit.machine().exists("C:\\NET\\BIN")) << drive;
    }

    // On the console, after the interface is down: the hand-off file meets the empty drive.
    InstallKit late;
    // TMP is the only thing that points at drive B, so the rules succeed and the error first
    // arises when the hand-off file is written.
    late.add_drives("B = [empty], removable\n", "[environment]\nTMP = B:\\\n");
    small_kit(late);
    ProgramRun console_run = late.run("Enter\nEnter\n");
    EXPECT_EQ(console_run.exit_code, 0);
    EXPECT_NE(console(console_run).find("A disk error occurred. Please check the drive B:\n"),
              std::string::npos)
        << console_run.out;
}

TEST(KvinstallEntry, LeavingTheMainScreenInstallsNothingButTheQtkIni) {
    InstallKit kit;
    // A module list and no unattended response file bring up the main screen, which the key script
    // then leaves.
    kit.on_disk(1, "PACKING.LST",
                "BEGIN_MODULES\r\n A_MODULE n[Client] c[Client files]\r\nEND_MODULES\r\n"
                "BEGIN_GROUP n[Client]\r\n A_RULE r[CreateDir] f[BIN]\r\nEND_GROUP\r\n");
    kit.machine().mkdir("C:\\TEMP");
    // Placed under the default target beforehand, as this run installs nothing. It is the source
    // of the copy expected in C:\WINDOWS even after leaving.
    kit.machine().write("C:\\NET\\HSTACC\\QTK.INI", "[qtk]\r\nport=1\r\n");
    // Esc leaves the main screen; the question whether to leave answers Yes by default.
    ProgramRun run = kit.run("Esc\ndump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
    EXPECT_FALSE(kit.machine().exists("C:\\NET\\BIN"));
    EXPECT_FALSE(kit.machine().exists("C:\\TEMP\\QTKCFG.TMP"));
    EXPECT_EQ(kit.machine().read("C:\\WINDOWS\\QTK.INI"), "[qtk]\r\nport=1\r\n");
}

TEST(KvinstallEntry, TheMainScreenRefusesARemovableTargetBeforeWriting) {
    InstallKit kit;
    kit.add_drives("B = B, removable\n");
    kit.on_disk(1, "PACKING.LST",
                "BEGIN_MODULES\r\n A_MODULE n[Client] c[Client files]\r\n"
                " A_MODULE n[Extras] c[More]\r\nEND_MODULES\r\n"
                "BEGIN_GROUP n[Client]\r\n A_RULE r[CreateDir] f[BIN]\r\nEND_GROUP\r\n"
                "BEGIN_GROUP n[Extras]\r\n A_RULE r[CreateDir] f[MORE]\r\nEND_GROUP\r\n");
    kit.machine().mkdir("C:\\TEMP");
    // The target typed as B:\NET (a removable drive other than the kit's is accepted as typed),
    // the second module chosen, the install button.
    ProgramRun run = kit.run(
        "\"B:\\NET\"\nEnter\nDown arrow\nDown arrow\nDown arrow\nDown arrow\n"
        "Down arrow\nSpace\nPgDn\nEnter\ndump\nEnter\n");
    EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
    EXPECT_NE(kit.dump().find("B:\\NET is on a removable drive"), std::string::npos) << kit.dump();
    // Looking at the host folder is stricter than asking for B:\NET: a leftover probe or a copied
    // description file anywhere on the drive would fail it too.
    EXPECT_TRUE(std::filesystem::is_empty(kit.machine().root() + "/B"));
    EXPECT_FALSE(kit.machine().exists("C:\\TEMP\\QTKCFG.TMP"));
}

// Environment names are DOS's, matched exactly: Windows puts the lower-case windir, DOS's SET
// stores a WINDIR set by hand upper-cased, and only the first means the run is inside Windows.
TEST(KvinstallEntry, OnlyTheLowerCaseWindirMeansWindows) {
    struct Case {
        const char* variable;
        int exit_code;
        bool refused;
    } cases[] = {
        {"WINDIR", 1, false},
        {"windir", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable);
        InstallKit kit("[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n" +
                       std::string(c.variable) + " = C:\\WINDOWS\n");
        small_kit(kit);
        ProgramRun run = kit.run("dump\nEnter\nEnter\n");
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err << kit.dump();
        EXPECT_EQ(kit.dump().find("inside Windows") != std::string::npos, c.refused) << kit.dump();
        EXPECT_EQ(kit.machine().exists("C:\\NET\\BIN"), !c.refused);
    }
}

// A directory that the installation must write and that cannot take changes is refused before
// the first change, once, with the cause on the screen and on standard error: a write-protected
// disk under the target, the Windows or the client directory, a disk image that another program
// holds. Each failing file used to bring its own alert (the key script would run out).
TEST(KvinstallEntry, ADirectoryThatCannotBeWrittenIsRefusedOnceBeforeAnyChange) {
    struct Case {
        const char* name;
        const char* target;
        const char* path;
        const char* machine;
        const char* cause;
    } cases[] = {
        {"target", "D:\\NET", "C:\\DOS", "", "the disk in drive D: is write-protected"},
        {"windows", "C:\\NET", "C:\\DOS;D:\\WINDOWS", "",
         "the disk in drive D: is write-protected"},
        {"client", "C:\\NET", "C:\\DOS", "link_support = D:\\KVCLIENT\\KVLINK.COM\n",
         "the disk in drive D: is write-protected"},
        {"locked image", "E:\\NET", "C:\\DOS", "", "is in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstallKit kit;
        std::string image = kit.machine().add_floppy("e.img");
        kit.add_drives("D = D [protected]\nE = e.img\n",
                       "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\n" +
                           std::string(c.machine) + "[environment]\nPATH = " + c.path +
                           "\nTEMP = C:\\TEMP\n");
        kit.machine().write("D:\\WINDOWS\\WIN.COM", "");
        small_kit(kit, c.target);
        int held = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
        ProgramRun run = kit.run("dump\nEnter\n");
        ::close(held);
        EXPECT_EQ(run.exit_code, 0) << run.err << kit.dump();
        EXPECT_NE(kit.dump().find("cannot be written to"), std::string::npos) << kit.dump();
        EXPECT_NE(kit.dump().find("Nothing was installed."), std::string::npos) << kit.dump();
        size_t told = run.err.find(c.cause);
        EXPECT_NE(told, std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.cause, told + 1), std::string::npos) << run.err;
        EXPECT_FALSE(kit.machine().exists("C:\\NET")) << c.name;
        EXPECT_FALSE(kit.machine().exists("C:\\WINDOWS\\QTK.INI")) << c.name;
    }
}
