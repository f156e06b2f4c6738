#pragma once
// Terminal keys as PC raw bytes: what xterm, tmux and the Linux console send for a key (escape
// sequences, UTF-8 characters, DEL for Backspace) becomes what a PC keyboard would have given
// (an ASCII byte, a character of the machine's code page as its one or two bytes, or 00 and
// the scan code).
//
// A pure decoder: bytes and the time they came are passed in, so that tests need no waiting.
// A lone Esc is told from the start of a sequence by time: an Esc (or an unfinished sequence)
// that nothing has followed for KEY_ESC_TIMEOUT_MS is taken as typed.

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint64_t KEY_ESC_TIMEOUT_MS = 50;

struct KeyDecoder {
    uint8_t pending[64] = {};  // bytes of a sequence or character not complete yet
    size_t count = 0;
    uint64_t since_ms = 0;  // when the first pending byte came
    bool utf8 = true;       // the terminal sends UTF-8 (else bytes are Latin-1)
    int code_page = 437;    // the machine's page, which typed characters become
    int refused = 0;        // characters typed so far that the page cannot hold
};

// Takes the bytes that arrived at now_ms and appends the PC raw bytes of every complete key
// to *out. Sequences nobody knows are dropped whole rather than typed as text.
void key_decode_feed(KeyDecoder* decoder, const uint8_t* bytes, size_t count, uint64_t now_ms,
                     std::string* out);

// Gives out what has waited for KEY_ESC_TIMEOUT_MS or longer at now_ms (a lone Esc, an
// unfinished sequence as its bytes).
void key_decode_tick(KeyDecoder* decoder, uint64_t now_ms, std::string* out);

// Milliseconds from now_ms until key_decode_tick has something to give, or -1 when nothing
// waits.
long key_decode_wait_ms(const KeyDecoder& decoder, uint64_t now_ms);
