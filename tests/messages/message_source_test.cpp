/*
 * Checks the compilers and dumpers for message files and error files. Small sources go in as
 * strings, and the bytes that come out are compared with bytes worked out by hand, or dumped to
 * source and compiled again. The calls return 0 or 1 and fill in an error text, so the tables of
 * bad sources compare that text, line number included. The conversion test covers msg_conversions
 * on its own, and the last test takes the same build and dump path through the kvkit program and
 * files on disk.
 */
#include <gtest/gtest.h>

#include <string>

#include "messages/message_source.h"
#include "temp_machine.h"

namespace {

TEST(MessageSource, CompilesTheLayout) {
    std::string bytes, error;
    // Message 1 is left out and 0 is written after 2, so the compiler has to fill a gap in the
    // index and put the texts in number order.
    ASSERT_EQ(
        msg_compile_source(
            "header \"hi\"\n2 \"two\\n\" \"more\"\n  \"\\x41\\101\\0123\"  # comment\n0 \"zero\"\n",
            &bytes, &error),
        0)
        << error;
    // The length 9 is given because the last byte is a NUL, which a plain literal would lose: two
    // header bytes, the 1A and the six block bytes.
    std::string expect = std::string("hi\x1a\x01\x23\xFA\x02\x01\x00", 9);
    // Index of three entries, the shared empty text, then the texts in number order. An octal
    // escape takes at most three digits: "\0123" is a line feed and a "3".
    auto le = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    // Offsets count from the start of the index, not of the file. Three entries of 4 bytes fill 0
    // to 11, the empty text is the NUL at 12, "zero" with its NUL takes 13 to 17, and message 2
    // starts at 18. Message 1, which the source lacks, points to 12.
    expect += le(13) + le(12) + le(18);
    expect += std::string(1, '\0') + "zero" + '\0' + "two\nmoreAA\n3" + '\0';
    EXPECT_EQ(bytes, expect);
}

// Texts written in UTF-8 become the code page's bytes; escapes stay the bytes they name.
TEST(MessageSource, CodePageTexts) {
    std::string bytes, error;
    ASSERT_EQ(msg_compile_source("code_page 932\n1 \"漢字 ｱ\\x81\"\n", &bytes, &error), 0) << error;
    // Each kanji takes two bytes and the half-width kana one. The escaped 81 would begin a
    // two-byte character in this code page, yet it must come through alone, with the closing NUL
    // right behind it.
    EXPECT_NE(bytes.find(std::string("\x8A\xBF\x8E\x9A \xB1\x81", 7) + '\0'), std::string::npos);
    ASSERT_EQ(msg_compile_source("code_page 850\n1 \"Größe\"\n", &bytes, &error), 0) << error;
    // The literal is split because a C++ hex escape takes every hex digit that follows: "\xE1e"
    // would be read as one number.
    EXPECT_NE(bytes.find("Gr\x94\xE1"
                         "e"),
              std::string::npos);
    ASSERT_EQ(
        err_compile_source("code_page 850\nerror 1 \"Fenster für\"\n    L601 -2\n", &bytes, &error),
        0)
        << error;
    EXPECT_NE(bytes.find("Fenster f\x81r"), std::string::npos);
}

TEST(MessageSource, DumpThenBuildGivesTheSameBytes) {
    // Picked for what a dump could lose: control bytes, quotes and backslashes, a block of its
    // own, gaps between numbers, a lone empty text and a source with no entries.
    const std::string sources[] = {
        std::string(
            "header \"notice\\r\\nline two\"\nblock 00 11 22 33 44 55\n1 \"a\\tb\\x01\\xFF\"\n5 ") +
            "\"\"\n9 \"c\\\\d\\\"e\"\n",
        "7 \"x\\ny\\n\"\n",
        "0 \"\"\n",
        "",
    };
    for (const std::string& source : sources) {
        std::string bytes, dumped, again, error;
        ASSERT_EQ(msg_compile_source(source, &bytes, &error), 0) << error;
        ASSERT_EQ(msg_dump_source(bytes, &dumped, &error), 0) << error;
        // Only the compiled bytes have to match; the dump may lay out or escape a text differently
        // from the source.
        ASSERT_EQ(msg_compile_source(dumped, &again, &error), 0) << error << "\n" << dumped;
        EXPECT_EQ(again, bytes) << dumped;
    }
}

TEST(MessageSource, BadSourcesNameTheLine) {
    struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"1 \"a\"\n1 \"b\"\n", "line 2: message 1 is given twice"},
        {"1 \"open\n", "line 1: the text has no closing double quote"},
        {"\n\n1 \"\\q\"\n", "line 3: unknown escape \\q"},
        {"1 \"\\x4\"\n", "line 1: \\x needs exactly two hexadecimal digits"},
        {"1 \"\\x00\"\n", "line 1: a text cannot hold a NUL byte"},
        {"40000 \"big\"\n",
         "line 1: \"40000\" is not a message number (0 to 32767) nor header or block"},
        {"\"orphan\"\n", "line 1: a continued text without a message number above it"},
        {"1 \"a\"\nheader \"h\"\n", "line 2: header must come before the first entry"},
        {"header \"a\\x1Ab\"\n", "line 1: the header text cannot hold the byte 1A"},
        {"header \"a\"\n  \"b\\x1A\"\n", "line 2: the header text cannot hold the byte 1A"},
        {"block 01 02\n", "line 1: block needs six bytes in hexadecimal (01 23 FA 02 01 00)"},
        {"1 text\n", "line 1: a text in double quotes was expected"},
        {"code_page 850\n1 \"漢\"\n", "line 2: U+6F22 has no character in code page 850"},
        {"code_page 1252\n",
         "line 1: code_page needs a code page the programs can show (437, 850, 852, 860, 863, 865, "
         "866, 932, 936, 949, 950)"},
        {"1 \"a\"\ncode_page 850\n", "line 2: code_page must come before the first entry"},
        {"code_page 850\n1 \"\xC3\"\n", "line 2: the text is not UTF-8"},
    };
    for (const auto& c : cases) {
        std::string bytes, error;
        EXPECT_EQ(msg_compile_source(c.source, &bytes, &error), 1) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
    std::string bytes, error;
    // Passed with its length because a C string would end at the NUL, which also keeps this case
    // out of the table of const char* sources.
    EXPECT_EQ(msg_compile_source(std::string("\n2 \"a\0b\"\n", 9), &bytes, &error), 1);
    EXPECT_EQ(error, "line 2: a text cannot hold a NUL byte");
    std::string huge = "1 \"" + std::string(200, 'x') + "\"\n";
    std::string many;
    // No single text is large; the sum passes the limit. 400 texts of 201 bytes, NUL included,
    // make 80,400 bytes before the index is counted.
    for (int i = 0; i < 400; ++i)
        many += std::to_string(i) + " \"" + std::string(200, 'x') + "\"\n";
    EXPECT_EQ(msg_compile_source(many, &bytes, &error), 1);
    EXPECT_NE(error.find("below 65536"), std::string::npos);
    EXPECT_EQ(msg_dump_source("no mark", &bytes, &error), 1);
}

