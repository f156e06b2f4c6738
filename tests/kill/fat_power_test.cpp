// A power cut at any moment of changes to a FAT disk image leaves a sound file system: a run of
// changes (a file grown into another sector of the FAT, a new file in a folder that grows, a file
// cut, one deleted, one created over, a durable rewrite in place, a new file copied under a
// temporary name, a whole file put over an older one) is recorded write by write, with each flush
// of the image. A power cut keeps what was flushed and any part of what was written since: here
// each write alone, all of them but one, none and all, where a write reaches the disk with its
// sectors as they were after it (a sector is written whole, as of one moment). Each such state must
// pass fsck.fat with at worst lost clusters and, after the next rewrite's recovery, hold every file
// old or new and no temporary file; after the run's end every file is new. A barrier left out
// between a write and one that depends on it lets the second reach the disk alone, which these
// states show.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fat_tools.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "platform/image/disk_image.h"
#include "temp_machine.h"

namespace {

constexpr size_t kSector = 512;
constexpr unsigned kCluster = 512;

std::string bytes_of(char seed, size_t size) {
    std::string s(size, 0);
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>(seed + i * 7 % 251);
    return s;
}

// A write as the disk may keep it: the sectors it touched, as they were right after it.
struct Landed {
    size_t at;
    std::string sectors;
};

struct Recording {
    std::string image;                        // the image file as the writes leave it
    std::vector<std::vector<Landed>> epochs;  // the writes between two flushes
};
Recording g_rec;

void on_written(unsigned long long at, const void* bytes, unsigned long size) {
    if (at + size > g_rec.image.size()) g_rec.image.resize(at + size);
    std::memcpy(g_rec.image.data() + at, bytes, size);
    size_t from = at / kSector * kSector, to = (at + size + kSector - 1) / kSector * kSector;
    to = std::min(to, g_rec.image.size());
    if (g_rec.epochs.empty()) g_rec.epochs.emplace_back();
    g_rec.epochs.back().push_back({from, g_rec.image.substr(from, to - from)});
}

void on_synced() {
    if (!g_rec.epochs.empty() && !g_rec.epochs.back().empty()) g_rec.epochs.emplace_back();
}

void apply(std::string* image, const Landed& w) {
    image->replace(w.at, w.sectors.size(), w.sectors);
}

struct Expect {
    std::string dos;
    std::vector<const std::string*> states;  // nullptr: absent
};

// What a file holds through the DOS services ("" with *present false when it is not there).
std::string dos_read_file(const std::string& path, bool* present, int* rc) {
    int h = -1;
    *present = false;
    *rc = dos_open(path.c_str(), DOS_READ, &h);
    if (*rc == DOS_ENOFILE) *rc = 0;
    if (*rc || h < 0) return "";
    *present = true;
    std::string all;
    char buffer[4096];
    for (;;) {
        size_t got = 0;
        if ((*rc = dos_read(h, buffer, sizeof buffer, &got)) || got == 0) break;
        all.append(buffer, got);
    }
    (void)dos_close(h);
    return all;
}

class FatPower : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(FatPower, EveryStateACutCanLeaveIsSound) {
    const int bits = GetParam();
    TempMachine host({"D"});
    const std::string image = host.root() + "/c.img", state = host.root() + "/state.img";
    make_fat_image(image, bits == 12 ? 1440 : 4096, bits, {"-s", "1"});
    const std::string description = host.root() + "/c.ini", replay = host.root() + "/state.ini";
    write_host_file(description, "[drives]\nC = c.img\n[machine]\ncurrent = C:\\\n");
    write_host_file(replay, "[drives]\nC = state.img\n[machine]\ncurrent = C:\\\n");

