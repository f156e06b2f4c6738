/*
 * Checks how a message file is found on disk. msg_set_load_dir derives a load directory from the
 * path of the program, and msg_find then combines it with KVLANGUAGE, PATH and the current
 * directory. The tests set up a temporary machine, write small files at chosen places and look at
 * which path wins. The load directory and the locale are state shared between tests, so the
 * fixture resets them before each one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "locale/country.h"
#include "messages/language_search.h"
#include "messages/message_file.h"
#include "platform/dos/dos_path.h"
#include "temp_machine.h"

namespace {

struct Search : ::testing::Test {
    void SetUp() override {
        msg_reset();
        locale_reset();
    }
    void TearDown() override { msg_reset(); }
    // Turns the result code into something to compare: the path found, or "(none)" for a code
    // other than 0. The error text is handed over in both cases.
    std::string find(const char* name, std::string* error = nullptr) {
        char path[MSG_PATH_SIZE] = {};
        char text[MSG_ERROR_SIZE] = {};
        int result = msg_find(name, path, text);
        if (error) *error = text;
        return result == 0 ? std::string(path) : "(none)";
    }
};

TEST_F(Search, LoadDirectoryFromTheProgramPath) {
    TempMachine m({"C", "D"});
    m.mkdir("C:\\SETUP");
    m.mkdir("D:\\WORK");
    m.load("[machine]\ncurrent = C:\\SETUP\n");
    // A drive has its own current directory, so this changes the one of D: while C: stays the
    // current drive.
    ASSERT_EQ(dos_set_current_dir("D:\\WORK"), 0);
    // A bare name takes the current directory of the current drive, and "d:" that of the named
    // drive. E: does not exist here and gives its root. A path with a directory is kept as
    // written, even a relative one.
    struct {
        const char* program;
        const char* dir;
    } cases[] = {{"C:\\NET\\SETUP\\INSTALL.EXE", "C:\\NET\\SETUP\\"},
                 {"A:\\INSTALL.EXE", "A:\\"},
                 {"C:/NET/INSTALL.EXE", "C:/NET/"},
                 {"INSTALL.EXE", "C:\\SETUP\\"},
                 {"INSTALL", "C:\\SETUP\\"},
                 {"d:INSTALL.EXE", "D:\\WORK\\"},
                 {"E:INSTALL.EXE", "E:\\"},
                 {"SUB\\INSTALL.EXE", "SUB\\"}};
    for (const auto& c : cases) {
        msg_set_load_dir(c.program);
        EXPECT_STREQ(msg_load_dir(), c.dir) << c.program;
        EXPECT_TRUE(msg_load_dir_is_set());
    }
    // The path has 307 characters; what is kept must fit the buffer with its closing zero.
    std::string long_path = "C:\\" + std::string(300, 'A') + ".EXE";
    msg_set_load_dir(long_path.c_str());
    EXPECT_LT(std::strlen(msg_load_dir()), MSG_LOAD_DIR_SIZE);
}

TEST_F(Search, TheStepsInOrder) {
    TempMachine m({"C"});
    m.load(
        "[machine]\ncurrent = C:\\WORK\n[environment]\nKVLANGUAGE = DEUTSCH,FRANCAIS\nPATH = "
        "C:\\BIN;C:\\DOS\n");
    m.mkdir("C:\\WORK");
    msg_set_load_dir("C:\\NET\\SETUP\\INSTALL.EXE");
    // Read from the bottom up, the list is the order of the search: the current directory, the
    // named language under the load directory and then under its parent, the load directory
    // itself, PATH, English, and last any language directory, again the load directory's before
    // the parent's.
    const char* files[] = {"C:\\NET\\NLS\\ZULU\\A.MSG",
                           "C:\\NET\\SETUP\\NLS\\ZULU\\A.MSG",
                           "C:\\NET\\SETUP\\NLS\\ENGLISH\\A.MSG",
                           "C:\\DOS\\A.MSG",
                           "C:\\NET\\SETUP\\A.MSG",
                           "C:\\NET\\NLS\\FRANCAIS\\A.MSG",
                           "C:\\NET\\SETUP\\NLS\\FRANCAIS\\A.MSG",
                           "C:\\WORK\\A.MSG"};
    // Each file added wins over every one added before it.
    std::string error;
    EXPECT_EQ(find("A.MSG", &error), "(none)");
    EXPECT_EQ(error,
              "The message file A.MSG was not found in the directories specified \nby the "
              "KVLANGUAGE environment "
              "variable DEUTSCH,FRANCAIS.\n");
    for (const char* file : files) {
        m.write(file, "x");
        std::string expect = file;
        // A hit in the current directory comes back as the bare name, in capitals.
        if (expect == "C:\\WORK\\A.MSG") expect = "A.MSG";
        EXPECT_EQ(find("a.msg"), expect) << file;
    }
}

TEST_F(Search, AnEmptyLanguageNameIsNoDirectory) {
    // NLS\ itself is no language directory: the search goes on to the next name.
    TempMachine m({"C"});
    m.load("[machine]\ncurrent = C:\\\n[environment]\nKVLANGUAGE = GERMAN,,FRENCH\n");
    m.write("C:\\NET\\NLS\\E.MSG", "x");
    m.write("C:\\NET\\NLS\\FRENCH\\E.MSG", "x");
    msg_set_load_dir("C:\\NET\\INSTALL.EXE");
    EXPECT_EQ(find("E.MSG"), "C:\\NET\\NLS\\FRENCH\\E.MSG");
}

TEST_F(Search, ParentAndRootLoadDirectories) {
    TempMachine m({"C", "A"});
    m.load("[machine]\ncurrent = C:\\\n[environment]\nKVLANGUAGE = ENGLISH\n");
    m.write("C:\\NET\\NLS\\ENGLISH\\P.MSG", "x");
    msg_set_load_dir("C:\\NET\\SETUP\\INSTALL.EXE");
    EXPECT_EQ(find("P.MSG"), "C:\\NET\\NLS\\ENGLISH\\P.MSG");
    m.write("A:\\NLS\\ENGLISH\\R.MSG", "x");
    msg_set_load_dir("A:\\INSTALL.EXE");
    EXPECT_EQ(find("R.MSG"), "A:\\NLS\\ENGLISH\\R.MSG");
    // The root of A: has no parent, and nothing of the earlier load directory on C: is remembered.
    EXPECT_EQ(find("P.MSG"), "(none)");
    // A relative load directory of one component has the current directory as parent.
    m.write("C:\\NLS\\ENGLISH\\Q.MSG", "x");
    msg_set_load_dir("SETUP\\INSTALL.EXE");
    EXPECT_EQ(find("Q.MSG"), "NLS\\ENGLISH\\Q.MSG");
}

TEST_F(Search, AnyLanguageDirectoryWhenNoneNamedHasIt) {
    TempMachine m({"C"});
    m.load("[environment]\nKVLANGUAGE = KLINGON\n");
    m.write("C:\\NET\\NLS\\SVENSKA\\S.MSG", "x");
    m.write("C:\\NET\\SETUP\\NLS\\NORSK\\S.MSG", "x");
    msg_set_load_dir("C:\\NET\\SETUP\\INSTALL.EXE");
    EXPECT_EQ(find("S.MSG"), "C:\\NET\\SETUP\\NLS\\NORSK\\S.MSG");
    // DANSK wins although it was written after NORSK, so the order of creation does not decide.
    m.write("C:\\NET\\SETUP\\NLS\\DANSK\\S.MSG", "x");
    EXPECT_EQ(find("S.MSG"), "C:\\NET\\SETUP\\NLS\\DANSK\\S.MSG");
    m.write("C:\\NET\\NLS\\T.MSG", "x");  // NLS\..\ under the parent: its "." entry
    EXPECT_EQ(find("T.MSG"), "C:\\NET\\NLS\\.\\T.MSG");
}

TEST_F(Search, OnlyNormalFilesCountAndLongValuesAreSafe) {
    TempMachine m({"C"});
    std::string langs(400, 'L');
    m.load("[environment]\nKVLANGUAGE = ,," + langs + "\n");
    msg_set_load_dir("C:\\NET\\INSTALL.EXE");
    // A directory with a fitting name must not be taken for a message file.
    m.mkdir("C:\\NET\\D.MSG");
    EXPECT_EQ(find("D.MSG"), "(none)");
    EXPECT_EQ(find("*.MSG"), "(none)");
    std::string error;
    std::string name(300, 'N');
    EXPECT_EQ(find(name.c_str(), &error), "(none)");
    EXPECT_LT(error.size(), MSG_ERROR_SIZE);
    // The old contents show that a failed search empties the path, also for a null name and
    // without an error buffer.
    char path[MSG_PATH_SIZE] = "junk";
    EXPECT_EQ(msg_find(nullptr, path, nullptr), 1);
    EXPECT_STREQ(path, "");
}

}  // namespace
