// A copy that makes new files, killed at its Nth file operation for every N, on a folder drive
// and on a disk image: every temporary name was noted before it was made, so after each kill
// the next rewrite in the folder leaves no TMPn.$$$ and no notes, and each new file is whole or
// not there (on the image fsck.fat finds at worst lost clusters).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "fat_tools.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"
#include "transfer/internal/file_beside.h"

namespace {

const std::map<std::string, std::string> kNewFiles = {
    {"C:\\NET\\KVNET.EXE", std::string(9000, 'n')}, {"C:\\NET\\README.TXT", "Read me.\r\n"}};

long g_kill_at = 0;
void kill_at(long number) {
    if (number == g_kill_at) raise(SIGKILL);
}

// The copy engine's calls for one new file: the temporary file beside it, written and closed,
// then given the file's name.
void copy_new(const std::string& target, const std::string& bytes) {
    char temp[DOS_MAX_PATH];
    int h = -1;
    if (beside_create(target.c_str(), temp, &h)) return;
    size_t done = 0;
    for (size_t at = 0; at < bytes.size(); at += 2048)
        (void)dos_write(h, bytes.data() + at, std::min<size_t>(2048, bytes.size() - at), &done);
    if (dos_close(h)) return;
    beside_commit(temp, target.c_str(), false, dos_pack_date(1994, 3, 5), 0);
}

// What the folder holds, read through the DOS services: name -> bytes.
std::map<std::string, std::string> listing(const std::string& folder) {
    std::map<std::string, std::string> files;
    DosFind f;
    for (int rc = dos_find_first((folder + "*.*").c_str(), 0, &f); rc == 0;
         rc = dos_find_next(&f)) {
        std::string path = folder + f.name, bytes;
        int h = -1;
        if (dos_open(path.c_str(), DOS_READ, &h) == 0) {
            char buf[4096];
            size_t got = 0;
            while (dos_read(h, buf, sizeof buf, &got) == 0 && got > 0) bytes.append(buf, got);
            (void)dos_close(h);
        }
        files[f.name] = bytes;
    }
    return files;
}

class NewFileKill : public ::testing::TestWithParam<Backend> {};

}  // namespace

TEST_P(NewFileKill, AtEveryOperationLeavesNoTemporaryFileAfterTheNextRewrite) {
    bool image = GetParam() == Backend::image;
    TempMachine m({"D"});
    std::string medium = image ? "c.img" : "c";
    std::string description = m.root() + "/kill.ini";
    write_host_file(description, "[drives]\nC = " + medium + "\n[machine]\ncurrent = C:\\\n");
    std::string pristine = m.root() + "/pristine.img";
    if (image) make_fat_image(pristine, 2048, 12);
    long kills = 0, left = 0;
    long n = 1;
    for (; n < 500; ++n) {
        std::filesystem::remove_all(m.root() + "/" + medium);
        if (image)
            std::filesystem::copy_file(pristine, m.root() + "/c.img");
        else
            std::filesystem::create_directories(m.root() + "/c");
        std::string error;
        ASSERT_EQ(machine_load_file(description, "KILL.EXE", &error), 0) << error;
        ASSERT_EQ(dos_make_dir("C:\\NET"), 0);
        machine_load_default("KILL.EXE");
        std::fflush(nullptr);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (machine_load_file(description, "KILL.EXE", &error) != 0) _exit(2);
            durable_reset();
            fault_reset();
            g_kill_at = n;
            fault_watch({kill_at, nullptr});
            for (const auto& [path, bytes] : kNewFiles) copy_new(path, bytes);
            durable_settle();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "operation " << n;
        ++kills;
        ASSERT_EQ(machine_load_file(description, "KILL.EXE", &error), 0) << error;
        durable_reset();
        for (const auto& [name, bytes] : listing("C:\\NET\\"))
            left += name.size() > 4 && name.substr(name.size() - 4) == ".$$$";
        EXPECT_EQ(durable_recover("C:\\NET\\KVNET.EXE"), 0) << "operation " << n;
        for (const auto& [name, bytes] : listing("C:\\NET\\")) {
            auto it = kNewFiles.find("C:\\NET\\" + name);
            EXPECT_TRUE(it != kNewFiles.end() && it->second == bytes)
                << "after a kill at operation " << n << " the folder holds " << name;
        }
        machine_load_default("KILL.EXE");
        if (image) {
            ToolRun fsck = fsck_check(m.root() + "/c.img");
            EXPECT_TRUE(fsck.exit_code == 0 || fsck_only_lost_clusters(fsck.out))
                << "operation " << n << ":\n"
                << fsck.out;
        }
        if (HasFailure()) return;
    }
    EXPECT_GT(kills, 10);
    EXPECT_GT(left, 0);  // the kills did leave temporary files, which the rewrite cleared
    std::printf("new files killed at every operation on %s: %ld kills, %ld leftovers cleared\n",
                image ? "an image" : "a folder", kills, left);
}

INSTANTIATE_TEST_SUITE_P(Backends, NewFileKill, ::testing::Values(Backend::folder, Backend::image),
                         [](const auto& info) {
                             return info.param == Backend::image ? "Image" : "Folder";
                         });