    const std::string a_old = bytes_of('a', 5 * kCluster + 100),
                      a_new = a_old + bytes_of('A', 3 * kCluster);
    const std::string c_old = bytes_of('c', 9 * kCluster),
                      c_cut = c_old.substr(0, 2 * kCluster + 9);
    const std::string d_old = bytes_of('d', 3 * kCluster);
    const std::string e_old = bytes_of('e', 2 * kCluster), e_new = bytes_of('E', 4 * kCluster + 11);
    const std::string cfg_old = "FILES=20\r\n",
                      cfg_new = "FILES=40\r\nBUFFERS=30\r\n" + bytes_of('f', 900);
    const std::string copied = bytes_of('n', 3 * kCluster + 5);
    const std::string put_old = bytes_of('p', 4 * kCluster),
                      put_new = bytes_of('P', 2 * kCluster + 1);
    const std::string sub_new = bytes_of('s', 600), empty;
    auto put = [](const char* path, const std::string& bytes) {
        int h = -1;
        size_t done = 0;
        ASSERT_EQ(dos_create(path, DOS_ATTR_NORMAL, &h), 0) << path;
        ASSERT_EQ(dos_write(h, bytes.data(), bytes.size(), &done), 0);
        ASSERT_EQ(dos_close(h), 0);
    };
    std::string error;
    ASSERT_EQ(machine_load_file(description, "POWER.EXE", &error), 0) << error;
    fault_host_flushes(false);
    // SUB's one cluster is full, so a new entry makes it grow.
    ASSERT_EQ(dos_make_dir("C:\\SUB"), 0);
    for (int i = 1; i <= 14; ++i) put(("C:\\SUB\\F" + std::to_string(i) + ".TXT").c_str(), "");
    put("C:\\A.DAT", a_old);
    // What A.DAT and SUB take next lies in a later sector of the FAT than their last clusters.
    put("C:\\FILL.DAT", bytes_of('h', 350 * kCluster));
    put("C:\\C.DAT", c_old);
    put("C:\\D.DAT", d_old);
    put("C:\\E.DAT", e_old);
    put("C:\\CONFIG.SYS", cfg_old);
    put("C:\\PUT.DAT", put_old);
    machine_load_default("POWER.EXE");
    g_rec = Recording{};
    g_rec.image = read_host_file(image);
    const std::string before = g_rec.image;

    // The run, recorded.
    ASSERT_EQ(machine_load_file(description, "POWER.EXE", &error), 0) << error;
    fault_host_flushes(false);
    durable_reset();
    FaultWatch watch;
    watch.image_written = on_written;
    watch.image_synced = on_synced;
    fault_watch(watch);
    {
        int h = -1;
        size_t done = 0;
        uint32_t at = 0;
        ASSERT_EQ(dos_open("C:\\A.DAT", DOS_READ_WRITE, &h), 0);
        ASSERT_EQ(dos_seek(h, 0, DOS_SEEK_END, &at), 0);
        ASSERT_EQ(dos_write(h, a_new.data() + a_old.size(), a_new.size() - a_old.size(), &done), 0);
        ASSERT_EQ(dos_close(h), 0);
        put("C:\\SUB\\NEW.TXT", sub_new);
        ASSERT_EQ(dos_open("C:\\C.DAT", DOS_READ_WRITE, &h), 0);
        ASSERT_EQ(dos_seek(h, static_cast<int64_t>(c_cut.size()), DOS_SEEK_SET, &at), 0);
        ASSERT_EQ(dos_truncate(h), 0);
        ASSERT_EQ(dos_close(h), 0);
        ASSERT_EQ(dos_delete("C:\\D.DAT"), 0);
        put("C:\\E.DAT", e_new);
        DurableFile f;
        ASSERT_EQ(durable_begin(&f, "C:\\CONFIG.SYS", 0), 0);
        ASSERT_EQ(durable_write(&f, cfg_new.data(), cfg_new.size()), 0);
        ASSERT_EQ(durable_commit(&f), 0);
        // A new file copied as the copy engine makes one: under a noted temporary name, then
        // renamed.
        char temp[DOS_MAX_PATH];
        int number = 0;
        ASSERT_EQ(durable_temp_name("C:\\NEWFILE.EXE", 1, temp, sizeof temp, &number), 0);
        ASSERT_EQ(dos_create_new(temp, DOS_ATTR_NORMAL, &h), 0);
        ASSERT_EQ(dos_write(h, copied.data(), copied.size(), &done), 0);
        ASSERT_EQ(dos_close(h), 0);
        ASSERT_EQ(dos_rename(temp, "C:\\NEWFILE.EXE"), 0);
        durable_name_taken(temp);
        durable_settle();
        size_t given = 0;
        bool full = false;
        ASSERT_EQ(disk_image_write_file(
                      "C:\\PUT.DAT", DOS_ATTR_ARCHIVE, 0x1C65, 0x4800,
                      [&](void* buffer, size_t size, size_t* got) {
                          *got = std::min(size, put_new.size() - given);
                          std::memcpy(buffer, put_new.data() + given, *got);
                          given += *got;
                          return 0;
                      },
                      &full),
                  0);
    }
    // The end of the program flushes what is left.
    machine_load_default("POWER.EXE");
    fault_watch({});
    ASSERT_EQ(read_host_file(image), g_rec.image) << "the recording missed a write";
    if (!g_rec.epochs.empty() && g_rec.epochs.back().empty()) g_rec.epochs.pop_back();

