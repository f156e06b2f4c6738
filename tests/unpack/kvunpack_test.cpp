// kvunpack as a whole program on temporary DOS machines: bytes printed, files written, exit codes.

#include <gtest/gtest.h>

#include <cstdio>

#include "../packed/packed_builder.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "temp_machine.h"

using namespace packed_test;

namespace {

// These tests run the built kvunpack program on throwaway DOS machines and compare its whole
// output, its exit code and the files it leaves. Each test fills a TempMachine with packed files
// from packed(), starts the program through kvunpack() and then looks at the machine's drives.
// Expected output starts with kBanner and is compared exactly, so a changed blank line or message
// order fails a test. Runs within one test share the machine, so files left by an earlier run are
// still there for the next.
const std::string kBanner =
    "\nCorvane File Unpacker, Version 2.1\nCopyright (C) Corvane Systems 1994\n";
const std::string kUsage = "Usage:\n\tKVUNPACK <File Name> [Destination Directory]\n";

// Builds the bytes of a packed file whose header carries the given stored name, the content's
// length and the minor version. The stored name need not match the name the file is later written
// under; several tests depend on that.
std::string packed(const std::string& name, const std::string& content, int minor = 10) {
    Header h;
    h.name = name;
    h.size = static_cast<uint32_t>(content.size());
    h.minor = minor;
    PackedBuilder b(h);
    b.trees();
    // A copy now and then, so that the files are not literals alone.
    for (size_t i = 0; i < content.size(); ++i) {
        // A copy is used where the next four bytes repeat those eight back. For 20000 times 'b',
        // the first 8 go out as literals and the remaining 19992 as 4998 copies. The test on i + 4
        // keeps the comparison from running past the end.
        if (i >= 8 && i + 4 <= content.size() && content.compare(i, 4, content, i - 8, 4) == 0) {
            b.copy(4, 8);
            // The loop's own ++i adds the fourth byte, so the index moves past exactly the four
            // bytes copied.
            i += 3;
        } else {
            b.literal(static_cast<uint8_t>(content[i]));
        }
    }
    return b.bytes();
}

// Runs the program to its end. The machine reaches it only through KVDOS_MACHINE, and input
// supplies the keys for the overwrite question; the empty default suits runs where no question is
// expected.
ProgramRun kvunpack(const TempMachine& m, const std::vector<std::string>& args,
                    const std::string& input = "") {
    std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvunpack"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv, {"KVDOS_MACHINE=" + m.description_path()}, input);
}

}  // namespace

// Tries both sides of the allowed range, no argument and three. The usage text goes to the same
// output as the banner and the exit code is 1.
TEST(Kvunpack, UsageUnlessOneOrTwoArguments) {
    TempMachine m({"C"});
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"A", "B", "C"}}) {
        ProgramRun r = kvunpack(m, args);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kBanner + kUsage);
    }
}

