// Generated files with random trees (codes up to far beyond the fast tables) and random items:
// both decoders must give the output of an independent model, and agree on every cut file.

#include <gtest/gtest.h>

#include <random>

#include "packed_builder.h"
#include "packed_run.h"

using namespace packed_test;

namespace {

// A random full prefix code over `symbols`: leaves are split at random, so some codes get long.
Tree random_tree(std::mt19937& rng, std::vector<int> symbols, bool deep) {
    std::vector<std::string> codes{""};
    while (codes.size() < symbols.size()) {
        size_t pick;
        if (deep && rng() % 3 == 0) {
            pick = 0;  // keep splitting the longest code: codes of dozens of bits
            for (size_t i = 1; i < codes.size(); ++i)
                if (codes[i].size() > codes[pick].size()) pick = i;
        } else {
            pick = rng() % codes.size();
        }
        std::string c = codes[pick];
        codes[pick] = c + "0";
        codes.push_back(c + "1");
    }
    std::shuffle(symbols.begin(), symbols.end(), rng);
    Tree t;
    for (size_t i = 0; i < codes.size(); ++i) t.leaves.push_back({codes[i], symbols[i]});
    return t;
}

struct Generated {
    std::string file;
    std::string out;
};

// Items chosen at random among the trees' symbols; the model appends what each item means.
Generated generate(uint32_t seed, int items, bool deep, uint32_t longest = 8192) {
    std::mt19937 rng(seed);
    std::vector<int> lits, lens, his;
    for (int s = 0; s < 256; ++s) {
        if (rng() % 4 != 0) lits.push_back(s);
        if (rng() % 3 == 0 || s >= 250 || s < 8) lens.push_back(s);
        if (rng() % 3 == 0 || s < 4) his.push_back(s);
    }
    Tree t1 = random_tree(rng, lits, deep), t2 = random_tree(rng, lens, deep),
         t3 = random_tree(rng, his, deep);
    std::string out;
    auto window_byte = [&out](int64_t p) -> char {
        // The window holds the latest byte written at p mod 16384, or a zero.
        if (p >= static_cast<int64_t>(out.size())) p -= 16384;
        return p >= 0 ? out[static_cast<size_t>(p)] : '\0';
    };
    struct Item {
        int kind;
        uint32_t a, b;
        std::string bytes;
    };
    std::vector<Item> list;
    for (int i = 0; i < items; ++i) {
        int kind = rng() % 10;
        if (kind < 5) {
            int lit = lits[rng() % lits.size()];
            list.push_back({0, static_cast<uint32_t>(lit), 0, {}});
            out += static_cast<char>(lit);
        } else if (kind < 9) {
            int s = lens[rng() % lens.size()];
            if (s == 255) s = 254;
            uint32_t length =
                s == 254 ? rng() % (rng() % 4 == 0 ? longest : 600) : static_cast<uint32_t>(s);
            uint32_t distance = his[rng() % his.size()] * 32 + rng() % 32;
            list.push_back({s == 254 ? 3 : 1, length, distance, {}});
            for (uint32_t j = 0; j < length; ++j)
                out += window_byte(static_cast<int64_t>(out.size()) - distance);
        } else if (std::find(lens.begin(), lens.end(), 255) != lens.end()) {
            int16_t k =
                static_cast<int16_t>(rng() % 3 == 0 ? -static_cast<int>(rng() % 300)
                                                    : rng() % (rng() % 8 == 0 ? longest * 4 : 100));
            std::string bytes =
                stored_record(k, static_cast<char>(rng()), static_cast<uint8_t>(rng()),
                              static_cast<uint8_t>(rng()));
            for (int j = 0; j < (k > 0 ? k : 0); ++j) bytes += static_cast<char>(rng());
            list.push_back({2, 0, 0, bytes});
            out += bytes;
        }
    }
    // Items after the last byte are never read: leave out trailing empty copies.
    while (!list.empty() && list.back().kind != 0 && list.back().kind != 2 && list.back().a == 0)
        list.pop_back();
    Header h;
    h.size = static_cast<uint32_t>(out.size());
    PackedBuilder b(h, t1, t2, t3);
    b.trees();
    for (const Item& it : list) {
        if (it.kind == 0) b.literal(static_cast<int>(it.a));
        if (it.kind == 1 || it.kind == 3) b.copy(it.a, it.b, it.kind == 3);
        if (it.kind == 2) b.stored(it.bytes);
    }
    return {b.bytes(), out};
}

}  // namespace

TEST(PackedAgreement, GeneratedFilesDecodeAsTheModelSays) {
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        Generated g = generate(seed, 50 + static_cast<int>(seed) * 40, seed % 2 == 0);
        Decoded r = run_both(g.file, g.out.size() + 16);
        ASSERT_EQ(r.rc, PACKED_OK);
        ASSERT_TRUE(r.out == g.out) << "got " << r.out.size() << " bytes, model " << g.out.size();
        // Every bit of the file but the last byte's padding is consumed.
        EXPECT_EQ((r.bits + 7) / 8, g.file.size());
    }
}

TEST(PackedAgreement, EveryCutOfAFileFailsAlikeInBothDecoders) {
    for (uint32_t seed : {101u, 102u, 103u}) {
        Generated g = generate(seed, 700, seed != 101, 300);
        ASSERT_GT(g.file.size(), 4096u + 100) << "the file should span more than one block";
        for (size_t cut = 0; cut < g.file.size(); ++cut) {
            Decoded plain =
                run_decoder(g.file.substr(0, cut), PackedDecoder::plain, g.out.size() + 16);
            for (bool in_place : {true, false}) {
                // The plain extraction on every other cut: both ways see every kind of end.
                packed_fast_processor_extract(cut % 2 == 0);
                Decoded fast = run_decoder(g.file.substr(0, cut), PackedDecoder::fast,
                                           g.out.size() + 16, in_place);
                ASSERT_EQ(plain.rc, fast.rc) << "cut " << cut << " in place " << in_place;
                ASSERT_EQ(plain.bits, fast.bits) << "cut " << cut << " in place " << in_place;
                ASSERT_TRUE(plain.out == fast.out) << "cut " << cut << " in place " << in_place;
            }
            packed_fast_processor_extract(true);
            ASSERT_NE(plain.rc, PACKED_OK) << "cut " << cut;
            int expected = cut < 24          ? PACKED_HEADER_FAILURE
                           : cut % 4096 == 0 ? PACKED_READ_FAILURE
                                             : PACKED_READ_PAST_END;
            ASSERT_EQ(plain.rc, expected) << "cut " << cut;
            ASSERT_EQ(g.out.compare(0, plain.out.size(), plain.out), 0) << "cut " << cut;
        }
    }
}
