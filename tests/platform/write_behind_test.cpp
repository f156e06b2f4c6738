// Small binary writes are held back and reach the host file in large pieces: every DOS call must
// still see exactly what writing each call straight through would give (bytes, counts,
// positions, sizes, failures), through the writing handle, another handle of the same file and
// calls by path; nothing held may be lost at the close, and no host space may stay reserved.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

enum class Op {
    write,
    seek,
    where,
    read,
    size_by_other,
    size_by_find,
    cut,
    reopen,
    write_by_other
};

// One step through the writing handle (`value`: bytes to write or read, or a position), or a
// look at the file from elsewhere.
struct Step {
    Op op;
    int64_t value = 0;
};

char byte_at(size_t i, int salt) {
    return static_cast<char>((i * 13 + salt * 101 + i / 509) & 0xFF);
}

// What writing straight through gives: the file's bytes and the handle's position.
struct Model {
    std::string bytes;
    size_t pos = 0;
    std::string write(size_t count, int salt) {
        std::string put(count, '\0');
        for (size_t i = 0; i < count; ++i) put[i] = byte_at(pos + i, salt);
        if (bytes.size() < pos) bytes.resize(pos, '\0');
        bytes.replace(pos, std::min(count, bytes.size() - pos), put);
        pos += count;
        return put;
    }
};

const int64_t kK = 1024;
// What a handle writes straight to the host file before it holds bytes back.
const int64_t kFirst = 4096 * kK;

