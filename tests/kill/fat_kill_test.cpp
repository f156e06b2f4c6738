// A kill at any write to a FAT disk image leaves a sound file system: a child process grows,
// cuts, deletes and creates files and grows a folder across the sectors of the FAT (on FAT12
// through an entry that straddles two sectors), or puts a tree of files over an older one, and
// is killed before its Nth write to the image, for every N. After each kill fsck.fat finds at
// worst lost clusters, with the first FAT copy and with the second alone, and every file holds
// its old bytes or its new ones.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "platform/base/byte_order.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "platform/image/disk_image.h"
#include "temp_machine.h"

namespace {

constexpr unsigned kCluster = 512;

std::string bytes_of(char seed, size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 13 % 241);
    return s;
}

// An image file kept as its non-zero blocks: a FAT32 image is mostly empty, and is put back
// before every kill.
struct SavedImage {
    off_t size = 0;
    std::vector<std::pair<off_t, std::string>> blocks;

    void save(const std::string& path) {
        std::string all = read_host_file(path);
        size = static_cast<off_t>(all.size());
        blocks.clear();
        for (size_t at = 0; at < all.size(); at += 4096) {
            std::string block = all.substr(at, 4096);
            if (block.find_first_not_of('\0') != std::string::npos)
                blocks.push_back({static_cast<off_t>(at), block});
        }
    }
    void restore(const std::string& path) const {
        int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, size), 0);
        for (const auto& [at, block] : blocks)
            ASSERT_EQ(pwrite(fd, block.data(), block.size(), at),
                      static_cast<ssize_t>(block.size()));
        close(fd);
    }
};

// The image with its second FAT copy in place of the first, as a checker that trusts the second
// would see it.
void second_fat_first(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned char boot[512];
    ASSERT_EQ(pread(fd, boot, sizeof boot, 0), 512);
    unsigned long bps = le16(boot + 11), reserved = le16(boot + 14);
    unsigned long fat = le16(boot + 22)
                            ? le16(boot + 22)
                            : le16(boot + 36) | static_cast<unsigned long>(le16(boot + 38)) << 16;
    std::string second(fat * bps, '\0');
    ASSERT_EQ(pread(fd, second.data(), second.size(), static_cast<off_t>((reserved + fat) * bps)),
              static_cast<ssize_t>(second.size()));
    ASSERT_EQ(pwrite(fd, second.data(), second.size(), static_cast<off_t>(reserved * bps)),
              static_cast<ssize_t>(second.size()));
    close(fd);
}

// What a file may hold after a kill: one of its states (absent: nullptr).
struct Expect {
    std::string dos;  // "SUB\\NEW.TXT"
    std::vector<const std::string*> states;
};

long g_kill_at = 0;
void kill_at_write(long number) {
    if (number == g_kill_at) raise(SIGKILL);
}

// Runs `steps` in a child on the machine `description`, killed before the image's write
// number `n`: the child's wait status, or -1 when it could not be run.
int run_killed_at(const std::string& description, long n, const std::function<void()>& steps) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        std::string error;
        if (machine_load_file(description, "KILL.EXE", &error) != 0) _exit(2);
        fault_host_flushes(false);
        fault_reset();
        g_kill_at = n;
        fault_watch({nullptr, nullptr, kill_at_write});
        steps();
        _exit(0);
    }
    int status = 0;
    return waitpid(pid, &status, 0) == pid ? status : -1;
}

struct Layout {
    int bits;
    int kib;
    unsigned first_free;  // the first cluster mkfs.fat leaves free
    unsigned
        sector_start;  // the first cluster whose FAT entry lies wholly in the FAT's second sector
    unsigned per_sector;  // FAT entries in a sector (about, on FAT12)
};

class FatKill : public ::testing::TestWithParam<Layout> {};

}  // namespace

