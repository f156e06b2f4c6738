// ASCII letter case and the PC's little-endian words, the small helpers every module folds and
// reads with.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/ascii.h"
#include "platform/base/byte_order.h"

namespace {

TEST(Ascii, FoldsTheLettersAndNoOtherByte) {
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        char upper = b >= 'a' && b <= 'z' ? static_cast<char>(b - 32) : c;
        char lower = b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : c;
        EXPECT_EQ(ascii_upper(c), upper) << b;
        EXPECT_EQ(ascii_upper(static_cast<unsigned char>(b)), static_cast<unsigned char>(upper))
            << b;
        EXPECT_EQ(ascii_lower(c), lower) << b;
    }
    // Code page letters (84h, 8Eh, E1h) stay, as does everything around a-z.
    EXPECT_EQ(ascii_upper(std::string("a\x84z@[`{\xE1")), "A\x84Z@[`{\xE1");
    EXPECT_EQ(ascii_lower(std::string("A\x8EZ@[`{")), "a\x8Ez@[`{");
}

TEST(Ascii, ComparesButForCase) {
    struct Case {
        const char* a;
        const char* b;
        size_t n;  // 0: the whole texts
        bool equal;
    } cases[] = {
        {"Attributes", "ATTRIBUTES", 0, true},
        {"", "", 0, true},
        {"abc", "abcd", 0, false},
        {"abcd", "abc", 0, false},
        {"[", "{", 0, false},        // 20h apart, but no letters
        {"\x84", "\x8E", 0, false},  // the country's table, not ASCII, pairs these
        {"Shift X", "SHIFT", 5, true},
        {"Shi", "Shift", 5, false},
        {"ab", "AB", 5, true},  // both end before n
        {"abX", "ABY", 2, true},
    };
    for (const Case& c : cases) {
        bool got = c.n ? ascii_equal_n(c.a, c.b, c.n) : ascii_equal(c.a, c.b);
        EXPECT_EQ(got, c.equal) << c.a << " / " << c.b;
    }
    EXPECT_TRUE(ascii_starts_with("Windows=", "WINDOWS"));
    EXPECT_TRUE(ascii_starts_with("x", ""));
    EXPECT_FALSE(ascii_starts_with("win", "windows"));
    EXPECT_FALSE(ascii_starts_with("[groups]", "{GROUPS}"));
}

TEST(ByteOrder, WordsRoundTripLowByteFirst) {
    struct Case {
        uint32_t value;
        int16_t low_signed;  // the low word read as a signed 16-bit number
    } cases[] = {
        {0, 0}, {1, 1}, {0x7FFF, 0x7FFF}, {0x8000, -32768}, {0xFFFF, -1}, {0x89ABCDEF, -12817},
    };
    for (const Case& c : cases) {
        uint8_t bytes[4] = {};
        put_le32(bytes, c.value);
        EXPECT_EQ(bytes[0], c.value & 0xFF) << c.value;
        EXPECT_EQ(bytes[3], c.value >> 24) << c.value;
        EXPECT_EQ(le32(bytes), c.value);
        EXPECT_EQ(le16(bytes), c.value & 0xFFFF);
        EXPECT_EQ(le16s(bytes), c.low_signed);

        uint8_t word[2] = {};
        put_le16(word, static_cast<uint16_t>(c.value));
        EXPECT_EQ(le16(word), c.value & 0xFFFF);

        std::string out;
        append_le16(out, static_cast<uint16_t>(c.value));
        append_le32(out, c.value);
        EXPECT_EQ(out, std::string(reinterpret_cast<char*>(word), 2) +
                           std::string(reinterpret_cast<char*>(bytes), 4));
    }
}

}  // namespace
