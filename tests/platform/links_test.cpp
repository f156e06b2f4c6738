// Changes through symbolic links inside a drive act on the name: delete and rename the link,
// remove a linked folder's name; a durable rewrite of a linked file replaces the content of the
// file it leads to, and the link stays. Links are host folders' own: these cases have no image
// counterpart.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "durable_rewrite.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

bool is_link(const std::string& host) {
    struct stat st;
    return lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::string link_target(const std::string& host) {
    char buf[4096];
    ssize_t n = readlink(host.c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// Drive C: with C:\REAL\WIN.INI, C:\WIN\WIN.INI a link to it, C:\ALIAS.TXT a link to a file of
// another folder and C:\FOLDER a link to the empty folder C:\REAL\EMPTY.
struct LinkedMachine {
    TempMachine m;
    explicit LinkedMachine(const char* drive = "C") : m({drive}) {
        m.write("C:\\REAL\\WIN.INI", "old");
        m.write("C:\\REAL\\TEXT.TXT", "text");
        m.mkdir("C:\\REAL\\EMPTY");
        m.mkdir("C:\\WIN");
        EXPECT_EQ(symlink("../REAL/WIN.INI", m.host("C:\\WIN\\WIN.INI").c_str()), 0);
        EXPECT_EQ(symlink("REAL/TEXT.TXT", m.host("C:\\ALIAS.TXT").c_str()), 0);
        EXPECT_EQ(symlink("REAL/EMPTY", m.host("C:\\FOLDER").c_str()), 0);
    }
};

TEST(Links, DeleteRenameAndRemoveActOnTheName) {
    LinkedMachine lm;
    TempMachine& m = lm.m;
    ASSERT_EQ(dos_rename("C:\\ALIAS.TXT", "C:\\MOVED.TXT"), 0);
    EXPECT_TRUE(is_link(m.host("C:\\MOVED.TXT")));
    EXPECT_FALSE(m.exists("C:\\ALIAS.TXT"));
    EXPECT_EQ(m.read("C:\\REAL\\TEXT.TXT"), "text");
    ASSERT_EQ(dos_delete("C:\\MOVED.TXT"), 0);
    EXPECT_FALSE(m.exists("C:\\MOVED.TXT"));
    EXPECT_EQ(m.read("C:\\REAL\\TEXT.TXT"), "text");
    // A linked folder: its name goes once the folder is empty; the folder stays.
    m.write("C:\\REAL\\EMPTY\\F", "f");
    EXPECT_EQ(dos_remove_dir("C:\\FOLDER"), DOS_EACCES);
    std::filesystem::remove(m.host("C:\\REAL\\EMPTY\\F"));
    ASSERT_EQ(dos_remove_dir("C:\\FOLDER"), 0);
    EXPECT_FALSE(m.exists("C:\\FOLDER"));
    EXPECT_TRUE(std::filesystem::is_directory(m.host("C:\\REAL\\EMPTY")));
    // A link to a read-only file is read-only too.
    ASSERT_EQ(dos_set_attributes("C:\\WIN\\WIN.INI", DOS_ATTR_READ_ONLY), 0);
    EXPECT_EQ(dos_delete("C:\\WIN\\WIN.INI"), DOS_EACCES);
    EXPECT_TRUE(is_link(m.host("C:\\WIN\\WIN.INI")));
}

size_t temp_files(const TempMachine& m) {
    size_t n = 0;
    for (auto& e : std::filesystem::recursive_directory_iterator(m.root() + "/C"))
        n += e.path().extension() == ".$$$" ? 1 : 0;
    return n;
}

// Every file operation of the rewrite fails in turn: the link stays a link to the same file,
// which holds the old content or the new, and no temporary file stays.
TEST(Links, ADurableRewriteOfALinkedFileWritesThroughToItsTarget) {
    for (const char* drive : {"C", "C:norename"}) {
        for (bool from_file : {false, true}) {
            SCOPED_TRACE(std::string(drive) + (from_file ? " commit_file" : " commit"));
            bool done = false;
            for (long n = 1; !done && n < 200; ++n) {
                LinkedMachine lm(drive);
                TempMachine& m = lm.m;
                fault_reset();
                fault_arm(n);
                int rc = from_file
                             ? durable_rewrite_from_file("C:\\WIN\\WIN.INI", "the new content")
                             : durable_rewrite("C:\\WIN\\WIN.INI", "the new content");
                done = !fault_fired();
                fault_reset();
                ASSERT_TRUE(is_link(m.host("C:\\WIN\\WIN.INI"))) << n;
                EXPECT_EQ(link_target(m.host("C:\\WIN\\WIN.INI")), "../REAL/WIN.INI") << n;
                std::string content = m.read("C:\\REAL\\WIN.INI");
                if (rc == 0)
                    EXPECT_EQ(content, "the new content") << n;
                else
                    EXPECT_EQ(content, "old") << n;
                EXPECT_EQ(temp_files(m), 0u) << n;
            }
            EXPECT_TRUE(done);
        }
    }
}

// A hard link to a file outside the drive is a second name of that file: a rewrite in place
// would change it. Where renames work the name gets a new file and the link is broken; where
// they are refused the rewrite fails with access denied, and so does every open to write.
TEST(Links, AHardLinkToAFileOutsideIsNeverChangedInPlace) {
    for (const char* drive : {"C", "C:norename"}) {
        for (bool from_file : {false, true}) {
            SCOPED_TRACE(std::string(drive) + (from_file ? " commit_file" : " commit"));
            TempMachine m({drive});
            std::string outside = m.root() + "/outside.ini";
            write_host_file(outside, "outside");
            ASSERT_EQ(link(outside.c_str(), m.host("C:\\WIN.INI").c_str()), 0);
            int rc = from_file ? durable_rewrite_from_file("C:\\WIN.INI", "the new content")
                               : durable_rewrite("C:\\WIN.INI", "the new content");
            EXPECT_EQ(read_host_file(outside), "outside");
            EXPECT_EQ(temp_files(m), 0u);
            if (std::string(drive) == "C") {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(m.read("C:\\WIN.INI"), "the new content");
                continue;
            }
            EXPECT_EQ(rc, DOS_EACCES);
            EXPECT_EQ(m.read("C:\\WIN.INI"), "outside");
            int h = -1;
            EXPECT_EQ(dos_open("C:\\WIN.INI", DOS_WRITE, &h), DOS_EACCES);
            EXPECT_EQ(dos_open("C:\\WIN.INI", DOS_READ_WRITE, &h), DOS_EACCES);
            EXPECT_EQ(dos_create("C:\\WIN.INI", DOS_ATTR_NORMAL, &h), DOS_EACCES);
            EXPECT_EQ(read_host_file(outside), "outside");
            ASSERT_EQ(dos_open("C:\\WIN.INI", DOS_READ, &h), 0);
            (void)dos_close(h);
        }
    }
}

}  // namespace