TEST_P(FatKill, AtEveryWriteToTheImage) {
    const Layout layout = GetParam();
    TempMachine host({"D"});
    const std::string image = host.root() + "/c.img";
    make_fat_image(image, layout.kib, layout.bits, {"-s", "1"});
    const std::string description = host.root() + "/c.ini";
    write_host_file(description, "[drives]\nC = c.img\n[machine]\ncurrent = C:\\\n");

    // The layout: SUB's one cluster (full of entries) and A.DAT up to the end of the FAT's first
    // sector, then a hole, then C.DAT into the third sector; D.DAT and E.DAT after it.
    const unsigned boundary = layout.sector_start;
    const std::string a_old =
        bytes_of('a', (boundary - 1 - layout.first_free - 1) * kCluster + 300);
    const std::string a_new = a_old + bytes_of('A', 3 * kCluster);
    const std::string c_old = bytes_of('c', (2 * layout.per_sector + 1) * kCluster - 7);
    const std::string c_grown = c_old + bytes_of('C', 6 * kCluster);
    const std::string c_cut = c_grown.substr(0, c_old.size() - 50);
    const std::string d_old = bytes_of('d', 3 * kCluster);
    const std::string e_old = bytes_of('e', 2 * kCluster), e_new = bytes_of('E', 3 * kCluster + 11);
    const std::string sub_new = bytes_of('s', 600), empty;
    {
        std::string error;
        ASSERT_EQ(machine_load_file(description, "KILL.EXE", &error), 0) << error;
        fault_host_flushes(false);
        auto put = [](const char* path, const std::string& bytes) {
            int h = -1;
            ASSERT_EQ(dos_create(path, DOS_ATTR_NORMAL, &h), 0) << path;
            size_t done = 0;
            ASSERT_EQ(dos_write(h, bytes.data(), bytes.size(), &done), 0);
            ASSERT_EQ(dos_close(h), 0);
        };
        ASSERT_EQ(dos_make_dir("C:\\SUB"), 0);
        for (int i = 1; i <= 14; ++i) put(("C:\\SUB\\F" + std::to_string(i) + ".TXT").c_str(), "");
        put("C:\\A.DAT", a_old);
        put("C:\\HOLE.DAT", bytes_of('h', 40 * kCluster));
        put("C:\\C.DAT", c_old);
        put("C:\\D.DAT", d_old);
        put("C:\\E.DAT", e_old);
        ASSERT_EQ(dos_delete("C:\\HOLE.DAT"), 0);
        machine_load_default("KILL.EXE");
    }
    // The premise: A.DAT ends just before the boundary, and the hole starts there.
    ToolRun chain = mtools({"mshowfat", "-i", image, "::/A.DAT"});
    ASSERT_NE(chain.out.find("-" + std::to_string(boundary - 1) + ">"), std::string::npos)
        << chain.out;
    ASSERT_EQ(fsck_check(image).exit_code, 0) << fsck_check(image).out;
    SavedImage saved;
    saved.save(image);

    auto steps = [&] {
        int h = -1;
        size_t done = 0;
        uint32_t at = 0;
        // A.DAT grows from the FAT's first sector into its second.
        if (dos_open("C:\\A.DAT", DOS_READ_WRITE, &h) || dos_seek(h, 0, DOS_SEEK_END, &at))
            _exit(3);
        for (size_t from = a_old.size(); from < a_new.size(); from += kCluster)
            if (dos_write(h, a_new.data() + from, std::min<size_t>(kCluster, a_new.size() - from),
                          &done))
                _exit(3);
        if (dos_close(h)) _exit(3);
        // SUB's folder takes a second cluster, in the hole.
        if (dos_create("C:\\SUB\\NEW.TXT", DOS_ATTR_NORMAL, &h) ||
            dos_write(h, sub_new.data(), sub_new.size(), &done) || dos_close(h))
            _exit(4);
        // C.DAT grows from the third sector back into the hole, and is cut back: its end is then
        // in a later sector than the clusters it frees.
        if (dos_open("C:\\C.DAT", DOS_READ_WRITE, &h) || dos_seek(h, 0, DOS_SEEK_END, &at))
            _exit(5);
        for (size_t from = c_old.size(); from < c_grown.size(); from += 2 * kCluster)
            if (dos_write(h, c_grown.data() + from,
                          std::min<size_t>(2 * kCluster, c_grown.size() - from), &done))
                _exit(5);
        if (dos_commit(h) || dos_seek(h, static_cast<int64_t>(c_cut.size()), DOS_SEEK_SET, &at) ||
            dos_truncate(h) || dos_close(h))
            _exit(5);
        if (dos_delete("C:\\D.DAT")) _exit(6);
        // A create over E.DAT frees its clusters, then new ones take the new bytes.
        if (dos_create("C:\\E.DAT", DOS_ATTR_NORMAL, &h) ||
            dos_write(h, e_new.data(), e_new.size(), &done) || dos_close(h))
            _exit(7);
    };
    const std::vector<Expect> expect = {
        {"A.DAT", {&a_old, &a_new}},           {"SUB/NEW.TXT", {nullptr, &empty, &sub_new}},
        {"C.DAT", {&c_old, &c_grown, &c_cut}}, {"D.DAT", {&d_old, nullptr}},
        {"E.DAT", {&e_old, &empty, &e_new}},   {"SUB/F14.TXT", {&empty}},
    };

    long kills = 0;
    for (long n = 1; n < 2000; ++n) {
        saved.restore(image);
        int status = run_killed_at(description, n, steps);
        ASSERT_NE(status, -1);
        ToolRun fsck = fsck_check(image);
        if (WIFEXITED(status)) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(fsck.exit_code, 0) << "after the whole run:\n" << fsck.out;
            EXPECT_GT(n, 30);
            break;
        }
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "write " << n;
        ++kills;
        EXPECT_TRUE(fsck_only_lost_clusters(fsck.out)) << "killed before write " << n << ":\n"
                                                       << fsck.out;
        for (const Expect& e : expect) {
            bool present = false;
            std::string now = mtools_read(image, "/" + e.dos, &present);
            bool one_of = false;
            for (const std::string* s : e.states)
                one_of = one_of || (s ? present && now == *s : !present);
            EXPECT_TRUE(one_of) << "killed before write " << n << ": " << e.dos << " holds "
                                << now.size() << " bytes" << (present ? "" : " (absent)");
        }
        second_fat_first(image);
        ToolRun second = fsck_check(image);
        EXPECT_TRUE(fsck_only_lost_clusters(second.out))
            << "killed before write " << n << ", the second FAT alone:\n"
            << second.out;
        if (HasFailure()) break;
    }
    std::printf("FAT%d: %ld kills, one before each write to the image\n", layout.bits, kills);
}

