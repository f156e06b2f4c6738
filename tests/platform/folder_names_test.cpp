// Path lookups keep the names of the folders they listed: whatever changes a folder behind
// DOS's back, at once and without a tick of the clock between, the next lookup must see it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dos/dos_file.h"
#include "platform/dos/internal/folder_names.h"
#include "temp_machine.h"

namespace {

// What DOS reads under a name: the bytes, or "-" when it finds no such file.
std::string read_dos(const std::string& path) {
    return read_through_dos(path, DOS_READ, "-", 64);
}

TEST(FolderNames, ChangesBehindDosBackAreSeenByTheNextLookup) {
    namespace fs = std::filesystem;
    folder_names_reset();
    TempMachine m;
    const std::string dir = m.root() + "/C/D";
    m.mkdir("C:\\D");
    // Each lookup of a missing name keeps the folder's names; each change follows at once.
    EXPECT_EQ(read_dos("C:\\D\\NEW.TXT"), "-");
    write_host_file(dir + "/new.txt", "lower");
    EXPECT_EQ(read_dos("C:\\D\\NEW.TXT"), "lower");
    write_host_file(dir + "/New.txt", "first in byte order");
    EXPECT_EQ(read_dos("C:\\D\\NEW.TXT"), "first in byte order");
    fs::rename(dir + "/New.txt", dir + "/gone.bak");
    EXPECT_EQ(read_dos("C:\\D\\NEW.TXT"), "lower");
    EXPECT_EQ(read_dos("C:\\D\\GONE.BAK"), "first in byte order");
    fs::remove(dir + "/new.txt");
    EXPECT_EQ(read_dos("C:\\D\\NEW.TXT"), "-");

    // The folder itself replaced by another of the same name, or moved away with its parent.
    fs::rename(dir, m.root() + "/C/OLD");
    fs::create_directory(dir);
    write_host_file(dir + "/other.txt", "other");
    EXPECT_EQ(read_dos("C:\\D\\OTHER.TXT"), "other");
    EXPECT_EQ(read_dos("C:\\D\\GONE.BAK"), "-");
    EXPECT_EQ(read_dos("C:\\OLD\\GONE.BAK"), "first in byte order");

    // A forked process's changes reach the parent, and its own lookups are its own.
    EXPECT_EQ(read_dos("C:\\D\\CHILD.TXT"), "-");
    pid_t pid = fork();
    if (pid == 0) {
        bool ok = read_dos("C:\\D\\CHILD.TXT") == "-";
        write_host_file(dir + "/child.txt", "from the child");
        ok = ok && read_dos("C:\\D\\CHILD.TXT") == "from the child";
        _exit(ok ? 0 : 1);
    }
    int status = -1;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_dos("C:\\D\\CHILD.TXT"), "from the child");
    folder_names_reset();
}

}  // namespace
