// A user's file survives the installer being stopped at any instant. A child process runs an
// edit of each kind and is killed with SIGKILL at its Nth file operation, for every N, and at
// random moments; afterwards every file holds its old or its new content under its own name
// (where renames are refused: once the next rewrite has put the stopped one right), and what
// the stop left is cleared by the next rewrite. A replay of each edit's writes, flushes and
// renames shows the same when everything after the last flush is lost, as in a power loss.
//
// The figures (kills, files lost, leftovers found and cleared) are printed at the end of each
// test.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "editors/editor_hooks.h"
#include "editors/net_cfg.h"
#include "editors/program_groups.h"
#include "editors/text_file_editor.h"
#include "installer/handoff_file.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"
#include "transfer/internal/file_beside.h"

namespace fs = std::filesystem;

namespace {

// Every file below a drive's folder: path below it -> bytes.
using FileSet = std::map<std::string, std::string>;

struct Edit {
    const char* name;
    FileSet files;                             // by DOS path, before the edit
    std::string extra;                         // description lines beside the drive
    std::function<void()> configure;           // settings beyond the start (may be empty)
    std::vector<const char*> folders;          // DOS folders the edit rewrites files in
    std::vector<std::function<void()>> steps;  // the edit, rewrite after rewrite
};

const std::string kIni = "[windows]\r\nload=A.EXE\r\n\r\n[386Enh]\r\ndevice=a.386\r\n" +
                         std::string(300, 'z') + "\r\n\r\n[boot]\r\nshell=progman.exe\r\n";

// A file larger than one copy chunk, so that a rewrite of it takes several writes.
std::string big_bytes(char seed, size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

// The copy engine's way (its own calls): the whole new file beside the target, over an old file
// or where there was none, then the commit.
void copy_beside(const char* path, const std::string& bytes) {
    uint8_t attributes = 0;
    bool exists = dos_get_attributes(path, &attributes) == 0;
    char temp[DOS_MAX_PATH];
    int h = -1;
    if (beside_create(path, temp, &h)) return;
    int rc = 0;
    for (size_t at = 0; rc == 0 && at < bytes.size(); at += 16384) {
        size_t done = 0;
        rc = dos_write(h, bytes.data() + at, std::min<size_t>(16384, bytes.size() - at), &done);
    }
    if (int closed = dos_close(h); rc == 0) rc = closed;
    if (rc) {
        beside_remove(temp);
        return;
    }
    beside_commit(temp, path, exists, dos_pack_date(1994, 3, 5), dos_pack_time(9, 5, 0));
}

std::vector<Edit> edits() {
    NetcfgRecord link;
    link.value[LINK_MEM_POOL] = 6192;
    link.value[LINK_BUFFER_COUNT] = 10;
    link.value[LINK_BUFFER_SIZE] = 1580;
    NetcfgRecord driver;
    driver.value[DRIVER_INTERRUPT] = 4;
    driver.value[DRIVER_PORT] = 0x3F8;
    return {
        {"an INI value",
         {{"C:\\NET\\SYSTEM.INI", kIni}, {"C:\\NET\\OTHER.TXT", "untouched\r\n"}},
         "",
         nullptr,
         {"C:\\NET\\"},
         {[] { ini_set_value("system.ini", "windows", "load", "B.EXE"); }}},
        {"a line in AUTOEXEC.BAT",
         {{"C:\\AUTOEXEC.BAT", "@ECHO OFF\r\nPROMPT $P$G\r\n"}},
         "[environment]\nPATH = C:\\DOS\n[machine]\nboot = C\n",
         nullptr,
         {"C:\\"},
         {[] { add_line("\\autoexec.bat", "Append", "C:\\NET\\KV.EXE"); }}},
        {"NET.CFG with NET.BAK",
         {{"C:\\KVCLIENT\\NET.CFG",
           "; client\r\nLink Support\r\n   MemPool 1024\r\n   Buffers 8 1024\r\n\r\n"
           "Link Driver SLDRV\r\n   Port #1 2F8\r\n"},
          {"C:\\KVCLIENT\\NET.BAK", "old backup\r\n"}},
         "",
         nullptr,
         {"C:\\KVCLIENT\\"},
         {[link] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_SUPPORT, link); },
          [driver] { netcfg_write_section("C:\\KVCLIENT\\NET.CFG", NETCFG_LINK_DRIVER, driver); }}},
        {"a group file with PROGMAN.INI",
         {{"C:\\WINDOWS\\PROGMAN.INI",
           "[Settings]\r\nA=1\r\n\r\n[Groups]\r\nGroup1=C:\\WINDOWS\\MAIN.GRP\r\n\r\n[X]\r\n"},
          {"C:\\WINDOWS\\WIN.INI", "[Desktop]\r\nIconSpacing=80\r\n"}},
         "",
         [] { settings_set_text(install_settings().system_file_dir, "C:\\WINDOWS\\"); },
         {"C:\\WINDOWS\\"},
         {[] {
              add_program_icon("KV", "KV.GRP", "Setup", "C:\\NET\\SETUP.EXE", "C:\\NET\\SETUP.EXE",
                               0);
          },
          [] {
              add_program_icon("KV", "KV.GRP", "Tool", "C:\\NET\\TOOL.EXE", "C:\\NET\\TOOL.EXE", 1);
          }}},
        {"a copied file",
         {{"C:\\NET\\KV.EXE", big_bytes('a', 40000)}},
         "",
         nullptr,
         {"C:\\NET\\"},
         {[] { copy_beside("C:\\NET\\KV.EXE", big_bytes('b', 70000)); },
          [] { copy_beside("C:\\NET\\NEW.DLL", big_bytes('c', 20000)); }}},
        {"the hand-off file",
         {{"C:\\TEMP\\QTKCFG.TMP", "C:\\OLD\\BIN\\CONFIGD.EXE"}},
         "[environment]\nTEMP = C:\\TEMP\n",
         nullptr,
         {"C:\\TEMP\\"},
         {[] { write_handoff_file(); }}},
    };
}