// FAT12's entries are a sector and a half apart every 341 clusters: entry 341 straddles the first
// two sectors, so A.DAT's last cluster is that one.
INSTANTIATE_TEST_SUITE_P(FileSystems, FatKill,
                         ::testing::Values(Layout{12, 1440, 2, 342, 341},
                                           Layout{16, 4096, 2, 256, 256},
                                           Layout{32, 34 * 1024, 3, 128, 128}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                             return "FAT" + std::to_string(info.param.bits);
                         });

// A tree put over an older one, file by file, as kvkit disk put writes it: killed before each of
// its writes to the image, every file holds its old bytes or its new ones (a new file is there
// whole or not at all), never nothing, and fsck finds at worst lost clusters.
TEST(FatKillPut, ATreeOverAnOlderOneLeavesEachFileOldOrNew) {
    TempMachine host({"D"});
    const std::string image = host.root() + "/a.img", tree = host.root() + "/tree";
    make_fat_image(image, 1440, 12);
    struct File {
        std::string dos;  // below the root
        std::string old_bytes;
        std::string new_bytes;
        bool existed;
    };
    const std::vector<File> files = {
        {"README.TXT", "old readme\r\n", bytes_of('r', 900), true},
        {"KVNET.EXE", bytes_of('k', 9000), bytes_of('K', 5000), true},
        {"BIN\\SETUP.EXE", bytes_of('s', 3000), bytes_of('S', 12000), true},
        {"BIN\\EMPTY.DAT", bytes_of('e', 700), "", true},
        {"BIN\\NEW.DLL", "", bytes_of('n', 2500), false},
        {"NOTES.TXT", "", "notes\r\n", false},
    };
    const std::string description = host.root() + "/put.ini";
    write_host_file(description, "[drives]\nA = a.img\nB = tree\n[machine]\ncurrent = A:\\\n");
    std::filesystem::create_directories(tree + "/BIN");
    for (const File& f : files) {
        std::string host_path = f.dos;
        for (char& c : host_path)
            if (c == '\\') c = '/';
        write_host_file(tree + "/" + host_path, f.new_bytes);
    }
    {
        std::string error;
        ASSERT_EQ(machine_load_file(description, "KILL.EXE", &error), 0) << error;
        fault_host_flushes(false);
        ASSERT_EQ(dos_make_dir("A:\\BIN"), 0);
        for (const File& f : files) {
            if (!f.existed) continue;
            int h = -1;
            size_t done = 0;
            ASSERT_EQ(dos_create(("A:\\" + f.dos).c_str(), DOS_ATTR_NORMAL, &h), 0);
            ASSERT_EQ(dos_write(h, f.old_bytes.data(), f.old_bytes.size(), &done), 0);
            ASSERT_EQ(dos_close(h), 0);
        }
        machine_load_default("KILL.EXE");
    }
    SavedImage saved;
    saved.save(image);

    auto put_tree = [&] {
        for (const File& f : files) {
            int in = -1;
            if (dos_open(("B:\\" + f.dos).c_str(), DOS_READ, &in)) _exit(3);
            bool full = false;
            int rc =
                disk_image_write_file(("A:\\" + f.dos).c_str(), DOS_ATTR_ARCHIVE, 0x1C65, 0x4800,
                                      [&](void* buffer, size_t size, size_t* got) {
                                          return dos_read(in, buffer, size, got);
                                      },
                                      &full);
            if (rc) _exit(4);
            (void)dos_close(in);
        }
    };
    long kills = 0;
    for (long n = 1; n < 2000; ++n) {
        saved.restore(image);
        int status = run_killed_at(description, n, put_tree);
        ASSERT_NE(status, -1);
        ToolRun fsck = fsck_check(image);
        bool done = WIFEXITED(status);
        if (done) {
            ASSERT_EQ(WEXITSTATUS(status), 0);
            EXPECT_EQ(fsck.exit_code, 0) << "after the whole put:\n" << fsck.out;
        } else {
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "write " << n;
            ++kills;
            EXPECT_TRUE(fsck_only_lost_clusters(fsck.out)) << "killed before write " << n << ":\n"
                                                           << fsck.out;
        }
        for (const File& f : files) {
            std::string mpath = "/" + f.dos;
            for (char& c : mpath)
                if (c == '\\') c = '/';
            bool present = false;
            std::string now = mtools_read(image, mpath, &present);
            bool old_one = f.existed ? present && now == f.old_bytes : !present;
            bool new_one = present && now == f.new_bytes;
            EXPECT_TRUE(done ? new_one : old_one || new_one)
                << (done ? "after the whole put" : "killed before write " + std::to_string(n))
                << ": " << f.dos << " holds " << now.size() << " bytes"
                << (present ? "" : " (absent)");
        }
        if (!done) {
            second_fat_first(image);
            ToolRun second = fsck_check(image);
            EXPECT_TRUE(fsck_only_lost_clusters(second.out))
                << "killed before write " << n << ", the second FAT alone:\n"
                << second.out;
        }
        if (HasFailure() || done) break;
    }
    EXPECT_GT(kills, 20);
    std::printf("a tree put over an older one: %ld kills, one before each write to the image\n",
                kills);
}
