/*
 * Checks how terminal input bytes become the bytes a PC program reads: one byte for an ordinary
 * key, a zero and a second byte for an extended one. Time is a plain millisecond number handed to
 * the decoder, so the tests run without sleeping. key_decode_feed takes bytes and may hold an
 * unfinished sequence, key_decode_tick lets it go once its time is up, and key_decode_wait_ms
 * tells how long that will take. The table sends whole inputs through a helper that does both
 * steps; the tests after it mostly drive a decoder by hand to choose where input and time are
 * split.
 */
#include "platform/screen/key_decode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the string byte by byte because a literal such as "\0H" would end at its first zero when
// turned into a std::string. The ints let values above 0x7F, like 0x8D, be listed without a
// narrowing error.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int x : b) s.push_back(static_cast<char>(x));
    return s;
}

// Everything fed at once at time 0, then the Esc timeout passes.
std::string decode(const std::string& in, bool utf8 = true) {
    // A fresh decoder for each call keeps pending bytes and times of one case out of the next.
    KeyDecoder d;
    d.utf8 = utf8;
    std::string out;
    key_decode_feed(&d, reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, &out);
    // The same string goes to feed and tick, so keys finished by the feed must still be there
    // afterwards. A tick exactly at the limit already counts as expired.
    key_decode_tick(&d, KEY_ESC_TIMEOUT_MS, &out);
    return out;
}

struct Case {
    // Used in the failure message alone; the decoder is not told the terminal and must tell
    // sequences apart by their bytes.
    const char* terminal;  // who sends it
    std::string in;
    // Empty means the input must be swallowed without output.
    std::string pc;
};