std::string drive_root(const TempMachine& m) {
    return m.root() + "/C";
}

FileSet snapshot(const std::string& root) {
    FileSet files;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file())
            files[fs::relative(it->path(), root).string()] = read_host_file(it->path().string());
    return files;
}

// The files and settings at the start of the edit, on a machine made for it.
void reset_world(const Edit& e, TempMachine& m) {
    std::error_code ec;
    fs::remove_all(drive_root(m), ec);
    fs::create_directories(drive_root(m));
    m.mkdir("C:\\NET");
    for (const auto& [path, bytes] : e.files) m.write(path, bytes);
    install_settings_reset();
    editors_reset();
    fault_reset();
    durable_reset();
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
    if (e.configure) e.configure();
}

std::unique_ptr<TempMachine> build(const Edit& e, const char* drive) {
    auto m = std::make_unique<TempMachine>(std::vector<std::string>{drive}, e.extra);
    reset_world(e, *m);
    return m;
}

// The files before the edit and after each of its steps.
std::vector<FileSet> states_of(const Edit& e, const char* drive) {
    auto m = build(e, drive);
    std::vector<FileSet> states{snapshot(drive_root(*m))};
    for (const auto& step : e.steps) {
        step();
        // As at the program's end: notes files kept for more new files go.
        durable_settle();
        states.push_back(snapshot(drive_root(*m)));
    }
    return states;
}

bool is_temporary(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    return name.size() >= 8 && name.compare(0, 3, "TMP") == 0 &&
           name.compare(name.size() - 4, 4, ".$$$") == 0;
}

// How the files stand against the states the edit passes through.
struct Verdict {
    int damaged = 0;    // a file with neither an old nor a new content, or one gone
    int leftovers = 0;  // temporary files (and notes) beside the files
    std::string why;
};

Verdict judge(const FileSet& now, const std::vector<FileSet>& states) {
    Verdict v;
    for (const auto& [path, bytes] : now) {
        bool known = false, matches = false;
        for (const FileSet& s : states) {
            auto it = s.find(path);
            if (it == s.end()) continue;
            known = true;
            matches = matches || it->second == bytes;
        }
        if (!known && is_temporary(path)) {
            ++v.leftovers;
        } else if (!matches) {
            ++v.damaged;
            v.why += " " + path + " is [" + bytes.substr(0, 60) + "]";
        }
    }
    for (const FileSet& s : states)
        for (const auto& [path, bytes] : s) {
            if (now.count(path)) continue;
            bool may_lack = false;
            for (const FileSet& t : states) may_lack = may_lack || !t.count(path);
            if (!may_lack) {
                ++v.damaged;
                v.why += " " + path + " is gone";
            }
        }
    return v;
}

