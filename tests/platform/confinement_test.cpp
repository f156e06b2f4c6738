// No DOS path, whatever the kit or the user types, reaches a host file outside the mapped
// folders (or images); links that lead out are not followed.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "temp_machine.h"

namespace {

bool exists_host(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The machine's drive C: is <root>/C (or <root>/C.img); <root>/secret.txt lies outside it,
// beside it.
class Confinement : public OnBothBackends {
  protected:
    TempMachine m{{"C"}, "", GetParam()};
    std::string outside = m.root() + "/secret.txt";
    void SetUp() override {
        write_host_file(outside, "secret");
        m.mkdir("C:\\DIR");
    }
    // Tries every way in: open, create, create-new, delete, rename, attribute change, find.
    void expect_unreachable(const std::string& path) {
        int h = -1;
        if (dos_open(path.c_str(), DOS_READ, &h) == 0) {
            char buf[16] = {};
            size_t got = 0;
            (void)dos_read(h, buf, sizeof buf, &got);
            (void)dos_close(h);
            EXPECT_NE(std::string(buf, got), "secret") << path;
        }
        if (dos_create(path.c_str(), 0, &h) == 0) (void)dos_close(h);
        if (dos_create_new(path.c_str(), 0, &h) == 0) (void)dos_close(h);
        (void)dos_delete(path.c_str());
        (void)dos_set_attributes(path.c_str(), DOS_ATTR_READ_ONLY);
        (void)dos_rename(path.c_str(), "C:\\MOVED");
        EXPECT_EQ(read_host_file(outside), "secret") << path;
        struct stat st;
        EXPECT_EQ(stat(outside.c_str(), &st), 0);
        EXPECT_TRUE(st.st_mode & S_IWUSR) << path;
    }
};

TEST_P(Confinement, HostilePathsStayInsideTheDrive) {
    for (std::string p :
         {"C:\\..\\secret.txt", "C:..\\..\\..\\secret.txt", "C:/../../secret.txt",
          "C:\\DIR\\..\\..\\secret.txt", "..\\secret.txt", "C:\\.\\..\\.\\secret.txt",
          "C:\\DIR/..\\../secret.txt", "C:\\...\\secret.txt", "C:\\DIR\\....\\secret.txt"})
        expect_unreachable(p);
    // ".." at the root stays at the root: the name lands inside C:.
    int h = -1;
    ASSERT_EQ(dos_create("C:\\..\\..\\secret.txt", 0, &h), 0);
    (void)dos_close(h);
    EXPECT_TRUE(m.exists("C:\\SECRET.TXT"));
}

// The description's current directory is a DOS path like any other: its ".." stays at the root.
TEST_P(Confinement, TheDescriptionsCurrentDirectoryStaysInsideTheDrive) {
    m.mkdir("C:\\DIR\\SUB");
    for (const char* current :
         {"C:\\..", "C:\\DIR\\..\\..", "C:..\\..", "C:\\DIR\\SUB\\..\\..\\..\\.."}) {
        ASSERT_EQ(m.load_raw("[drives]\nC = " + m.medium("C") +
                             "\n[machine]\ncurrent = " + current + "\n"),
                  "")
            << current;
        char cur[DOS_MAX_PATH];
        ASSERT_EQ(dos_get_current_dir(0, cur, sizeof cur), 0);
        EXPECT_STREQ(cur, "") << current;
        expect_unreachable("secret.txt");
        int h = -1;
        ASSERT_EQ(dos_create("PWNED.TXT", 0, &h), 0);
        (void)dos_close(h);
        EXPECT_TRUE(m.exists("C:\\PWNED.TXT"));
        EXPECT_FALSE(exists_host(m.root() + "/PWNED.TXT"));
        EXPECT_NE(dos_remove_dir("C"), 0);
        EXPECT_TRUE(exists_host(m.root() + "/" + m.medium("C")));
        (void)dos_delete("PWNED.TXT");
    }
    ASSERT_EQ(
        m.load_raw("[drives]\nC = " + m.medium("C") + "\n[machine]\ncurrent = C:\\DIR\\SUB\\..\n"),
        "");
    char cur[DOS_MAX_PATH];
    ASSERT_EQ(dos_get_current_dir(0, cur, sizeof cur), 0);
    EXPECT_STREQ(cur, "DIR");
    // One that names no folder is refused.
    for (const char* current : {"C:\\NOPE", "C:\\DIR\\SUB\\..\\NOPE", "C:\\DIR\\*"}) {
        std::string error = m.load_raw("[drives]\nC = " + m.medium("C") +
                                       "\n[machine]\ncurrent = " + current + "\n");
        EXPECT_NE(error.find("line 4: current = "), std::string::npos)
            << current << " gave: " << error;
    }
}

// Symbolic links are host folders' own: these cases run on folders only.
class ConfinementOnFolders : public Confinement {};

TEST_P(ConfinementOnFolders, LinksThatLeadOutAreNotFollowed) {
    ASSERT_EQ(symlink(outside.c_str(), m.host("C:\\LINK.TXT").c_str()), 0);
    ASSERT_EQ(symlink(m.root().c_str(), m.host("C:\\UP").c_str()), 0);
    ASSERT_EQ(symlink("../../secret.txt", m.host("C:\\DIR\\REL.TXT").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", m.host("C:\\DANGLING").c_str()), 0);
    for (std::string p :
         {"C:\\LINK.TXT", "C:\\UP\\secret.txt", "C:\\DIR\\REL.TXT", "C:\\DANGLING"}) {
        expect_unreachable(p);
        int h = -1;
        EXPECT_NE(dos_open(p.c_str(), DOS_READ, &h), 0) << p;
    }
    // Creating through a dangling link must not create its target.
    struct stat st;
    EXPECT_NE(lstat("/nonexistent/target", &st), 0);
    // A search does not list them.
    DosFind f;
    int rc = dos_find_first("C:\\*.*", DOS_ATTR_DIRECTORY, &f);
    for (; rc == 0; rc = dos_find_next(&f)) {
        EXPECT_STRNE(f.name, "LINK.TXT");
        EXPECT_STRNE(f.name, "UP");
        EXPECT_STRNE(f.name, "DANGLING");
    }
}

TEST_P(ConfinementOnFolders, LinksInsideTheDriveAreFollowed) {
    m.write("C:\\DIR\\REAL.TXT", "inside");
    ASSERT_EQ(symlink("DIR/REAL.TXT", m.host("C:\\ALIAS.TXT").c_str()), 0);
    ASSERT_EQ(symlink("DIR", m.host("C:\\D2").c_str()), 0);
    for (const char* p : {"C:\\ALIAS.TXT", "C:\\D2\\REAL.TXT"}) {
        int h = -1;
        ASSERT_EQ(dos_open(p, DOS_READ, &h), 0) << p;
        char buf[16] = {};
        size_t got = 0;
        (void)dos_read(h, buf, sizeof buf, &got);
        (void)dos_close(h);
        EXPECT_STREQ(buf, "inside");
    }
}

// A pipe where a file should be would hold an open until someone writes into it: every service
// refuses it at once, as DOS refuses a device it cannot read. Run in a child with a time limit,
// so that a wait fails the test instead of hanging it.
TEST_P(ConfinementOnFolders, PipesAndHostDevicesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(m.host("C:\\DIR\\PIPE.TXT").c_str(), 0666), 0);
    ASSERT_EQ(symlink("PIPE.TXT", m.host("C:\\DIR\\TOPIPE.TXT").c_str()), 0);
    pid_t child = fork();
    if (child == 0) {
        alarm(10);
        int failures = 0;
        for (const char* p : {"C:\\DIR\\PIPE.TXT", "C:\\DIR\\TOPIPE.TXT"}) {
            int h = -1;
            failures += dos_open(p, DOS_READ, &h) != DOS_EACCES;
            failures += dos_open(p, DOS_WRITE, &h) != DOS_EACCES;
            failures += dos_create(p, DOS_ATTR_NORMAL, &h) != DOS_EACCES;
            failures += dos_create_new(p, DOS_ATTR_NORMAL, &h) != DOS_EACCES;
            failures += dos_delete(p) != DOS_EACCES;
            failures += dos_rename(p, "C:\\DIR\\MOVED.TXT") != DOS_EACCES;
            failures += dos_set_attributes(p, DOS_ATTR_READ_ONLY) != DOS_EACCES;
        }
        DosFind f;
        failures += dos_find_first("C:\\DIR\\*.TXT", 0, &f) != DOS_ENOFILE;
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child waited in a pipe until its alarm";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct stat st;
    ASSERT_EQ(lstat(m.host("C:\\DIR\\PIPE.TXT").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_P(Confinement, DeviceNamesNeverBecomeHostFiles) {
    int h = -1;
    // NUL swallows what is written, in any folder, with any extension.
    ASSERT_EQ(dos_create("C:\\DIR\\NUL.TXT", 0, &h), 0);
    size_t done = 0;
    EXPECT_EQ(dos_write(h, "abc", 3, &done), 0);
    EXPECT_EQ(done, 3u);
    (void)dos_close(h);
    EXPECT_FALSE(m.exists("C:\\DIR\\NUL.TXT"));
    for (const char* p : {"C:\\AUX", "C:\\PRN.LOG", "C:\\COM1", "C:\\LPT2.TXT", "C:\\CLOCK$",
                          "C:\\ AUX", "C:\\DIR\\LPT1 .BAT"}) {
        EXPECT_EQ(dos_create(p, 0, &h), DOS_EACCES) << p;
        EXPECT_EQ(dos_make_dir(p), DOS_EACCES) << p;
        EXPECT_FALSE(m.exists(p)) << p;
    }
    // A device name is no folder.
    EXPECT_EQ(dos_create("C:\\NUL\\X", 0, &h), DOS_ENOPATH);
}

TEST_P(Confinement, OverlongNamesAreRefused) {
    std::string name(300, 'A');
    int h = -1;
    EXPECT_NE(dos_create(("C:\\" + name).c_str(), 0, &h), 0);
    EXPECT_NE(dos_make_dir(("C:\\DIR\\" + name).c_str()), 0);
}

TEST_P(Confinement, UnmappedDrivesAreInvalid) {
    int h = -1;
    EXPECT_EQ(dos_open("Z:\\etc\\passwd", DOS_READ, &h), DOS_EDRIVE);
    EXPECT_EQ(dos_create("B:\\X", 0, &h), DOS_EDRIVE);
}

INSTANTIATE_ON_BOTH_BACKENDS(Confinement);
INSTANTIATE_TEST_SUITE_P(Folder, ConfinementOnFolders, ::testing::Values(Backend::folder),
                         backend_name);

}  // namespace