TEST(KeyDecode, TerminalSequencesBecomePcBytes) {
    // The number after a semicolon is the modifier: 2 Shift, 3 Alt, 5 Ctrl. So 21~ is F10 (0x44)
    // and 21;3~ is Alt F10 (0x71). Literals like "\x1b" "a" are split because a hex escape takes
    // all hex digits that follow, and "\x1ba" would be one escape.
    const Case cases[] = {
        {"any", "a", "a"},
        {"any", "\r", "\r"},
        {"any", "\t", "\t"},
        {"any", "\x7f", bytes({0x08})},  // Backspace as DEL
        {"any", "\x08", bytes({0x08})},
        {"any", "\x18", bytes({0x18})},  // Ctrl X
        {"xterm", "\x1b[A", bytes({0, 0x48})},
        {"xterm", "\x1b[B", bytes({0, 0x50})},
        {"xterm", "\x1b[C", bytes({0, 0x4D})},
        {"xterm", "\x1b[D", bytes({0, 0x4B})},
        {"xterm app", "\x1bOA", bytes({0, 0x48})},
        {"xterm app", "\x1bOD", bytes({0, 0x4B})},
        {"xterm", "\x1b[1;5D", bytes({0, 0x73})},  // Ctrl Left arrow
        {"xterm", "\x1b[1;5C", bytes({0, 0x74})},
        {"xterm", "\x1b[1;5A", bytes({0, 0x8D})},
        {"xterm", "\x1b[1;3A", bytes({0, 0x98})},  // Alt Up
        {"xterm", "\x1b[1;2A", bytes({0, 0x48})},  // Shift Up is Up on a PC
        {"rxvt", "\x1bOd", bytes({0, 0x73})},
        {"xterm", "\x1b[H", bytes({0, 0x47})},
        {"xterm", "\x1b[F", bytes({0, 0x4F})},
        {"xterm app", "\x1bOH", bytes({0, 0x47})},
        {"linux/tmux", "\x1b[1~", bytes({0, 0x47})},
        {"linux/tmux", "\x1b[4~", bytes({0, 0x4F})},
        {"rxvt", "\x1b[7~", bytes({0, 0x47})},
        {"rxvt", "\x1b[8~", bytes({0, 0x4F})},
        {"any", "\x1b[2~", bytes({0, 0x52})},
        {"any", "\x1b[3~", bytes({0, 0x53})},
        {"any", "\x1b[5~", bytes({0, 0x49})},
        {"any", "\x1b[6~", bytes({0, 0x51})},
        {"xterm", "\x1b[5;5~", bytes({0, 0x84})},  // Ctrl PgUp
        {"xterm", "\x1b[6;5~", bytes({0, 0x76})},  // Ctrl PgDn
        {"xterm", "\x1b[1;5H", bytes({0, 0x77})},  // Ctrl Home
        {"xterm", "\x1b[3;5~", bytes({0, 0x93})},  // Ctrl Del
        {"xterm", "\x1bOP", bytes({0, 0x3B})},
        {"xterm", "\x1bOQ", bytes({0, 0x3C})},
        {"xterm", "\x1bOR", bytes({0, 0x3D})},
        {"xterm", "\x1bOS", bytes({0, 0x3E})},
        {"vt220", "\x1b[11~", bytes({0, 0x3B})},
        {"vt220", "\x1b[14~", bytes({0, 0x3E})},
        {"any", "\x1b[15~", bytes({0, 0x3F})},
        {"any", "\x1b[17~", bytes({0, 0x40})},
        {"any", "\x1b[18~", bytes({0, 0x41})},
        {"any", "\x1b[19~", bytes({0, 0x42})},
        {"any", "\x1b[20~", bytes({0, 0x43})},
        {"any", "\x1b[21~", bytes({0, 0x44})},
        {"any", "\x1b[23~", bytes({0, 0x85})},
        {"any", "\x1b[24~", bytes({0, 0x86})},
        {"linux", "\x1b[[A", bytes({0, 0x3B})},
        {"linux", "\x1b[[E", bytes({0, 0x3F})},
        {"xterm", "\x1b[1;2P", bytes({0, 0x54})},    // Shift F1
        {"xterm", "\x1b[1;2R", bytes({0, 0x56})},    // Shift F3
        {"xterm", "\x1b[15;2~", bytes({0, 0x58})},   // Shift F5
        {"xterm", "\x1b[18;2~", bytes({0, 0x5A})},   // Shift F7
        {"xterm", "\x1b[20;2~", bytes({0, 0x5C})},   // Shift F9
        {"xterm", "\x1b[1;5P", bytes({0, 0x5E})},    // Ctrl F1
        {"xterm", "\x1b[21;3~", bytes({0, 0x71})},   // Alt F10
        {"rxvt", "\x1b\x1b[21~", bytes({0, 0x71})},  // Esc before F10: Alt F10
        {"xterm", "\x1b[24;2~", bytes({0, 0x88})},   // Shift F12
        {"linux", "\x1b[25~", bytes({0, 0x56})},     // Shift F3 on the console
        {"linux", "\x1b[34~", bytes({0, 0x5D})},     // Shift F10 on the console
        {"xterm old", "\x1bO2P", bytes({0, 0x54})},
        {"any", "\x1b[Z", bytes({0, 0x0F})},  // Shift Tab
        {"xterm",
         "\x1b"
         "a",
         bytes({0, 0x1E})},  // Alt A
        {"xterm",
         "\x1b"
         "X",
         bytes({0, 0x2D})},  // Alt X
        {"xterm",
         "\x1b"
         "1",
         bytes({0, 0x78})},
        {"xterm", "\x1b\x7f", bytes({0, 0x0E})},   // Alt Backspace
        {"xterm app", "\x1bOM", "\r"},             // keypad Enter
        {"unknown", "\x1b[99~", ""},               // dropped whole, not typed
        {"unknown", "\x1b[?1;2c", ""},             // a terminal's answer, not a key
        {"utf-8", "\xc3\xa9", bytes({0x82})},      // é
        {"utf-8", "\xe2\x94\x80", bytes({0xC4})},  // ─
        {"utf-8", "\xe2\x82\xac", ""},             // € has no code page 437 byte
        {"two keys", "\x1b[Ax", bytes({0, 0x48, 'x'})},
    };
    for (const Case& c : cases) {
        std::string hex;
        // Lists the input in decimal, Esc [ A as "27 91 65 ". The unsigned type keeps 0xC3 at 195
        // instead of a negative number.
        for (unsigned char ch : c.in) hex += std::to_string(ch) + " ";
        EXPECT_EQ(decode(c.in), c.pc) << c.terminal << ": " << hex;
    }
}