TEST(WriteBehind, SequencesSeeWhatWritingStraightThroughGives) {
    const std::vector<std::vector<Step>> sequences = {
        // block by block past several host pieces, the size seen by another handle on the way
        {{Op::write, 8 * kK},
         {Op::write, 8 * kK},
         {Op::size_by_other},
         {Op::write, 300 * kK},
         {Op::write, 3},
         {Op::size_by_find},
         {Op::write, 5},
         {Op::where}},
        // 8 KiB blocks across the host piece's boundary, then a large write straight through
        {{Op::seek, kFirst + 250 * kK},
         {Op::write, 8 * kK},
         {Op::write, 8 * kK},
         {Op::write, 200 * kK},
         {Op::write, 1},
         {Op::size_by_other},
         {Op::write, 8 * kK},
         {Op::where}},
        // back over held bytes: seek, overwrite, read through the same handle
        {{Op::write, 5000},
         {Op::seek, kFirst + 100},
         {Op::write, 10},
         {Op::read, 20},
         {Op::seek, kFirst},
         {Op::read, 6000},
         {Op::write, 7},
         {Op::where},
         {Op::seek, kFirst},
         {Op::read, 6000}},
        // another handle writes over held bytes, large and small: its bytes come last
        {{Op::write, 8 * kK},
         {Op::write_by_other, 100 * kK},
         {Op::write, 8 * kK},
         {Op::write_by_other, 10},
         {Op::write, 8 * kK},
         {Op::write_by_other, 5 * kK}},
        // a cut behind held bytes, and a second handle opened by path while bytes are held
        {{Op::write, 40 * kK},
         {Op::seek, kFirst + 1000},
         {Op::cut},
         {Op::write, 50},
         {Op::reopen},
         {Op::write, 9000},
         {Op::size_by_find},
         {Op::write, 9000},
         {Op::cut},
         {Op::where}},
        // a write beyond the end leaves zeros between
        {{Op::write, 10}, {Op::seek, kFirst + 200 * kK}, {Op::write, 10}, {Op::size_by_other}},
    };
    TempMachine m;
    for (size_t n = 0; n < sequences.size(); ++n) {
        SCOPED_TRACE(n);
        int h = -1;
        ASSERT_EQ(dos_create("C:\\OUT.BIN", DOS_ATTR_NORMAL, &h), 0);
        Model model;
        int salt = 0;
        // A handle's first bytes go straight to the host file; the steps come after them.
        std::string first = model.write(kFirst, ++salt);
        size_t done = 0;
        ASSERT_EQ(dos_write(h, first.data(), first.size(), &done), 0);
        // A second handle, open from here on, writes from its own position.
        int second = -1;
        ASSERT_EQ(dos_open("C:\\OUT.BIN", DOS_WRITE, &second), 0);
        uint32_t second_at = 0;
        ASSERT_EQ(dos_seek(second, kFirst, DOS_SEEK_SET, &second_at), 0);
        size_t second_pos = kFirst;
        for (const Step& step : sequences[n]) {
            SCOPED_TRACE(static_cast<int>(step.op));
            uint32_t at = 0;
            switch (step.op) {
                case Op::write: {
                    std::string put = model.write(static_cast<size_t>(step.value), ++salt);
                    size_t done = 0;
                    ASSERT_EQ(dos_write(h, put.data(), put.size(), &done), 0);
                    EXPECT_EQ(done, put.size());
                    break;
                }
                case Op::seek:
                    ASSERT_EQ(dos_seek(h, step.value, DOS_SEEK_SET, &at), 0);
                    model.pos = static_cast<size_t>(step.value);
                    break;
                case Op::where:
                    ASSERT_EQ(dos_seek(h, 0, DOS_SEEK_CUR, &at), 0);
                    EXPECT_EQ(at, model.pos);
                    break;
                case Op::read: {
                    std::string got(static_cast<size_t>(step.value), '\0');
                    size_t done = 0;
                    ASSERT_EQ(dos_read(h, got.data(), got.size(), &done), 0);
                    got.resize(done);
                    size_t from = std::min(model.pos, model.bytes.size());
                    EXPECT_TRUE(got == model.bytes.substr(from, static_cast<size_t>(step.value)));
                    model.pos += done;
                    break;
                }
                case Op::size_by_other: {
                    int other = -1;
                    ASSERT_EQ(dos_open("C:\\OUT.BIN", DOS_READ, &other), 0);
                    ASSERT_EQ(dos_seek(other, 0, DOS_SEEK_END, &at), 0);
                    EXPECT_EQ(at, model.bytes.size());
                    std::string all(model.bytes.size(), '\0');
                    size_t done = 0;
                    ASSERT_EQ(dos_seek(other, 0, DOS_SEEK_SET, &at), 0);
                    ASSERT_EQ(dos_read(other, all.data(), all.size(), &done), 0);
                    EXPECT_TRUE(all == model.bytes);
                    EXPECT_EQ(dos_close(other), 0);
                    break;
                }
                case Op::size_by_find: {
                    DosFind find;
                    ASSERT_EQ(dos_find_first("C:\\OUT.BIN", DOS_ATTR_NORMAL, &find), 0);
                    EXPECT_EQ(find.size, model.bytes.size());
                    break;
                }
                case Op::cut:
                    ASSERT_EQ(dos_truncate(h), 0);
                    model.bytes.resize(model.pos);
                    break;
                case Op::write_by_other: {
                    std::swap(model.pos, second_pos);
                    std::string put = model.write(static_cast<size_t>(step.value), ++salt);
                    std::swap(model.pos, second_pos);
                    size_t done = 0;
                    ASSERT_EQ(dos_write(second, put.data(), put.size(), &done), 0);
                    break;
                }
                case Op::reopen: {
                    int other = -1;
                    ASSERT_EQ(dos_open("C:\\OUT.BIN", DOS_READ_WRITE, &other), 0);
                    ASSERT_EQ(dos_seek(other, 0, DOS_SEEK_END, &at), 0);
                    EXPECT_EQ(at, model.bytes.size());
                    EXPECT_EQ(dos_close(other), 0);
                    break;
                }
            }
        }
        ASSERT_EQ(dos_close(h), 0);
        ASSERT_EQ(dos_close(second), 0);
        EXPECT_TRUE(m.read("C:\\OUT.BIN") == model.bytes);
        // Nothing reserved for held bytes stays behind the file's end.
        struct stat st;
        ASSERT_EQ(stat(m.host("C:\\OUT.BIN").c_str(), &st), 0);
        EXPECT_LE(st.st_blocks * 512, st.st_size + 64 * kK);
    }
}