struct Figures {
    long kills = 0;
    long lost = 0;     // stops after which a file stayed damaged or gone
    long torn = 0;     // stops that left a file half rewritten in place, until put right
    long found = 0;    // temporary files and notes that stops left
    long cleared = 0;  // of those, removed or put back by the next rewrite
    void print(const std::string& what, const char* stops = "kills") const {
        std::printf(
            "%s: %ld %s, %ld files lost, %ld left half rewritten in place until put "
            "right, %ld leftovers found, %ld cleared\n",
            what.c_str(), kills, stops, lost, torn, found, cleared);
    }
};

bool refuses_renames(const char* drive) {
    return std::string(drive).find("norename") != std::string::npos;
}

// After a stop: the files are whole at once where renames work; the next rewrite's first step
// puts the rest right and clears every leftover; the edit then runs again cleanly.
void check_after_stop(const Edit& e, const char* drive, TempMachine& m,
                      const std::vector<FileSet>& states, Figures* figures, const std::string& at) {
    ++figures->kills;
    Verdict first = judge(snapshot(drive_root(m)), states);
    figures->found += first.leftovers;
    if (first.damaged) {
        ++figures->torn;
        EXPECT_TRUE(refuses_renames(drive)) << e.name << " " << at << ":" << first.why;
    }
    durable_reset();
    fault_reset();
    for (const char* folder : e.folders) EXPECT_EQ(durable_recover(folder), 0) << at;
    Verdict after = judge(snapshot(drive_root(m)), states);
    EXPECT_EQ(after.damaged, 0) << e.name << " " << at << ":" << after.why;
    EXPECT_EQ(after.leftovers, 0) << e.name << " " << at;
    if (after.damaged) ++figures->lost;
    if (after.leftovers == 0) figures->cleared += first.leftovers;
    // Now and then the whole edit runs again from there, as the next installation would.
    if (figures->kills % 4 == 0) {
        for (const auto& step : e.steps) step();
        durable_settle();
        EXPECT_EQ(judge(snapshot(drive_root(m)), states).leftovers, 0) << e.name << " rerun " << at;
    }
}

long g_kill_at = 0;

void kill_at_operation(long number) {
    if (number == g_kill_at) raise(SIGKILL);
}

void run_steps_and_exit(const Edit& e) {
    for (const auto& step : e.steps) step();
    _exit(0);
}

// A drive whose folder takes renames, and one that refuses them.
class Kill : public ::testing::TestWithParam<const char*> {};
class PowerLoss : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(Kill, AtEveryOperationOfEveryEdit) {
    Figures figures;
    const char* drive = GetParam();
    {
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(e.name) + " on " + drive);
            std::vector<FileSet> states = states_of(e, drive);
            auto m = build(e, drive);
            long n = 1;
            for (; n < 2000; ++n) {
                reset_world(e, *m);
                std::fflush(nullptr);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    g_kill_at = n;
                    FaultWatch watch;
                    watch.operation = kill_at_operation;
                    fault_reset();
                    fault_watch(watch);
                    run_steps_and_exit(e);
                }
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                if (WIFEXITED(status)) {
                    EXPECT_EQ(WEXITSTATUS(status), 0);
                    break;
                }
                ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                    << "the edit crashed at operation " << n;
                check_after_stop(e, drive, *m, states, &figures, "operation " + std::to_string(n));
                if (::testing::Test::HasFailure()) return;
            }
            // The edit ran to its end without a kill: every one of its operations was tried.
            EXPECT_GT(n, 10);
        }
    }
    figures.print(std::string("kills at every operation on ") + drive);
    EXPECT_EQ(figures.lost, 0);
}