    const std::vector<Expect> expect = {
        {"A.DAT", {&a_old, &a_new}},          {"SUB\\NEW.TXT", {nullptr, &empty, &sub_new}},
        {"SUB\\F14.TXT", {&empty}},           {"C.DAT", {&c_old, &c_cut}},
        {"D.DAT", {&d_old, nullptr}},         {"E.DAT", {&e_old, &empty, &e_new}},
        {"CONFIG.SYS", {&cfg_old, &cfg_new}}, {"NEWFILE.EXE", {nullptr, &copied}},
        {"PUT.DAT", {&put_old, &put_new}},
    };
    // One state: fsck first, then the next rewrite's recovery and every file.
    long checked = 0;
    auto check = [&](const std::string& bytes, const std::string& what, bool last) {
        ++checked;
        write_host_file(state, bytes);
        ToolRun fsck = fsck_check(state);
        EXPECT_TRUE(fsck_only_lost_clusters(fsck.out)) << what << ":\n" << fsck.out;
        std::string error;
        ASSERT_EQ(machine_load_file(replay, "POWER.EXE", &error), 0) << error;
        fault_host_flushes(false);
        durable_reset();
        EXPECT_EQ(durable_recover("C:\\CONFIG.SYS"), 0) << what;
        for (const Expect& e : expect) {
            bool present = false;
            int rc = 0;
            std::string now = dos_read_file("C:\\" + e.dos, &present, &rc);
            auto is = [&](const std::string* s) { return s ? present && now == *s : !present; };
            bool one_of = false;
            for (const std::string* s : e.states) one_of = one_of || is(s);
            if (last) one_of = is(e.states.back());
            EXPECT_TRUE(rc == 0 && one_of)
                << what << ": " << e.dos << " holds " << now.size() << " bytes"
                << (present ? "" : " (absent)") << ", rc " << rc;
        }
        DosFind found;
        EXPECT_NE(dos_find_first("C:\\TMP*.$$$", DOS_ATTR_NORMAL, &found), 0)
            << what << ": " << found.name << " is left";
        machine_load_default("POWER.EXE");
    };
    std::string base = before;
    for (size_t k = 0; k < g_rec.epochs.size(); ++k) {
        const std::vector<Landed>& epoch = g_rec.epochs[k];
        const std::string at = "power cut after flush " + std::to_string(k) + " (" +
                               std::to_string(epoch.size()) + " writes after it)";
        check(base, at + ", none of them kept", false);
        for (size_t i = 0; i < epoch.size() && !HasFailure(); ++i) {
            std::string alone = base, without = base;
            apply(&alone, epoch[i]);
            for (size_t j = 0; j < epoch.size(); ++j)
                if (j != i) apply(&without, epoch[j]);
            check(alone, at + ", write " + std::to_string(i) + " alone kept", false);
            check(without, at + ", all but write " + std::to_string(i) + " kept", false);
        }
        for (const Landed& w : epoch) apply(&base, w);
        if (HasFailure()) break;
    }
    check(base, "after the run's end", true);
    EXPECT_GT(g_rec.epochs.size(), 5u);
    std::printf("FAT%d: %zu flushes, %ld states a power cut can leave checked\n", bits,
                g_rec.epochs.size(), checked);
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FatPower, ::testing::Values(12, 16),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "FAT" + std::to_string(info.param);
                         });
