// Fuzzes format_text over arbitrary formats and arguments, and the double-byte helpers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "locale/characters.h"
#include "locale/country.h"
#include "locale/format.h"
#include "platform/dos/machine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        // A Japanese machine: lead bytes 81h-9Fh and E0h-FCh.
        std::string error;
        machine_load_text("[machine]\ncountry = 81\n", ".", "TEST.EXE", &error);
        locale_load(LOCALE_ALL, "");
        started = true;
    }
    if (size < 4) return 0;
    // The first bytes choose the arguments' kinds and values; the rest is the format.
    static const char* const texts[] = {"", "text", nullptr, "a longer argument text"};
    std::vector<FormatArg> args;
    // The first byte serves twice, here and for the buffer limit: 200 asks for 2 arguments (200 %
    // 9) and a limit of 8 (200 % 64).
    size_t count = data[0] % 9;
    size_t at = 1;
    // Each argument takes three bytes, a kind and a low-byte-first value; short data ends the list
    // early, and the format starts where it stopped.
    for (size_t i = 0; i < count && at + 2 < size; ++i, at += 3) {
        int value = static_cast<int16_t>(data[at + 1] | data[at + 2] << 8);
        switch (data[at] % 7) {
            case 0:
                args.emplace_back(value);
                break;
            case 1:
                // The factor fills both 16-bit halves: 1 becomes 10001h.
                args.emplace_back(static_cast<long>(value) * 65537L);
                break;
            case 2:
                args.emplace_back(static_cast<unsigned>(value));
                break;
            case 3:
                args.emplace_back(value / 7.0);
                break;
            case 4:
                // The mask keeps negative values in range too (-1 picks entry 3); entry 2 passes a
                // null text.
                args.emplace_back(texts[value & 3]);
                break;
            case 5:
                args.emplace_back(static_cast<const void*>(texts));
                break;
            default:
                // Huge but still finite: 32767 gives about 3.3e304, over 300 digits before the
                // point.
                args.emplace_back(static_cast<double>(value) * 1e300);
                break;
        }
    }
    std::string format(reinterpret_cast<const char*>(data + at), size - at);
    char buffer[72];
    std::memset(buffer, 0x5A, sizeof buffer);
    size_t limit = data[0] % 64;
    int length = format_text_args(buffer, limit, format.c_str(), args);
    // The limit is at most 63, so at least 9 filler bytes always follow it to show an overrun.
    for (size_t i = limit; i < sizeof buffer; ++i)
        if (static_cast<uint8_t>(buffer[i]) != 0x5A) std::abort();
    std::string whole = format_string_args(format.c_str(), args);
    // The returned length is that of the full text, even when the buffer cut it short.
    if (length != static_cast<int>(whole.size())) std::abort();
    // The last place is left to the terminator, and a limit of 0 is skipped because limit - 1
    // would wrap.
    if (limit > 0 && std::strncmp(buffer, whole.c_str(), limit - 1) != 0 &&
        whole.find('\0') == std::string::npos)
        std::abort();

    // The same text scanned as double-byte text.
    std::string text = format;
    int p = 0;
    for (int steps = 0; steps < 4096 && text[static_cast<size_t>(p)]; ++steps) {
        int next = next_char(text.c_str(), p);
        // Each step must advance, and stepping back must land on the same start: after a two-byte
        // character at 0, prev_char from 2 has to give 0, not 1.
        if (next <= p || prev_char(text.c_str(), next) != p) std::abort();
        p = next;
    }
    find_text(text.c_str(), "\\");
    find_last_char(text.c_str(), ',');
    char copy[16];
    // The count of 20 is larger than the buffer, so the size has to stop a long text.
    copy_chars_bounded(copy, sizeof copy, text.c_str(), 20);
    upper_text(text.data());
    return 0;
}
