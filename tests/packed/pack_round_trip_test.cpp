// kvkit pack, run as a program, against the expander: every packed file must expand to its
// input in both decoders, under the name the copy engine looks for, with the input's date.

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "packed_run.h"
#include "temp_machine.h"

using namespace packed_test;
namespace fs = std::filesystem;

namespace {

// Each test works in a directory of its own, which SetUp makes and TearDown removes with all that
// is in it. Inputs and packed files both live there, so names used by one test can't meet those of
// another.
class PackRoundTrip : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/kvpack-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template must be a writable array
        // and not a pointer to a literal.
        dir_ = mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Without -d among the arguments the packed files land beside their inputs, which is why most
    // tests look for them under path().
    ProgramRun pack(const std::vector<std::string>& args) {
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvkit", "pack"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, {});
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// mt19937 gives the same sequence for a seed everywhere, so a failure can be repeated, and two
// calls with equal arguments give equal bytes. The window inputs rely on that for their repeats.
std::string random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

// Compressible text. The seed is fixed, so a shorter text is a prefix of a longer one; the modulus
// must match the number of words.
std::string text(size_t n) {
    static const char* words[] = {"the ",      "packed ", "file ",   "holds ",   "one ",
                                  "window ",   "of ",     "recent ", "output, ", "and ",
                                  "trees\r\n", "copy ",   "engine ", "DISK1 ",   "KVCLIENT\\"};
    std::mt19937 rng(7);
    std::string s;
    while (s.size() < n) s += words[rng() % 15];
    s.resize(n);
    return s;
}

}  // namespace

// Every input is packed at three levels and expanded again. The size bound holds because the
// header is 31 bytes and a tree of 256 leaves takes 256 * 9 + 255 = 2559 bits: three trees need
// 960 bytes, which leaves 240 of the 1200 for everything else.
TEST_F(PackRoundTrip, VariedDataExpandsToItself) {
    std::string every;
    // % binds tighter than ^, so each block of 256 holds every byte value once, in an order that
    // changes with the block: the first starts 0, 1, 2, the second 1, 0, 3.
    for (int i = 0; i < 256 * 40; ++i) every += static_cast<char>(i % 256 ^ (i / 256));
    std::string executable =
        read_host_file(std::string(KV_BIN_DIR) + "/kvunpack").substr(0, 300000);
    std::string runs;
    // The run lengths go 0, 997, 1994 and so on up to 19940 at i = 20, then wrap to 937 at i = 21,
    // so some runs are longer than 16384 bytes.
    for (int i = 0; i < 40; ++i)
        runs += std::string(static_cast<size_t>(i) * 997 % 20000, static_cast<char>(i));
    // The name must be in upper case with a three-letter extension: it is compared with the stored
    // name as it stands, and its last letter gives way to the underscore.
    struct Input {
        const char* name;
        std::string bytes;
    };
    const std::vector<Input> inputs = {
        {"EMPTY.TXT", ""},
        {"ONE.BIN", "x"},
        {"A8192.BIN", random_bytes(8192, 1)},
        {"A8193.BIN", text(8193)},
        {"A16384.BIN", std::string(16384, 'z')},
        {"A16385.BIN", random_bytes(16385, 2)},
        {"RANDOM.DAT", random_bytes(200000, 3)},
        {"TEXT.TXT", text(150000)},
        {"KVUNPACK.EXE", executable},
        {"RUNS.DAT", runs},
        {"EVERY.BIN", every},
        {"WINDOW.BIN", random_bytes(16384, 5) + random_bytes(16384, 5) + random_bytes(999, 6)},
        {"MIXED.DAT",
         text(30000) + random_bytes(30000, 4) + std::string(30000, '\0') + text(30000)},
    };
    for (const Input& in : inputs) write_host_file(path(in.name), in.bytes);
    for (const char* level : {"1", "6", "9"}) {
        SCOPED_TRACE(level);
        // A directory for each level keeps one level's packed files from being taken for
        // another's.
        fs::create_directories(path(std::string("out") + level));
        std::vector<std::string> args{"--level", level, "-d", path(std::string("out") + level)};
        for (const Input& in : inputs) args.push_back(path(in.name));
        ProgramRun r = pack(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        for (const Input& in : inputs) {
            SCOPED_TRACE(in.name);
            std::string name = in.name;
            std::string packed_name = name.substr(0, name.size() - 1) + "_";
            std::string file = read_host_file(path(std::string("out") + level + "/" + packed_name));
            ASSERT_FALSE(file.empty());
            // The 64 spare bytes leave room for output that runs too long, and give EMPTY.TXT a
            // buffer that isn't empty.
            Decoded d = run_both(file, in.bytes.size() + 64);
            EXPECT_EQ(d.rc, PACKED_OK);
            EXPECT_TRUE(d.right_version);
            EXPECT_EQ(d.name, in.name);
            // Compared inside EXPECT_TRUE so that a failure prints two sizes and not hundreds of
            // thousands of bytes.
            EXPECT_TRUE(d.out == in.bytes) << d.out.size() << " bytes for " << in.bytes.size();
            // Nothing grows beyond its content, the header and small trees.
            EXPECT_LE(file.size(), in.bytes.size() + 31 + 1200);
        }
    }
}

TEST_F(PackRoundTrip, CompressesWhatCanBeCompressed) {
    write_host_file(path("TEXT.TXT"), text(100000));
    write_host_file(path("ZERO.BIN"), std::string(100000, '\0'));
    // Random bytes said twice, a whole window apart: beyond the reach of any distance but the
    // one a distance field of 0 gives.
    write_host_file(path("TWICE.BIN"), random_bytes(16384, 5) + random_bytes(16384, 5));
    ASSERT_EQ(pack({path("TEXT.TXT"), path("ZERO.BIN"), path("TWICE.BIN")}).exit_code, 0);
    EXPECT_LT(read_host_file(path("TEXT.TX_")).size(), 100000u / 3);
    EXPECT_LT(read_host_file(path("ZERO.BI_")).size(), 200u);
    // The first half is random and can't shrink, so the limit leaves 1500 bytes for header, trees
    // and the whole second half. Missing the repeat would cost about 16384 bytes more.
    EXPECT_LT(read_host_file(path("TWICE.BI_")).size(), 16384u + 1500);
}

TEST_F(PackRoundTrip, NamesDatesAndRefusals) {
    write_host_file(path("readme.txt"), "read me");
    write_host_file(path("NOEXT"), "no extension");
    write_host_file(path("DOT."), "a dot");
    write_host_file(path("ONE.E"), "one letter");
    // 400 days back, so a packed file stamped with the time of packing can't pass for one that
    // kept its input's date.
    auto when = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::last_write_time(path("readme.txt"), when);
    ProgramRun r = pack({path("readme.txt"), path("NOEXT"), path("DOT."), path("ONE.E")});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Packed name, stored name, content. A full extension loses its last letter to the underscore,
    // as does the single letter of ONE.E; with no extension "._" or "_" is added. The stored name
    // keeps the dot of DOT. and is in upper case.
    for (auto [packed_name, stored, content] :
         {std::tuple{"README.TX_", "README.TXT", "read me"},
          std::tuple{"NOEXT._", "NOEXT", "no extension"}, std::tuple{"DOT._", "DOT.", "a dot"},
          std::tuple{"ONE._", "ONE.E", "one letter"}}) {
        SCOPED_TRACE(packed_name);
        ASSERT_TRUE(fs::exists(path(packed_name)));
        Decoded d = run_both(read_host_file(path(packed_name)));
        EXPECT_EQ(d.name, stored);
        EXPECT_EQ(d.out, content);
    }
    auto kept = fs::last_write_time(path("README.TX_"));
    // The tolerance lets the date be kept more coarsely than the host's clock counts.
    EXPECT_LT(std::chrono::abs(kept - when), std::chrono::seconds(2));

    // Two inputs with one packed name, a name beyond 8.3 lengths, a device name, a missing file.
    write_host_file(path("ONE.EXE"), "exe");
    // ONE.EXE and ONE.EXA would both become ONE.EX_.
    write_host_file(path("ONE.EXA"), "exa");
    write_host_file(path("MUCHTOOLONG.NAME"), "x");
    write_host_file(path("CON.TXT"), "x");
    // The last, empty list is a call with no input at all.
    for (const auto& args :
         {std::vector<std::string>{path("ONE.EXE"), path("ONE.EXA")},
          std::vector<std::string>{path("MUCHTOOLONG.NAME")},
          std::vector<std::string>{path("CON.TXT")}, std::vector<std::string>{path("MISSING.TXT")},
          std::vector<std::string>{}}) {
        ProgramRun bad = pack(args);
        EXPECT_NE(bad.exit_code, 0);
        EXPECT_NE(bad.err, "");
    }
    // The clash must be found before anything is written: not even the first of the two inputs may
    // leave a packed file.
    EXPECT_FALSE(fs::exists(path("ONE.EX_")));
}

// A file of more chunks than are parsed side by side: later chunks are priced by earlier ones
// and all are parsed again under the whole file's statistics; files are packed side by side
// and told in the order given.
TEST_F(PackRoundTrip, ManyChunksAndManyFiles) {
    std::string big;
    // Whole pieces are added until the size passes 4494304 bytes. Every third piece is random, so
    // the statistics change along the file.
    for (uint32_t seed = 0; big.size() < (4u << 20) + 300000; ++seed)
        big += seed % 3 == 1 ? random_bytes(90000, seed) : text(200000 + seed * 1000);
    write_host_file(path("BIG.DAT"), big);
    for (int i = 0; i < 5; ++i)
        write_host_file(path("F" + std::to_string(i) + ".TXT"), text(1000 + i * 20000));
    for (const char* level : {"1", "6"}) {
        SCOPED_TRACE(level);
        ProgramRun r = pack({"--level", level, path("F0.TXT"), path("BIG.DAT"), path("F1.TXT"),
                             path("F2.TXT"), path("F3.TXT"), path("F4.TXT")});
        ASSERT_EQ(r.exit_code, 0) << r.err;
        // Each search starts just past the previous match, so a name told too early is not found
        // and the order is checked along with the presence.
        size_t at = 0;
        for (const char* name : {"F0.TXT", "BIG.DAT", "F1.TXT", "F2.TXT", "F3.TXT", "F4.TXT"}) {
            size_t found = r.out.find(path(name) + " -> ", at);
            ASSERT_NE(found, std::string::npos) << name << " in " << r.out;
            at = found + 1;
        }
        // The default capacity of 4194304 bytes is too small for this file, so its own size is
        // passed.
        Decoded d = run_both(read_host_file(path("BIG.DA_")), big.size() + 64);
        EXPECT_EQ(d.rc, PACKED_OK);
        EXPECT_TRUE(d.out == big) << d.out.size() << " bytes for " << big.size();
        // F4.TXT was made with i = 4: 1000 + 4 * 20000 = 81000 bytes.
        EXPECT_EQ(run_both(read_host_file(path("F4.TX_"))).out, text(81000));
    }
}