// Creates C:\OUT.BIN with kFirst bytes of 'x' written, so that its next small writes are held.
int create_written() {
    int h = -1;
    EXPECT_EQ(dos_create("C:\\OUT.BIN", DOS_ATTR_NORMAL, &h), 0);
    std::string first(kFirst, 'x');
    size_t done = 0;
    EXPECT_EQ(dos_write(h, first.data(), first.size(), &done), 0);
    return h;
}

// Writes `blocks` blocks of 8 KiB; the result of each call and how many bytes it took.
std::vector<std::pair<int, size_t>> write_blocks(int h, int blocks) {
    std::vector<std::pair<int, size_t>> results;
    std::string block(8192, 'x');
    for (int i = 0; i < blocks; ++i) {
        block[0] = static_cast<char>('A' + i);
        size_t done = 0;
        int rc = dos_write(h, block.data(), block.size(), &done);
        results.push_back({rc, done});
    }
    return results;
}

TEST(WriteBehind, EachWriteIsOneFileOperationAndAFaultReachesExactlyIt) {
    struct Case {
        FaultKind kind;
        size_t on_disk;  // bytes of the file after its close
        std::pair<int, size_t> third, fourth;
    };
    const Case cases[] = {
        {FaultKind::error, kFirst + 3 * 8192, {DOS_EGENERAL, 0}, {0, 8192}},
        {FaultKind::short_write, kFirst + 3 * 8192 + 4096, {0, 4096}, {0, 8192}},
        {FaultKind::disk_full, kFirst + 2 * 8192, {0, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        TempMachine m;
        int h = create_written();
        fault_reset();
        fault_arm(3, c.kind);
        auto results = write_blocks(h, 4);
        EXPECT_EQ(fault_operation_count(), 4);
        EXPECT_EQ(results[0], std::make_pair(0, size_t{8192}));
        EXPECT_EQ(results[1], std::make_pair(0, size_t{8192}));
        EXPECT_EQ(results[2], c.third);
        EXPECT_EQ(results[3], c.fourth);
        fault_reset();
        EXPECT_EQ(dos_close(h), 0);
        std::string bytes = m.read("C:\\OUT.BIN");
        EXPECT_EQ(bytes.size(), c.on_disk);
        EXPECT_EQ(bytes[kFirst + 8192], 'B');
    }
}

// A host limit on file sizes makes a host write fail where the limit lies: that DOS call, and
// none before it, must report it.
TEST(WriteBehind, AHostWriteRefusedByALimitReachesTheCallWhoseBytesCrossIt) {
    TempMachine m;
    pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {kFirst + 100000, kFirst + 100000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        m.load("");
        int h = create_written();
        auto results = write_blocks(h, 14);
        for (int i = 0; i < 12; ++i)
            if (results[i] != std::make_pair(0, size_t{8192})) _exit(10 + i);
        // 12 blocks are 98304 bytes: the 13th crosses the limit and takes what fits.
        if (results[12] != std::make_pair(int{DOS_EGENERAL}, size_t{100000 - 98304})) _exit(30);
        if (results[13].first != DOS_EGENERAL || results[13].second != 0) _exit(31);
        (void)dos_close(h);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(m.read("C:\\OUT.BIN").size(), kFirst + 100000u);
}

TEST(WriteBehind, BytesHeldAtTheMachinesEndAreWritten) {
    TempMachine m;
    int h = create_written();
    write_blocks(h, 3);
    m.load("");  // a new machine closes what the last program left open
    EXPECT_EQ(m.read("C:\\OUT.BIN").size(), kFirst + 3 * 8192u);
}

}  // namespace