// The files are written in the order TOOL, NOTE, APP but expected as APP, NOTE, TOOL, so the order
// of processing is checked too. NOTE.EX_ gets a message without changing the exit code, while the
// hidden file and the folder DIR.EX_ match the pattern and must leave no line at all.
TEST(Kvunpack, ExpandsEveryMatchAndSkipsFilesThatAreNotPacked) {
    TempMachine m({"C", "A"});
    m.write("A:\\TOOL.EX_", packed("TOOL.EXE", "MZ tool tool tool tool code"));
    m.write("A:\\NOTE.EX_", "just a note, not a packed file at all");
    // The stored name is in lower case on purpose: the output must still be shown as APP.EXE.
    m.write("A:\\APP.EX_", packed("app.exe", "MZ app"));
    m.write("A:\\DATA.DA_", packed("DATA.DAT", "data"));
    m.write("A:\\HIDDEN.EX_", packed("HIDDEN.EXE", "hidden"));
    ASSERT_EQ(dos_set_attributes("A:\\HIDDEN.EX_", DOS_ATTR_HIDDEN), 0);
    m.mkdir("A:\\DIR.EX_");
    m.mkdir("C:\\TEMP");
    ProgramRun r = kvunpack(m, {"A:\\*.EX_", "C:\\TEMP"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "\nUnpacking A:\\APP.EX_ -> C:\\TEMP\\APP.EXE\n" +
                         "A:\\NOTE.EX_ is not a packed file\n" +
                         "\nUnpacking A:\\TOOL.EX_ -> C:\\TEMP\\TOOL.EXE\n");
    EXPECT_EQ(m.read("C:\\TEMP\\TOOL.EXE"), "MZ tool tool tool tool code");
    EXPECT_EQ(m.read("C:\\TEMP\\APP.EXE"), "MZ app");
    EXPECT_FALSE(m.exists("C:\\TEMP\\DATA.DAT"));
    EXPECT_FALSE(m.exists("C:\\TEMP\\HIDDEN.EXE"));
}

// The current directory is C:\WORK, so in\one.tx_ must be reported as C:\WORK\IN\ONE.TX_. The
// three runs unpack the same file into three different folders; sending two of them to one folder
// would bring up the overwrite question.
TEST(Kvunpack, PathsInMessagesAreAbsoluteAndUpperCase) {
    TempMachine m({"C"}, "[machine]\ncurrent = C:\\WORK\n");
    m.mkdir("C:\\WORK\\OUT");
    m.write("C:\\WORK\\IN\\ONE.TX_", packed("ONE.TXT", "1"));
    ProgramRun r = kvunpack(m, {"in\\one.tx_", "out"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "\nUnpacking C:\\WORK\\IN\\ONE.TX_ -> C:\\WORK\\OUT\\ONE.TXT\n");
    // No destination: the current directory.
    r = kvunpack(m, {"IN\\*.*"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "\nUnpacking C:\\WORK\\IN\\ONE.TX_ -> C:\\WORK\\ONE.TXT\n");
    EXPECT_EQ(m.read("C:\\WORK\\ONE.TXT"), "1");
    // A drive's root is a directory too.
    r = kvunpack(m, {"IN\\ONE.TX_", "C:\\"});
    EXPECT_EQ(r.out, kBanner + "\nUnpacking C:\\WORK\\IN\\ONE.TX_ -> C:\\ONE.TXT\n");
}

// The source is valid in each case, so only the target can cause the failure. The targets are a
// missing folder, a plain file and a drive the machine does not have, and the message shows each
// in upper case.
TEST(Kvunpack, TargetMustBeAnExistingDirectory) {
    TempMachine m({"C"});
    m.write("C:\\FILE.TXT", "x");
    m.write("C:\\A.TX_", packed("A.TXT", "a"));
    for (auto [arg, shown] :
         {std::pair{"C:\\nope", "C:\\NOPE"}, std::pair{"c:\\file.txt", "C:\\FILE.TXT"},
          std::pair{"Q:\\", "Q:\\"}}) {
        ProgramRun r = kvunpack(m, {"C:\\A.TX_", arg});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kBanner + "Target directory (" + shown + ") does not exist\n");
    }
}

// Finding nothing in a folder that exists is no error: the banner alone and exit code 0. A missing
// folder or drive is one, with exit code 1 and the argument in the message.
TEST(Kvunpack, SourcesThatMatchNothingOrCannotBeFound) {
    TempMachine m({"C"});
    ProgramRun none = kvunpack(m, {"C:\\*.EX_"});
    EXPECT_EQ(none.exit_code, 0);
    EXPECT_EQ(none.out, kBanner);
    for (const char* arg : {"C:\\NODIR\\*.EX_", "Q:\\*.EX_"}) {
        ProgramRun r = kvunpack(m, {arg});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kBanner + "Error finding source " + arg + "\n");
    }
}

// The order of the runs matters: the two that end in No come first and must leave "old" in place,
// because the last one replaces it.
TEST(Kvunpack, OverwriteQuestion) {
    TempMachine m({"C"});
    m.write("C:\\A.TX_", packed("A.TXT", "new"));
    m.mkdir("C:\\T");
    m.write("C:\\T\\A.TXT", "old");
    const std::string question = "\nFile C:\\T\\A.TXT already exists, overwrite it? (y/n):";
    ProgramRun no = kvunpack(m, {"C:\\A.TX_", "C:\\T"}, "n");
    EXPECT_EQ(no.exit_code, 0);
    EXPECT_EQ(no.out, kBanner + question + "-- No.\n");
    EXPECT_EQ(m.read("C:\\T\\A.TXT"), "old");
    // The end of input answers no: nothing hangs.
    ProgramRun eof = kvunpack(m, {"C:\\A.TX_", "C:\\T"}, "x");
    // The key x is no answer, so the question comes a second time; then the input ends and counts
    // as No. That makes two questions for one byte of input.
    EXPECT_EQ(eof.out, kBanner + question + question + "-- No.\n");
    EXPECT_EQ(m.read("C:\\T\\A.TXT"), "old");
    // Other keys repeat the question; the answer is not echoed.
    ProgramRun yes = kvunpack(m, {"C:\\A.TX_", "C:\\T"}, "q\ny");
    EXPECT_EQ(yes.exit_code, 0);
    // Three bytes of input give three questions: q and the newline are both rejected, then y is
    // accepted. The newline after "-- Yes." is the one that otherwise precedes "Unpacking", so no
    // blank line appears here.
    EXPECT_EQ(yes.out, kBanner + question + question + question +
                           "-- Yes.\nUnpacking C:\\A.TX_ -> C:\\T\\A.TXT\n");
    EXPECT_EQ(m.read("C:\\T\\A.TXT"), "new");
}

// The file is built with minor version 9 instead of the helper's default of 10. The warning must
// neither stop the unpacking nor change the exit code.
TEST(Kvunpack, WrongVersionIsShownAndExpandedAllTheSame) {
    TempMachine m({"C"});
    m.write("C:\\OLD.TX_", packed("OLD.TXT", "old format", 9));
    ProgramRun r = kvunpack(m, {"C:\\OLD.TX_", "C:\\"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "\nWrong Version\nUnpacking C:\\OLD.TX_ -> C:\\OLD.TXT\n");
    EXPECT_EQ(m.read("C:\\OLD.TXT"), "old format");
}

TEST(Kvunpack, TheOutputTakesThePackedFilesDateAndTime) {
    TempMachine m({"C"});
    m.write("C:\\A.TX_", packed("A.TXT", "dated"));
    // DOS keeps seconds in steps of two, so an even value such as 30 survives packing unchanged. A
    // date in 1994 also cannot be confused with the time of the test run.
    const uint16_t date = dos_pack_date(1994, 3, 5), time = dos_pack_time(9, 5, 30);
    int h = -1;
    ASSERT_EQ(dos_open("C:\\A.TX_", DOS_READ_WRITE, &h), 0);
    ASSERT_EQ(dos_set_file_time(h, date, time), 0);
    ASSERT_EQ(dos_close(h), 0);
    m.mkdir("C:\\T");
    ASSERT_EQ(kvunpack(m, {"C:\\A.TX_", "C:\\T"}).exit_code, 0);
    uint16_t d = 0, t = 0;
    ASSERT_EQ(dos_open("C:\\T\\A.TXT", DOS_READ, &h), 0);
    ASSERT_EQ(dos_get_file_time(h, &d, &t), 0);
    (void)dos_close(h);
    EXPECT_EQ(d, date);
    EXPECT_EQ(t, time);
}

// Three files are matched and the second is cut short. The first must be complete, the second
// stays as a partial file, and the third must never be started.
TEST(Kvunpack, FailuresEndTheRunAndLeaveWhatWasWritten) {
    TempMachine m({"C"});
    std::string big(20000, 'b');
    std::string cut = packed("B.DAT", big);
    m.write("C:\\IN\\A.DA_", packed("A.DAT", "first"));
    // Half of the packed bytes remain while the header still announces 20000, so the data runs out
    // in the middle of unpacking.
    m.write("C:\\IN\\B.DA_", cut.substr(0, cut.size() / 2));
    m.write("C:\\IN\\C.DA_", packed("C.DAT", "never reached"));
    ProgramRun r = kvunpack(m, {"C:\\IN\\*.DA_", "C:\\"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(
        r.out,
        kBanner +
            "\nUnpacking C:\\IN\\A.DA_ -> C:\\A.DAT\n\nUnpacking C:\\IN\\B.DA_ -> C:\\B.DAT\n" +
            "\r\nRead Past end of Read Buffer\r\n");
    EXPECT_EQ(m.read("C:\\A.DAT"), "first");
    // Exactly 8192 of the 20000 bytes are expected in the partial file, so a change in how much is
    // written before the failure shows up here.
    EXPECT_EQ(m.read("C:\\B.DAT"), std::string(8192, 'b'));
    EXPECT_FALSE(m.exists("C:\\C.DAT"));
}

TEST(Kvunpack, FailureMessages) {
    TempMachine m({"C"});
    m.mkdir("C:\\T");
    Header h;
    h.name = "X.TXT";
    h.size = 1;
    // A chain of 261 leaves puts the last two at depth 260.
    Tree deep;
    // Leaf i has the code of i ones and a zero: "0", "10", "110" and so on, up to 259 ones and a
    // zero, which is 260 bits long. The remainder keeps values within a byte, so leaves 256 to 259
    // reuse 0 to 3.
    for (int i = 0; i < 260; ++i) deep.leaves.push_back({std::string(i, '1') + "0", i % 256});
    // The code of 260 ones closes the chain as the sibling of the last leaf above.
    deep.leaves.push_back({std::string(260, '1'), 1});
    Header many = h;
    // The announced size is far beyond the data supplied. Even at one bit for each literal, 4096
    // bytes could give only 32768, so the program must still want more when the data ends.
    many.size = 100000;
    std::string block_end = PackedBuilder(many).trees().bytes();
    block_end.resize(4096, '\xFF');  // literals of 0xFF up to the block's end, and no more data
    const std::string unpacking = "\nUnpacking C:\\X.TX_ -> C:\\T\\X.TXT\n";
    struct Case {
        const char* what;
        std::string file;
        std::string out;
    };
    // The first text has 21 characters, below the 24 named in its label. The first two cases fail
    // before the "Unpacking" line is printed, the last two after it, and the expected outputs
    // record that difference.
    const Case cases[] = {
        {"fewer than 24 bytes", "Packed File 123456789", "Error reading C:\\X.TX_\n"},
        {"a node at depth 260", PackedBuilder(h, deep).trees().bytes(),
         "\n\r\nInvalid Shannon - Fano Tree\r\n"},
        {"no more data at a block boundary", block_end,
         unpacking + "\r\nError Reading Source File\r\n"},
        {"no more data inside a block", PackedBuilder(many).trees().literal('a').bytes(),
         unpacking + "\r\nRead Past end of Read Buffer\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m.write("C:\\X.TX_", c.file);
        // A failed run can leave its output behind, and the next case would then meet the
        // overwrite question instead of its own error.
        std::remove(m.host("C:\\T\\X.TXT").c_str());
        ProgramRun r = kvunpack(m, {"C:\\X.TX_", "C:\\T"});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, kBanner + c.out);
    }
    // The output created before the failure stays.
    EXPECT_TRUE(m.exists("C:\\T\\X.TXT"));
}

// The refused names are a path that climbs out of the target, a device name, and a device name
// behind a leading space with an extension. The usable C.TX_ lies between them to prove that a
// refusal does not end the run, and the exit code stays 0.
TEST(Kvunpack, UnsafeStoredNamesAreRefusedAndTheRunGoesOn) {
    TempMachine m({"C"});
    m.mkdir("C:\\T");
    m.write("C:\\IN\\A.TX_", packed("..\\AUTOEXEC.BAT", "evil"));
    m.write("C:\\IN\\B.TX_", packed("CON", "evil"));
    m.write("C:\\IN\\C.TX_", packed("C.TXT", "good"));
    m.write("C:\\IN\\D.TX_", packed(" NUL.TXT", "evil"));
    ProgramRun r = kvunpack(m, {"C:\\IN\\*.TX_", "C:\\T"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "C:\\IN\\A.TX_ does not hold a usable file name\n" +
                         "C:\\IN\\B.TX_ does not hold a usable file name\n" +
                         "\nUnpacking C:\\IN\\C.TX_ -> C:\\T\\C.TXT\n" +
                         "C:\\IN\\D.TX_ does not hold a usable file name\n");
    // Taken from C:\T, the stored ..\AUTOEXEC.BAT would land exactly here.
    EXPECT_FALSE(m.exists("C:\\AUTOEXEC.BAT"));
    EXPECT_EQ(m.read("C:\\T\\C.TXT"), "good");
}

// On a Japanese machine a stored name of double-byte characters is a name like any other, even
// where a trail byte is 5Ch (表 is 95h 5Ch), and the host file is spelled in UTF-8; a name that
// truly holds a backslash is still refused.
TEST(Kvunpack, DoubleByteStoredNamesOnAJapaneseMachine) {
    TempMachine m({"C"}, "[machine]\ncountry = 81\n");
    ASSERT_EQ(dos_make_dir("C:\\\x95\x5c"), 0);  // through DOS: the host folder is 表
    m.write("C:\\IN\\A.TX_", packed("\x95\x5c\x8a\xbf.TXT", "table"));
    m.write("C:\\IN\\B.TX_", packed("X\\..\\Y.TXT", "evil"));
    ProgramRun r = kvunpack(m, {"C:\\IN\\*.TX_", "C:\\\x95\x5c"});
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, kBanner + "\nUnpacking C:\\IN\\A.TX_ -> C:\\\x95\x5c\\\x95\x5c\x8a\xbf.TXT\n" +
                         "C:\\IN\\B.TX_ does not hold a usable file name\n");
    // The result is read by its host path rather than through a DOS name, which proves the UTF-8
    // spelling of both the folder and the file.
    EXPECT_EQ(read_host_file(m.host("C:\\") + "/表/表漢.TXT"), "table");
}

// The stored name equals the packed file's own name and the target is its own folder. The input
// offers a y, yet no question may appear: consent must not lead to the source being overwritten
// while it is read.
TEST(Kvunpack, APackedFileIsNeverUnpackedOntoItself) {
    TempMachine m({"C"});
    std::string self = packed("SELF.TX_", "content");
    m.write("C:\\SELF.TX_", self);
    ProgramRun r = kvunpack(m, {"C:\\SELF.TX_", "C:\\"}, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kBanner + "C:\\SELF.TX_ would be unpacked onto itself\n");
    EXPECT_EQ(m.read("C:\\SELF.TX_"), self);
}

// The volumes a run changed are put on the disk as it ends, whatever order the program's parts
// are torn down in.
TEST(Kvunpack, UnpacksFromAndOntoDiskImagesAndEndsCleanly) {
    // Both drives are disk images here instead of the default backend, and the result is read back
    // after the program has ended, so the change must have reached the image by then.
    TempMachine m({"C", "A"}, "", Backend::image);
    m.write("A:\\TOOL.EX_", packed("TOOL.EXE", "MZ tool tool tool tool code"));
    ProgramRun r = kvunpack(m, {"A:\\TOOL.EX_", "C:\\"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, kBanner + "\nUnpacking A:\\TOOL.EX_ -> C:\\TOOL.EXE\n");
    EXPECT_EQ(m.read("C:\\TOOL.EXE"), "MZ tool tool tool tool code");
}
