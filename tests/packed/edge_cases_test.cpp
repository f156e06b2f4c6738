// The format's edge cases, each in a file built item by item by the test writer.

#include <gtest/gtest.h>

#include <functional>

#include "packed_builder.h"
#include "packed_run.h"

using namespace packed_test;

namespace {

// Builds packed files whose exact output or error code is known and decodes them. A table pairs
// builder calls with expected results and one loop runs it; the tests after it need more than a
// row can hold, such as hand-placed bits, a patched header or a chosen output capacity.
// PackedBuilder takes header, trees and items in call order, so trees() comes before the first
// item. The size given to sized() tells the decoder when to stop, and the items may produce fewer
// or more bytes than that.
struct Case {
    const char* what;
    // A function rather than a finished string, so that the file is built inside the loop, under
    // the trace that names its case.
    std::function<std::string()> file;
    int rc;
    // Expected bytes, compared only when rc is PACKED_OK. A std::string with a length, since some
    // outputs contain zeros.
    std::string out;
};

// The size is not derived from the items. Decoding stops after the item that reaches it, so 5 with
// two literals runs out of data, while 3 with 10 bytes of output succeeds.
Header sized(uint32_t size) {
    Header h;
    h.size = size;
    return h;
}

std::string rep(size_t n, char c) {
    return std::string(n, c);
}

}  // namespace