TEST_P(Kill, AtRandomMoments) {
    Figures figures;
    std::mt19937 random(21);
    long finished_first = 0;
    const char* drive = GetParam();
    {
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(e.name) + " on " + drive);
            std::vector<FileSet> states;
            auto start = std::chrono::steady_clock::now();
            states = states_of(e, drive);
            auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start);
            // The run above also built the machine and read the files: the edit alone is shorter.
            std::uniform_int_distribution<long> delay(0, took.count() / 4 + 50);
            auto m = build(e, drive);
            for (int i = 0; i < 15; ++i) {
                reset_world(e, *m);
                int ready[2];
                ASSERT_EQ(pipe(ready), 0);
                std::fflush(nullptr);
                pid_t pid = fork();
                ASSERT_GE(pid, 0);
                if (pid == 0) {
                    close(ready[0]);
                    char go = 1;
                    if (write(ready[1], &go, 1) != 1) _exit(2);
                    run_steps_and_exit(e);
                }
                close(ready[1]);
                char go = 0;
                ASSERT_EQ(read(ready[0], &go, 1), 1);
                close(ready[0]);
                // The stop comes from outside, at a moment of the parent's choosing.
                std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
                kill(pid, SIGKILL);
                int status = 0;
                ASSERT_EQ(waitpid(pid, &status, 0), pid);
                if (WIFEXITED(status)) {
                    ++finished_first;
                    continue;
                }
                check_after_stop(e, drive, *m, states, &figures,
                                 "random stop " + std::to_string(i));
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    figures.print(std::string("kills at random moments on ") + drive);
    std::printf("edits that ended before their kill: %ld\n", finished_first);
    EXPECT_EQ(figures.lost, 0);
}

namespace {

// The power-loss view. Each file operation of an edit is watched: the files before it (with
// the identity of each file, which a rename keeps), and each flush with what it made stay. A
// power loss after operation k keeps, for each folder, its entries as of its last flush, and
// for each file the content of its last flush; a file changed since then counts as garbled, a
// file never flushed as empty.
struct Identity {
    ino_t ino = 0;
    unsigned long generation = 0;  // inode numbers come back after a delete; generations do not
    bool operator<(const Identity& o) const {
        return ino != o.ino ? ino < o.ino : generation < o.generation;
    }
    bool operator==(const Identity& o) const { return ino == o.ino && generation == o.generation; }
};

struct Entry {
    Identity id;
    std::string bytes;
};

using HostState = std::map<std::string, Entry>;  // path below the drive -> file

struct FolderFlush {
    long after_op;
    std::string folder;                       // below the drive ("" for its root)
    std::map<std::string, Identity> entries;  // name -> file
};

struct FileFlush {
    long after_op;
    Identity id;
    std::string bytes;
};

struct Recording {
    std::string root;
    long op = 0;
    std::vector<HostState> before;  // before[k]: the files after k operations
    std::vector<FolderFlush> folders;
    std::vector<FileFlush> files;
};

Recording g_rec;

Identity identity_of(const std::string& host) {
    Identity id;
    struct stat st;
    if (stat(host.c_str(), &st) != 0) return id;
    id.ino = st.st_ino;
    int fd = open(host.c_str(), O_RDONLY);
    if (fd >= 0) {
        int generation = 0;
        if (ioctl(fd, FS_IOC_GETVERSION, &generation) == 0)
            id.generation = static_cast<unsigned>(generation);
        close(fd);
    }
    return id;
}

HostState scan(const std::string& root) {
    HostState state;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); ++it) {
        if (!it->is_regular_file()) continue;
        std::string host = it->path().string();
        state[fs::relative(it->path(), root).string()] = {identity_of(host), read_host_file(host)};
    }
    return state;
}

std::string below_root(const std::string& host) {
    std::string rel = fs::relative(host, g_rec.root).string();
    return rel == "." ? "" : rel;
}

void record_operation(long number) {
    g_rec.before.push_back(scan(g_rec.root));
    g_rec.op = number;
}

void record_flush(const char* host, bool folder) {
    if (folder) {
        FolderFlush f{g_rec.op, below_root(host), {}};
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(host, ec))
            if (e.is_regular_file())
                f.entries[e.path().filename().string()] = identity_of(e.path().string());
        g_rec.folders.push_back(f);
    } else {
        g_rec.files.push_back({g_rec.op, identity_of(host), read_host_file(host)});
    }
}

std::string folder_part(const std::string& rel) {
    std::string parent = fs::path(rel).parent_path().string();
    return parent;
}

