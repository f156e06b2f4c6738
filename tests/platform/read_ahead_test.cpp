// A handle opened for reading reads the host file ahead in large pieces: every DOS call must
// still see exactly what an unbuffered handle would (bytes, counts, positions, errors), and a
// change through another handle of the same file must be seen at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/fault.h"
#include "temp_machine.h"

namespace {

// One step of a sequence: a read of `count` bytes, or a seek to `offset` from `origin`.
struct Step {
    bool seek;
    int64_t offset;  // seek offset, or read count
    int origin;
};

std::string pattern(size_t size) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}

// What an unbuffered handle gives: every read from the model's position, every seek moves it.
struct Model {
    const std::string& bytes;
    int64_t pos = 0;
    std::string read(size_t count) {
        if (pos >= static_cast<int64_t>(bytes.size())) return "";
        std::string got = bytes.substr(static_cast<size_t>(pos), count);
        pos += static_cast<int64_t>(got.size());
        return got;
    }
};

TEST(ReadAhead, SequencesOfReadsAndSeeksSeeWhatAnUnbufferedHandleSees) {
    const size_t size = 700 * 1024 + 123;
    const std::string bytes = pattern(size);
    TempMachine m;
    m.write("C:\\DATA.BIN", bytes);
    const std::vector<std::vector<Step>> sequences = {
        // block by block to the end and past it
        {{false, 4096, 0}, {false, 4096, 0}, {false, 700 * 1024, 0}, {false, 4096, 0}},
        // small reads across the read-ahead's own boundary
        {{true, 256 * 1024 - 3, DOS_SEEK_SET}, {false, 7, 0}, {false, 1, 0}, {false, 5000, 0}},
        // seeks from the current position and the end in the middle of read-ahead bytes
        {{false, 100, 0},
         {true, -50, DOS_SEEK_CUR},
         {false, 10, 0},
         {true, -10, DOS_SEEK_END},
         {false, 4096, 0},
         {true, 0, DOS_SEEK_CUR},
         {false, 1, 0}},
        // a large read after small ones, and a seek beyond the end
        {{false, 3, 0},
         {false, 300 * 1024, 0},
         {false, 2, 0},
         {true, 10, DOS_SEEK_END},
         {false, 4, 0},
         {true, 5, DOS_SEEK_SET},
         {false, 4, 0}},
    };
    for (size_t n = 0; n < sequences.size(); ++n) {
        SCOPED_TRACE(n);
        int h = -1;
        ASSERT_EQ(dos_open("C:\\DATA.BIN", DOS_READ, &h), 0);
        Model model{bytes};
        for (const Step& step : sequences[n]) {
            if (step.seek) {
                uint32_t at = 0;
                ASSERT_EQ(dos_seek(h, step.offset, step.origin, &at), 0);
                int64_t base = step.origin == DOS_SEEK_SET   ? 0
                               : step.origin == DOS_SEEK_CUR ? model.pos
                                                             : static_cast<int64_t>(size);
                model.pos = base + step.offset;
                EXPECT_EQ(at, static_cast<uint32_t>(model.pos));
            } else {
                std::string buffer(static_cast<size_t>(step.offset), '\0');
                size_t got = 0;
                ASSERT_EQ(dos_read(h, buffer.data(), buffer.size(), &got), 0);
                buffer.resize(got);
                EXPECT_TRUE(buffer == model.read(static_cast<size_t>(step.offset)))
                    << "read of " << step.offset << " at " << model.pos;
            }
        }
        EXPECT_EQ(dos_close(h), 0);
    }
}

TEST(ReadAhead, AWriteThroughAnotherHandleIsSeenAtOnce) {
    TempMachine m;
    m.write("C:\\SHARED.BIN", pattern(100000));
    int reader = -1, writer = -1;
    ASSERT_EQ(dos_open("C:\\SHARED.BIN", DOS_READ, &reader), 0);
    ASSERT_EQ(dos_open("C:\\SHARED.BIN", DOS_READ_WRITE, &writer), 0);
    char buffer[16] = {};
    size_t got = 0;
    ASSERT_EQ(dos_read(reader, buffer, 4, &got), 0);  // the rest of the file is read ahead
    uint32_t at = 0;
    ASSERT_EQ(dos_seek(writer, 4, DOS_SEEK_SET, &at), 0);
    size_t put = 0;
    ASSERT_EQ(dos_write(writer, "ZZZZ", 4, &put), 0);
    ASSERT_EQ(dos_read(reader, buffer, 4, &got), 0);
    EXPECT_EQ(std::string(buffer, got), "ZZZZ");
    // Cut short by the writer: the reader meets the new end.
    ASSERT_EQ(dos_seek(writer, 10, DOS_SEEK_SET, &at), 0);
    ASSERT_EQ(dos_truncate(writer), 0);
    ASSERT_EQ(dos_read(reader, buffer, 16, &got), 0);
    EXPECT_EQ(got, 2u);
    (void)dos_close(reader);
    (void)dos_close(writer);
}

TEST(ReadAhead, EachReadStillCountsAsOneFileOperation) {
    TempMachine m;
    m.write("C:\\DATA.BIN", pattern(50000));
    int h = -1;
    ASSERT_EQ(dos_open("C:\\DATA.BIN", DOS_READ, &h), 0);
    char buffer[4096];
    size_t got = 0;
    ASSERT_EQ(dos_read(h, buffer, sizeof buffer, &got), 0);
    // The second read's bytes are already read ahead; the fault still reaches it.
    fault_arm(1);
    EXPECT_EQ(dos_read(h, buffer, sizeof buffer, &got), DOS_EGENERAL);
    EXPECT_EQ(got, 0u);
    fault_reset();
    ASSERT_EQ(dos_read(h, buffer, sizeof buffer, &got), 0);
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_EQ(buffer[0], pattern(50000)[4096]);
    (void)dos_close(h);
}

}  // namespace
