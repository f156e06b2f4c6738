// A program killed while it writes files onto a disk image: after each of 100 kills the image
// is one fsck.fat finds nothing wrong with but lost clusters, and every file on it holds bytes
// that were written to it, whole where its name says it is done.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include "fat_tools.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "temp_machine.h"

namespace fs = std::filesystem;

namespace {

// The content of a file: a head that names it, then bytes that follow from the head alone.
std::string content(const std::string& name, long generation, size_t length) {
    std::string head =
        name + " " + std::to_string(generation) + " " + std::to_string(length) + "\n";
    std::string s = head;
    std::mt19937 bytes(static_cast<unsigned>(generation * 131 + static_cast<long>(name[4]) * 7));
    while (s.size() < length) s += static_cast<char>(bytes() & 0xFF);
    s.resize(std::max(length, head.size()));
    return s;
}

// What a file holds is right when it is the content its head names, cut short only where
// `whole` is false.
bool right(const std::string& name, const std::string& bytes, bool whole, std::string* why) {
    size_t eol = bytes.find('\n');
    if (eol == std::string::npos) {
        // Killed before the head was all there: only a part of some head.
        if (!whole && bytes.compare(0, std::min(bytes.size(), name.size()), name, 0,
                                    std::min(bytes.size(), name.size())) == 0)
            return true;
        *why = name + ": no head";
        return false;
    }
    std::istringstream head(bytes.substr(0, eol));
    std::string named;
    long generation = 0;
    size_t length = 0;
    head >> named >> generation >> length;
    std::string expected = content(named, generation, length);
    if (whole ? bytes != expected : expected.compare(0, bytes.size(), bytes) != 0) {
        *why = name + ": " + std::to_string(bytes.size()) + " bytes that are not " + named +
               "'s (" + std::to_string(length) + ")";
        return false;
    }
    return true;
}

int g_progress = -1;
void tell_progress(long) {
    char c = 1;
    if (write(g_progress, &c, 1) < 0) _exit(3);
}

// The child: files FILEnn.DAT written again and again, each as FILEnn.$$$ first, then put in
// place of the old one by a delete and a rename, as a program that must not leave a half file
// under the real name does.
[[noreturn]] void writer(const std::string& description, int run, int progress) {
    std::string error;
    if (machine_load_file(description, "KILL.EXE", &error) != 0) _exit(2);
    g_progress = progress;
    fault_watch({tell_progress, nullptr});
    std::mt19937 pick(static_cast<unsigned>(run));
    for (long generation = run * 100000L;; ++generation) {
        char name[16];
        std::snprintf(name, sizeof name, "FILE%02u", static_cast<unsigned>(pick() % 30));
        std::string temp = std::string("C:\\") + name + ".$$$",
                    final_name = std::string("C:\\") + name + ".DAT";
        std::string bytes = content(name, generation, 100 + pick() % 20000);
        int h = -1;
        if (dos_create(temp.c_str(), DOS_ATTR_NORMAL, &h) != 0) _exit(4);
        for (size_t at = 0; at < bytes.size(); at += 1500) {
            size_t n = std::min<size_t>(1500, bytes.size() - at), done = 0;
            if (dos_write(h, bytes.data() + at, n, &done) != 0 || done != n) _exit(5);
        }
        if (dos_close(h) != 0) _exit(6);
        (void)dos_delete(final_name.c_str());
        if (dos_rename(temp.c_str(), final_name.c_str()) != 0) _exit(7);
    }
}

TEST(ImageKill, AKillAtAnyPointLeavesAReadableImageAndRightFiles) {
    TempMachine m{{"D"}};
    std::string image = m.root() + "/c.img";
    make_fat_image(image, 16384, 16);
    std::string description = m.root() + "/kill.ini";
    write_host_file(description, "[drives]\nC = c.img\n[machine]\ncurrent = C:\\\n");
    std::mt19937 when(18);
    int files_checked = 0;
    for (int run = 0; run < 100; ++run) {
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            writer(description, run, pipe_fds[1]);
        }
        close(pipe_fds[1]);
        // Killed after some operations, wherever it then is: the child runs on meanwhile.
        long operations = 1 + static_cast<long>(when() % 120);
        char c;
        long seen = 0;
        while (seen < operations && read(pipe_fds[0], &c, 1) == 1) ++seen;
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        close(pipe_fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status))
            << "run " << run << ": the writer ended by itself, status " << status;

        ToolRun fsck = fsck_check(image);
        ASSERT_TRUE(fsck.exit_code == 0 || fsck_only_lost_clusters(fsck.out))
            << "run " << run << ":\n"
            << fsck.out;
        std::string out = m.root() + "/out" + std::to_string(run);
        fs::create_directories(out);
        ToolRun copied = mtools({"mcopy", "-n", "-i", image, "::*", out});
        for (const auto& e : fs::directory_iterator(out)) {
            std::string name = e.path().filename().string();
            std::string why;
            bool done = name.size() > 4 && name.substr(name.size() - 4) == ".DAT";
            EXPECT_TRUE(right(name, read_host_file(e.path().string()), done, &why))
                << "run " << run << ": " << why;
            ++files_checked;
        }
        fs::remove_all(out);
        if (HasFailure()) break;
    }
    EXPECT_GT(files_checked, 100);
}

}  // namespace