// What a power loss after `k` operations leaves: path below the drive -> bytes.
FileSet after_power_loss(long k, const HostState& initial, const HostState& now) {
    std::map<Identity, std::string> durable;
    for (const auto& [path, e] : initial) durable[e.id] = e.bytes;
    for (const FileFlush& f : g_rec.files)
        if (f.after_op <= k) durable[f.id] = f.bytes;
    std::map<Identity, std::string> current;
    for (const auto& [path, e] : now) current[e.id] = e.bytes;
    // Each folder's entries: as of its last flush, else as at the start.
    std::map<std::string, std::map<std::string, Identity>> listing;
    for (const auto& [path, e] : initial)
        listing[folder_part(path)][fs::path(path).filename().string()] = e.id;
    for (const FolderFlush& f : g_rec.folders)
        if (f.after_op <= k) listing[f.folder] = f.entries;
    FileSet left;
    for (const auto& [folder, entries] : listing) {
        for (const auto& [name, id] : entries) {
            std::string path = folder.empty() ? name : folder + "/" + name;
            auto d = durable.find(id);
            auto c = current.find(id);
            std::string bytes;
            if (d == durable.end())
                bytes = "";  // never flushed: its content is lost
            else if (c != current.end() && c->second != d->second)
                bytes = "\x01garbled by the power loss\x01";
            else
                bytes = d->second;
            left[path] = bytes;
        }
    }
    return left;
}

}  // namespace

TEST_P(PowerLoss, EveryPrefixUpToAFlushLeavesOldOrNew) {
    Figures figures;
    const char* drive = GetParam();
    {
        for (const Edit& e : edits()) {
            SCOPED_TRACE(std::string(e.name) + " on " + drive);
            std::vector<FileSet> states = states_of(e, drive);
            auto m = build(e, drive);
            g_rec = Recording{};
            g_rec.root = drive_root(*m);
            fault_watch({record_operation, record_flush});
            for (const auto& step : e.steps) step();
            durable_settle();
            fault_watch({});
            HostState end = scan(g_rec.root);
            HostState initial = g_rec.before.empty() ? end : g_rec.before[0];
            long ops = g_rec.op;
            ASSERT_GT(ops, 10);
            auto replay = build(e, drive);
            for (long k = 0; k <= ops; ++k) {
                const HostState& now = k < ops ? g_rec.before[k] : end;
                FileSet left = after_power_loss(k, initial, now);
                std::error_code ec;
                fs::remove_all(drive_root(*replay), ec);
                fs::create_directories(drive_root(*replay) + "/NET");
                durable_reset();
                for (const auto& [path, bytes] : left)
                    write_host_file(drive_root(*replay) + "/" + path, bytes);
                Verdict first = judge(snapshot(drive_root(*replay)), states);
                ++figures.kills;
                figures.found += first.leftovers;
                if (first.damaged) ++figures.torn;
                for (const char* folder : e.folders)
                    EXPECT_EQ(durable_recover(folder), 0) << "after operation " << k;
                FileSet now_files = snapshot(drive_root(*replay));
                Verdict after = judge(now_files, states);
                EXPECT_EQ(after.damaged, 0)
                    << "power lost after operation " << k << ":" << after.why;
                EXPECT_EQ(after.leftovers, 0) << "power lost after operation " << k;
                if (after.damaged) ++figures.lost;
                if (after.leftovers == 0) figures.cleared += first.leftovers;
                // The edit has ended: every file it replaced stays new. A new file the copy
                // engine made is as durable as a plain copy on the host (no flush of its own):
                // whole or not there, which judge() has checked.
                if (k == ops) {
                    for (const auto& [path, bytes] : states.back()) {
                        if (!states.front().count(path)) continue;
                        auto it = now_files.find(path);
                        EXPECT_TRUE(it != now_files.end() && it->second == bytes)
                            << path << " is not new after the edit ended";
                    }
                }
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
    figures.print(std::string("power lost after every operation on ") + drive, "power losses");
    EXPECT_EQ(figures.lost, 0);
}

INSTANTIATE_TEST_SUITE_P(Drives, Kill, ::testing::Values("C", "C:norename"));
INSTANTIATE_TEST_SUITE_P(Drives, PowerLoss, ::testing::Values("C", "C:norename"));