TEST(ErrorSource, RoundTripAndErrors) {
    const char* source =
        "header \"errors\"\nversion 1 3\nerror 0 \"Internal\"\n    0x0001 L12\n    0 -1\n"
        "error 4 \"Four\"\n    0x8123 -2\n";
    std::string bytes, dumped, again, error;
    ASSERT_EQ(err_compile_source(source, &bytes, &error), 0) << error;
    // The header text is 6 bytes, so the 1A sits at offset 6. The last two bytes are the 1 and 3
    // of the version line, and the byte before them is 03 where a message file has 02.
    EXPECT_EQ(bytes.substr(6, 7), std::string("\x1a\x01\x23\xFA\x03\x01\x03", 7));
    ASSERT_EQ(err_dump_source(bytes, &dumped, &error), 0) << error;
    ASSERT_EQ(err_compile_source(dumped, &again, &error), 0) << error << dumped;
    EXPECT_EQ(again, bytes);
    // A list left open is reported at the line of its error statement, but a pair after the
    // closing one at its own line. The long title is 41 bytes, one past the limit.
    struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"error 1 \"t\"\n  5 10\n",
         "line 1: error 1: the explanation list must end with a pair of message -1 or -2"},
        {"error 1 \"t\"\n  5 Lx\n", "line 2: \"Lx\" is not a library message (L0 to L32767)"},
        {"5 10\n", "line 1: \"5\" is not header, version or error"},
        {"error 1 \""
         "0123456789012345678901234567890123456789X\"\n",
         "line 1: the title is longer than 40 bytes"},
        {"version 2\n", "line 1: version needs a major and a minor number (0 to 255)"},
        {"error 1 \"t\"\n  5 -1\n  6 10\n",
         "line 3: a pair after the closing pair of the list would never be read"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err_compile_source(c.source, &bytes, &error), 1) << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST(MessageSource, ConversionsInArgumentOrder) {
    int error = 0;
    EXPECT_EQ(msg_conversions("%s copied to %s (%d%%)", &error), "s s d");
    // A number between percent signs decides the place: %2%s comes first in the text but second in
    // the result.
    EXPECT_EQ(msg_conversions("%2%s: %1%ld bytes", &error), "ld s");
    // A * width takes an argument of its own, so it is listed before its d; the fixed width and
    // precision of %5.2f are dropped.
    EXPECT_EQ(msg_conversions("%*d %lu %c %5.2f %p", &error), "* d lu c f p");
    EXPECT_EQ(msg_conversions("plain", &error), "");
    EXPECT_EQ(error, 0);
    // Both conversions claim argument 1, which is an error.
    msg_conversions("%1%s %1%s", &error);
    EXPECT_EQ(error, 4);
}

TEST(KvkitMsg, BuildAndDumpFromTheCommandLine) {
    TempMachine m;
    std::string dir = m.root();
    write_host_file(dir + "/a.src", "header \"x\"\n3 \"three\"\n");
    std::string kvkit = std::string(KV_BIN_DIR) + "/kvkit";
    ProgramRun run = run_program({kvkit, "msg", "build", dir + "/a.src", "-o", dir + "/A.MSG"}, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    run = run_program({kvkit, "msg", "dump", dir + "/A.MSG"}, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.out.find("3 \"three\""), std::string::npos) << run.out;
    // What dump prints must be a complete source again, so it is saved unchanged and built.
    write_host_file(dir + "/b.src", run.out);
    run = run_program({kvkit, "msg", "build", dir + "/b.src", "-o", dir + "/B.MSG"}, {});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_EQ(read_host_file(dir + "/B.MSG"), read_host_file(dir + "/A.MSG"));
    write_host_file(dir + "/bad.src", "1 \"a\"\n\n2 oops\n");
    run = run_program({kvkit, "msg", "build", dir + "/bad.src", "-o", dir + "/C.MSG"}, {});
    EXPECT_EQ(run.exit_code, 1);
    // The whole of stderr is compared: the program puts its name and the source path before the
    // compiler's own message.
    EXPECT_EQ(run.err,
              "kvkit msg: " + dir + "/bad.src: line 3: a text in double quotes was expected\n");
    // An unknown subcommand exits with 2, distinct from the 1 of a source that does not compile.
    run = run_program({kvkit, "msg", "frobnicate", "x"}, {});
    EXPECT_EQ(run.exit_code, 2);
}

}  // namespace