TEST(PackedEdgeCases, DecodeAsTheFormatSays) {
    const Case cases[] = {
        {"size 0 reads the trees and no item",
         [] { return PackedBuilder(sized(0)).trees().bytes(); }, PACKED_OK, ""},
        {"literals", [] { return PackedBuilder(sized(3)).trees().literals("abc").bytes(); },
         PACKED_OK, "abc"},
        {"single-leaf trees read no bits for their codes",
         [] {
             // Each code here is the empty string, so the literal costs its flag bit alone. The
             // copy's distance 1 is 0 * 32 + 1, which is why the distance tree needs only symbol
             // 0.
             return PackedBuilder(sized(4), single_leaf('z'), single_leaf(3), single_leaf(0))
                 .trees()
                 .literal('z')
                 .copy(3, 1)
                 .bytes();
         },
         PACKED_OK, "zzzz"},
        {"D = 1, L = 5 after 0x61 repeats it",
         [] { return PackedBuilder(sized(6)).trees().literal(0x61).copy(5, 1).bytes(); }, PACKED_OK,
         "aaaaaa"},
        {"D < L repeats the copy's own output",
         [] { return PackedBuilder(sized(9)).trees().literals("abc").copy(6, 3).bytes(); },
         PACKED_OK, "abcabcabc"},
        {"a copy before any output gives zeros",
         [] { return PackedBuilder(sized(4)).trees().copy(4, 100).bytes(); }, PACKED_OK,
         rep(4, '\0')},
        {"D = 0 near the start gives zeros",
         [] { return PackedBuilder(sized(4)).trees().literal('x').copy(3, 0).bytes(); }, PACKED_OK,
         std::string("x\0\0\0", 4)},
        {"L = 0 appends nothing",
         [] {
             return PackedBuilder(sized(2)).trees().literal('a').copy(0, 1).literal('b').bytes();
         },
         PACKED_OK, "ab"},
        {"a long copy through symbol 254",
         [] { return PackedBuilder(sized(301)).trees().literal('q').copy(300, 1).bytes(); },
         PACKED_OK, rep(301, 'q')},
        {"symbol 254 with a short length",
         [] { return PackedBuilder(sized(3)).trees().literal('q').copy(2, 1, true).bytes(); },
         PACKED_OK, "qqq"},
        {"a copy of 8191 from 8191",
         [] {
             // Twice 8191 is 16382, two bytes short of the 16384-byte window.
             PackedBuilder b(sized(8191 * 2));
             b.trees();
             for (int i = 0; i < 8191; ++i) b.literal('a' + i % 26);
             return b.copy(8191, 8191).bytes();
         },
         PACKED_OK,
         [] {
             std::string s;
             // 8191 is 315 * 26 + 1, so the first half ends with 'a' and the second begins with
             // 'a' again. A copy from one byte too near or too far would break the pattern at that
             // seam.
             for (int i = 0; i < 8191; ++i) s += static_cast<char>('a' + i % 26);
             return s + s;
         }()},
        {"a last copy that overshoots the size is written whole",
         [] { return PackedBuilder(sized(3)).trees().literal('a').copy(9, 1).bytes(); }, PACKED_OK,
         rep(10, 'a')},
        {"a last copy whose distance code is longer than its table overshoots the size, and "
         "what follows it is never read",
         [] {
             // In this 15-leaf chain symbol 0 sits at depth 14. Distance 1 is 0 * 32 + 1, so the
             // copy needs that 14-bit code; it then takes the output from 1 byte to 10, past the
             // declared 3.
             Tree distances = chain_tree({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0});
             PackedBuilder b(sized(3), flat_tree(), flat_tree(), distances);
             return b.trees().literal('a').copy(9, 1).literals(rep(30, 'j')).bytes();
         },
         PACKED_OK, rep(10, 'a')},
        {"a stored run with K positive",
         [] { return PackedBuilder(sized(15)).trees().stored(stored_record(3) + "xyz").bytes(); },
         PACKED_OK, stored_record(3) + "xyz"},
        {"a stored run with K zero",
         [] {
             return PackedBuilder(sized(13)).trees().stored(stored_record(0)).literal('e').bytes();
         },
         PACKED_OK, stored_record(0) + "e"},
        {"a stored run whose 10th byte is 0x80 or more",
         [] {
             // K is a signed 16-bit value with its high byte tenth, so -2 makes that byte 0xFF. A
             // negative K adds no bytes after the 12-byte record, and 'e' is the 13th byte.
             return PackedBuilder(sized(13)).trees().stored(stored_record(-2)).literal('e').bytes();
         },
         PACKED_OK, stored_record(-2) + "e"},
        {"the 11th and 12th record bytes do not count",
         [] {
             // K = 1 alone says how many bytes follow: 12 + 1, and 'e' makes 14. Were 0xFF and
             // 0x7F part of the count, the run would swallow the 'e' as well.
             return PackedBuilder(sized(14))
                 .trees()
                 .stored(stored_record(1, 'r', 0xFF, 0x7F) + "k")
                 .literal('e')
                 .bytes();
         },
         PACKED_OK, stored_record(1, 'r', 0xFF, 0x7F) + "ke"},
        {"no copy follows a stored run",
         [] {
             return PackedBuilder(sized(14))
                 .trees()
                 .stored(stored_record(0))
                 .literal('a')
                 .literal('b')
                 .bytes();
         },
         PACKED_OK, stored_record(0) + "ab"},
        {"a stored run inside a copy's window",
         [] {
             // Distance 12 from position 12 is the record's first byte, so the record must enter
             // the window like any other output.
             return PackedBuilder(sized(12 + 4))
                 .trees()
                 .stored(stored_record(0, 'w'))
                 .copy(4, 12)
                 .bytes();
         },
         PACKED_OK, stored_record(0, 'w') + "wwww"},
        {"8192 bytes",
         [] { return PackedBuilder(sized(8192)).trees().literal('a').copy(8191, 1).bytes(); },
         PACKED_OK, rep(8192, 'a')},
        {"8193 bytes",
         [] {
             // One byte more than the 8192-byte piece in which output is written, so the last 'b'
             // is left for a second write.
             return PackedBuilder(sized(8193))
                 .trees()
                 .literal('a')
                 .copy(8191, 1)
                 .literal('b')
                 .bytes();
         },
         PACKED_OK, rep(8192, 'a') + "b"},
        {"a file cut before an item it needs",
         [] { return PackedBuilder(sized(5)).trees().literals("ab").bytes(); },
         PACKED_READ_PAST_END, ""},
        {"a header of exactly 24 bytes",
         [] { return PackedBuilder(sized(5)).bytes().substr(0, 24); }, PACKED_READ_PAST_END, ""},
        {"fewer than 24 bytes", [] { return PackedBuilder(sized(5)).bytes().substr(0, 23); },
         PACKED_HEADER_FAILURE, ""},
        {"not the magic",
         [] {
             std::string f = PackedBuilder(sized(0)).trees().bytes();
             // One byte among the first 24 changes and the length stays, so the result is not the
             // header failure that a short file gives.
             f[11] = '!';
             return f;
         },
         PACKED_NOT_PACKED, ""},
        {"an empty file", [] { return std::string(); }, PACKED_HEADER_FAILURE, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Decoded r = run_both(c.file());
        EXPECT_EQ(r.rc, c.rc);
        if (c.rc == PACKED_OK) {
            EXPECT_TRUE(r.out == c.out) << "output " << r.out.size() << " bytes";
            // sized() leaves the name at Header's default, so each successful row expects the same
            // one.
            EXPECT_EQ(r.name, "TEST.TXT");
        }
    }
}

// A stored run's bytes start at the byte boundary after its code. When the code already ends on
// one, nothing may be dropped: skipping a whole byte here would lose the first 's' of the record.
TEST(PackedEdgeCases, AStoredRunCodeEndingOnAByteBoundarySkipsNothing) {
    // The header is 31 bytes; the three trees and the item's bits are arranged to end at a byte.
    Tree t2{{{"0", 255}, {"1", 3}}};
    // The header and trees make 31 * 8 + 37 = 285 bits. With the run's 2 bits that is 287, so one
    // padding literal brings it to 288, a whole number of bytes.
    PackedBuilder b(sized(12), single_leaf('a'), t2, single_leaf(0));
    b.trees();
    // Trees: 9 bits + (1 + 9 + 9) bits + 9 bits = 37 bits; pad with literals (1 bit each) to a
    // byte boundary less the 2 bits of the run's flag and code.
    while ((b.w.bit_count() + 2) % 8 != 0) b.w.bit(1);
    // The flag and the one-bit code of symbol 255 are written by hand, so that the position
    // asserted below is exactly where the record starts.
    b.w.bit(0);
    b.w.code("0");
    ASSERT_EQ(b.w.bit_count() % 8, 0u);
    b.w.text(stored_record(0, 's'));
    Decoded r = run_both(b.bytes());
    EXPECT_EQ(r.rc, PACKED_OK);
    // The padding literal comes first, so the output is 13 bytes, one over the declared size, and
    // the record is its last 12.
    EXPECT_EQ(r.out.substr(r.out.size() - 12), stored_record(0, 's'));
}

TEST(PackedEdgeCases, TreeDepthLimit) {
    std::vector<int> symbols;
    // Symbols wrap at 256 because a leaf holds one byte: leaves 258 and 259 carry 2 and 3, the two
    // bytes expected below.
    for (int i = 0; i < 260; ++i) symbols.push_back(i % 256);
    // 260 leaves in a chain: the deepest two are at depth 259, which is still valid.
    Tree deep = chain_tree(symbols);
    {
        PackedBuilder b(sized(2), deep);
        b.trees().literal(symbols[258]).literal(symbols[259]);
        Decoded r = run_both(b.bytes());
        EXPECT_EQ(r.rc, PACKED_OK);
        EXPECT_EQ(r.out, std::string("\x02\x03", 2));
    }
    {
        // With 261 leaves the deepest pair moves to depth 260, one past the limit.
        symbols.push_back(7);
        PackedBuilder b(sized(1), chain_tree(symbols));
        b.trees().literal(7);
        EXPECT_EQ(run_both(b.bytes()).rc, PACKED_INVALID_TREE);
    }
}

TEST(PackedEdgeCases, HugeTreesAreRefusedAsNoMemory) {
    // 4096 leaves make 8191 nodes, which is accepted; one leaf more is refused.
    auto balanced = [](int leaves) {
        Tree t;
        std::vector<std::string> codes{""};
        // Each pass replaces the oldest code by its two children, adding one leaf and filling the
        // tree level by level. A tree of n leaves has 2n - 1 nodes: 4096 leaves, all at depth 12,
        // make 8191, and 4097 make 8193.
        while (static_cast<int>(codes.size()) < leaves) {
            std::string c = codes.front();
            codes.erase(codes.begin());
            codes.push_back(c + "0");
            codes.push_back(c + "1");
        }
        for (size_t i = 0; i < codes.size(); ++i)
            t.leaves.push_back({codes[i], static_cast<int>(i % 256)});
        return t;
    };
    {
        PackedBuilder b(sized(1), balanced(4096));
        b.trees().literal(5);
        Decoded r = run_both(b.bytes());
        EXPECT_EQ(r.rc, PACKED_OK);
        EXPECT_EQ(r.out, "\x05");
    }
    {
        // The large tree is the second one here, so the limit is seen to hold beyond the literal
        // tree. Its depth is only 13, so the depth limit cannot be what refuses it.
        PackedBuilder b(sized(1), flat_tree(), balanced(4097));
        b.trees().literal(5);
        EXPECT_EQ(run_both(b.bytes()).rc, PACKED_NO_MEMORY);
    }
}

// The decoder only reports the version through right_version. Refusing the file is left to the
// caller, as expand_packed_file_result does with PACKED_WRONG_VERSION.
TEST(PackedEdgeCases, WrongVersionIsReportedAndDecodingGoesOn) {
    for (auto [major, minor] :
         {std::pair{1, 9}, std::pair{1, 11}, std::pair{2, 10}, std::pair{0, 0}}) {
        Header h = sized(2);
        h.major = major;
        h.minor = minor;
        Decoded r = run_both(PackedBuilder(h).trees().literals("ok").bytes());
        EXPECT_FALSE(r.right_version);
        EXPECT_EQ(r.rc, PACKED_OK);
        EXPECT_EQ(r.out, "ok");
    }
}

TEST(PackedEdgeCases, StoredNameStopsAtNulOrTwelveCharacters) {
    Header h = sized(0);
    // Exactly 12 characters, so the reader has to stop by count; the one-letter name below has to
    // stop at the NUL.
    h.name = "ABCDEFGH.IJK";
    EXPECT_EQ(run_both(PackedBuilder(h).trees().bytes()).name, "ABCDEFGH.IJK");
    h.name = "A";
    EXPECT_EQ(run_both(PackedBuilder(h).trees().bytes()).name, "A");
}

// Input comes in blocks of 4096 bytes. Needing a further block when none is left is a read
// failure, while data that ends inside a block is a read past the end. Either way the bit count
// must cover the whole file.
TEST(PackedEdgeCases, EndOfDataAtABlockBoundaryIsAReadFailure) {
    // Literals of 9 bits each fill the file to exactly 4096 bytes and then one more is needed.
    auto build = [](size_t length) {
        // 5000 bytes hold fewer than 4445 literals of 9 bits, so the decoder is sure to want more
        // than the file has.
        PackedBuilder b(sized(100000));
        b.trees();
        while (b.bytes().size() < length || b.w.bit_count() % 8 != 0) b.literal('L');
        // Ending on a whole byte leaves no padding bits. As 9-bit literals align only at every
        // eighth one, the file may be longer than asked, and the callers trim it.
        return b.bytes();
    };
    std::string f = build(4096);
    f.resize(4096);
    Decoded at_boundary = run_both(f);
    EXPECT_EQ(at_boundary.rc, PACKED_READ_FAILURE);
    EXPECT_EQ(at_boundary.bits, 4096u * 8);
    std::string g = build(5000);
    g.resize(5000);
    Decoded inside = run_both(g);
    EXPECT_EQ(inside.rc, PACKED_READ_PAST_END);
    EXPECT_EQ(inside.bits, 5000u * 8);
}

TEST(PackedEdgeCases, PiecesOf8192AreWrittenAsTheyFill) {
    // After the item that passed 8192 waiting bytes, one piece is out even if decoding then fails.
    PackedBuilder b(sized(9000));
    // These items make 1 + 8191 + 1 = 8193 bytes. The 'b' is still waiting when the data ends, so
    // it never reaches the output.
    b.trees().literal('a').copy(8191, 1).literal('b');
    Decoded cut = run_both(b.bytes());
    EXPECT_EQ(cut.rc, PACKED_READ_PAST_END);
    EXPECT_EQ(cut.out, rep(8192, 'a'));
    // Exactly 8192 waiting bytes are not yet written.
    PackedBuilder c(sized(9000));
    c.trees().literal('a').copy(8191, 1);
    Decoded held = run_both(c.bytes());
    EXPECT_EQ(held.rc, PACKED_READ_PAST_END);
    EXPECT_EQ(held.out, "");
    // An output that takes fewer bytes than asked is a write failure.
    PackedBuilder d(sized(8193));
    d.trees().literal('a').copy(8191, 1).literal('b');
    // A capacity of 8192 takes the first piece whole, and the single byte left over does not fit.
    Decoded short_write = run_both(d.bytes(), 8192);
    EXPECT_EQ(short_write.rc, PACKED_WRITE_FAILURE);
    EXPECT_EQ(short_write.out.size(), 8192u);
}

TEST(PackedEdgeCases, LongStoredRunsNeverOverwriteWaitingBytes) {
    // 8192 bytes waiting, then the longest stored run: 12 + 32767 bytes.
    std::string record = stored_record(32767, 'R');
    std::string tail;
    // The i / 251 term stops the pattern from repeating every 256 bytes. Bytes 16384 places apart
    // differ by 65 or 66, so data overwritten by a wrapped window shows up.
    for (int i = 0; i < 32767; ++i) tail += static_cast<char>(i * 7 + i / 251);
    for (uint32_t before : {8192u, 8191u, 5000u, 1u}) {
        SCOPED_TRACE(before);
        PackedBuilder b(sized(before + 12 + 32767 + 2));
        // When before is 1 this copy has length 0 and adds nothing. The last copy repeats the
        // run's final byte twice, so the window must also be right after the run.
        b.trees().literal('a').copy(before - 1, 1).stored(record + tail).copy(2, 1);
        Decoded r = run_both(b.bytes());
        EXPECT_EQ(r.rc, PACKED_OK);
        std::string expected = rep(before, 'a') + record + tail + tail.substr(tail.size() - 1) +
                               tail.substr(tail.size() - 1);
        EXPECT_TRUE(r.out == expected);
    }
}

TEST(PackedEdgeCases, TheWindowIsZeroForEveryFile) {
    // One reader serves all four decodes, because the test is about what an earlier file leaves
    // behind.
    auto r = std::make_unique<PackedFileReader>();
    std::string first = PackedBuilder(sized(3)).trees().literals("xyz").bytes();
    // The copy precedes any output, so it must give zeros. Had the first file's bytes and position
    // carried over, distance 3 would reach back to its "xyz".
    std::string second = PackedBuilder(sized(3)).trees().copy(3, 3).bytes();
    for (PackedDecoder d : {PackedDecoder::plain, PackedDecoder::fast}) {
        for (const std::string* f : {&first, &second}) {
            r->decoder = d;
            packed_open_memory(r.get(), reinterpret_cast<const uint8_t*>(f->data()), f->size());
            uint8_t buffer[16];
            PackedOutput out;
            out.memory = buffer;
            out.capacity = sizeof buffer;
            bool right = false;
            ASSERT_EQ(packed_check_magic(r.get()), PACKED_OK);
            ASSERT_EQ(packed_read_name(r.get()), PACKED_OK);
            ASSERT_EQ(packed_read_version(r.get(), &right), PACKED_OK);
            ASSERT_EQ(packed_read_size(r.get()), PACKED_OK);
            ASSERT_EQ(packed_read_trees(r.get()), PACKED_OK);
            ASSERT_EQ(packed_expand_to(r.get(), &out), PACKED_OK);
            std::string got(reinterpret_cast<char*>(buffer), out.length);
            EXPECT_EQ(got, f == &first ? "xyz" : std::string(3, '\0'));
        }
    }
}

TEST(PackedEdgeCases, AMemoryOutputOfAnyRoomGetsTheBytesAFileWould) {
    // 300 KB of literals, short and long copies (D = 0 among them) and stored runs: the fast
    // decoder goes into the output's buffer once 16384 bytes are out and back to the window a
    // slack's length before the capacity, which the rooms below put at every kind of point.
    PackedBuilder b(sized(0));
    b.trees();
    // The total is known only once the items are built, so the header starts with size 0 and is
    // patched afterwards from this count.
    uint32_t size = 0;
    for (int i = 0; size < 300000; ++i) {
        for (int j = 0; j < 7; ++j) b.literal((i * 7 + j) & 0xFF);
        const uint32_t longer = i % 3 == 0 ? 8191 : 200 + i % 50;
        // The first copy's distances run from 1 to 8191. The second overlaps itself with 1 to 9,
        // or uses D = 0, which reaches back the full 16384 bytes of the window.
        b.copy(3 + i % 40, 1 + (i * 37) % 8191).copy(longer, i % 5 == 0 ? 0 : 1 + i % 9);
        size += 7 + 3 + i % 40 + longer;
        if (i % 11 == 0) {
            b.stored(stored_record(300, 's') + rep(300, static_cast<char>('A' + i % 26)));
            size += 312;
        }
    }
    std::string file = b.bytes();
    // The size field: bytes 27 to 30 of the header.
    for (int k = 0; k < 4; ++k) file[27 + k] = static_cast<char>((size >> (8 * k)) & 0xFF);
    // A capacity of 4 MiB is far above the output's size, so this run never meets the limit and
    // serves as the reference for the others.
    Decoded whole = run_both(file, size_t{1} << 22);
    ASSERT_EQ(whole.rc, PACKED_OK);
    ASSERT_EQ(whole.out.size(), size);
    const size_t slack = PACKED_WINDOW_SLACK, room = PACKED_WINDOW_ROOM;
    for (size_t capacity : {size_t{size}, size_t{size} + 1, size + slack - 1, size + slack,
                            size + slack + room, size + slack + room + 1, size_t{100000},
                            size_t{PACKED_WINDOW_SIZE} + slack + room, size_t{size} - 1}) {
        SCOPED_TRACE(capacity);
        Decoded r = run_both(file, capacity);
        // 100000 and size - 1 are too small and must end in a write failure, yet the bytes
        // delivered until then must still be a prefix of the reference.
        EXPECT_EQ(r.rc, capacity >= size ? PACKED_OK : PACKED_WRITE_FAILURE);
        EXPECT_EQ(whole.out.compare(0, r.out.size(), r.out), 0);
    }
}