TEST(KeyDecode, LatinOneBytesWithoutUtf8) {
    // In UTF-8 the byte 0xE9 opens a three-byte character and would have to wait for more; with
    // utf8 off it is a whole é at once.
    EXPECT_EQ(decode("\xe9", false), bytes({0x82}));
}

TEST(KeyDecode, LoneEscWaitsForTheTimeout) {
    KeyDecoder d;
    std::string out;
    const uint8_t esc = 0x1B;
    key_decode_feed(&d, &esc, 1, 1000, &out);
    EXPECT_EQ(out, "");
    // Fed at 1000 with a limit of 50 ms, so the Esc falls due at 1050 and one millisecond is left
    // at 1049.
    EXPECT_EQ(key_decode_wait_ms(d, 1000), 50);
    key_decode_tick(&d, 1049, &out);
    EXPECT_EQ(out, "");
    EXPECT_EQ(key_decode_wait_ms(d, 1049), 1);
    key_decode_tick(&d, 1050, &out);
    EXPECT_EQ(out, "\x1b");
    // -1 means nothing is pending and the caller need not wake up for the decoder.
    EXPECT_EQ(key_decode_wait_ms(d, 1050), -1);
}

TEST(KeyDecode, SequenceSplitAcrossReadsWithinTheTimeout) {
    KeyDecoder d;
    std::string out;
    const uint8_t a[] = {0x1B, '['};
    const uint8_t b[] = {'2', '1', '~'};
    key_decode_feed(&d, a, 2, 0, &out);
    // One millisecond before the limit, so Esc [ must stay pending for the rest of F10 to join it.
    key_decode_tick(&d, 49, &out);
    key_decode_feed(&d, b, 3, 49, &out);
    EXPECT_EQ(out, bytes({0, 0x44}));
}

TEST(KeyDecode, EscThenLetterAfterTheTimeoutAreTwoKeys) {
    KeyDecoder d;
    std::string out;
    const uint8_t esc = 0x1B, x = 'x';
    key_decode_feed(&d, &esc, 1, 0, &out);
    // The feed has to look at the clock itself: it releases the expired Esc before taking the x.
    // Otherwise the two would join into Alt X, {0, 0x2D}.
    key_decode_feed(&d, &x, 1, 50, &out);  // nobody ticked in between
    EXPECT_EQ(out, "\x1bx");
}

TEST(KeyDecode, UnfinishedSequenceAfterTheTimeoutIsTyped) {
    EXPECT_EQ(decode("\x1b["), "\x1b[");
    // A second Esc may still begin Esc Esc [21~, which is Alt F10, so both are held until the
    // timeout and then typed.
    EXPECT_EQ(decode("\x1b\x1b"), "\x1b\x1b");
}

TEST(KeyDecode, EndlessSequenceNeverOverflows) {
    KeyDecoder d;
    std::string out;
    std::string in = "\x1b[" + std::string(500, '1');
    key_decode_feed(&d, reinterpret_cast<const uint8_t*>(in.data()), in.size(), 0, &out);
    // After 502 bytes without a final letter the count must still be below the buffer's size.
    EXPECT_LT(d.count, sizeof d.pending);
    key_decode_feed(&d, reinterpret_cast<const uint8_t*>("a"), 1, 1, &out);
    key_decode_tick(&d, 100, &out);
    // Asks just that a later key gets through; what becomes of the long run of digits is left
    // open.
    EXPECT_NE(out.find('a'), std::string::npos);
}

}  // namespace
