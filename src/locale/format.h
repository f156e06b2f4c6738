#pragma once
// Formatted printing with positional arguments: every installer and library text goes through
// format_text or format_print.
//
// Conversions: "%" [flags "-+ #0"] [width or "*"] ["." precision or "*"] [size "h" "l" "L"
// "F" "N"] letter, letters "cdieEfgGnopsSuxX", and "%%". Integer conversions work on the
// program's int of 16 bits as the system always did (pass a long and use "%ld" for larger
// values; "l" is 32 bits). "n" consumes its argument and writes nothing: formats come from
// message files, and a file's text must never write through an argument. "s" and "S" take a
// text, "p" a pointer.
//
// Positional conversions "%N%..." (N one or two digits, counting from 1) let a translated text
// take the arguments in another order: each positional conversion gets the argument whose number
// it names. A format uses positions for all its conversions or for none. A malformed positional
// format is shown rewritten with ":ERR2" (ends inside a conversion), ":ERR3" (a position out of
// range) or ":ERR4" (a position twice) at its end, and the arguments are taken in order.
// Prepared formats start with "LDH!", a count byte K and K bytes of word map (for each 16-bit
// word of the arguments as passed, the place it must take), then the format proper.
//
// Arguments are type-safe: a conversion given an argument of another kind shows a harmless
// value (0 for numbers, "(null)" for texts), and a missing argument counts as absent too.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

struct FormatArg {
    enum Kind : uint8_t {
        none,
        integer,
        unsigned_integer,
        long_integer,
        unsigned_long,
        real,
        text,
        pointer
    };
    Kind kind = none;
    union {
        long long i;
        unsigned long long u;
        double d;
        const char* s;
        const void* p;
    };

    FormatArg() : i(0) {}
    FormatArg(char v) : kind(integer), i(static_cast<unsigned char>(v)) {}
    FormatArg(signed char v) : kind(integer), i(v) {}
    FormatArg(unsigned char v) : kind(integer), i(v) {}
    FormatArg(short v) : kind(integer), i(v) {}
    FormatArg(unsigned short v) : kind(unsigned_integer), u(v) {}
    FormatArg(int v) : kind(integer), i(v) {}
    FormatArg(unsigned v) : kind(unsigned_integer), u(v) {}
    FormatArg(long v) : kind(long_integer), i(v) {}
    FormatArg(unsigned long v) : kind(unsigned_long), u(v) {}
    FormatArg(long long v) : kind(long_integer), i(v) {}
    FormatArg(unsigned long long v) : kind(unsigned_long), u(v) {}
    FormatArg(double v) : kind(real), d(v) {}
    FormatArg(float v) : kind(real), d(v) {}
    FormatArg(const char* v) : kind(text), s(v) {}
    FormatArg(char* v) : kind(text), s(v) {}
    FormatArg(const std::string& v) : kind(text), s(v.c_str()) {}
    FormatArg(const void* v) : kind(pointer), p(v) {}
    FormatArg(std::nullptr_t) : kind(text), s(nullptr) {}

    // Size in 16-bit words as a DOS caller would have pushed it (the unit of a prepared word map).
    int words() const;
};

using FormatArgs = std::span<const FormatArg>;

// Into `buffer` of `size` bytes (never written past; always NUL-terminated when size > 0).
// Returns the length the whole text has, as snprintf does (larger than size - 1 when cut).
int format_text_args(char* buffer, size_t size, const char* format, FormatArgs args);
// To standard output; returns the number of bytes written.
int format_print_args(const char* format, FormatArgs args);
// The whole text as a string (for callers that keep a text of unknown length).
std::string format_string_args(const char* format, FormatArgs args);

template <typename... T>
int format_text(char* buffer, size_t size, const char* format, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return format_text_args(buffer, size, format, FormatArgs(list, sizeof...(T)));
}
template <typename... T>
int format_print(const char* format, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return format_print_args(format, FormatArgs(list, sizeof...(T)));
}
template <typename... T>
std::string format_string(const char* format, const T&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg()};
    return format_string_args(format, FormatArgs(list, sizeof...(T)));
}

// The positional step shared by the operations above.
struct FormatPlan {
    std::string format;   // the format to print (rewritten, prepared header removed, :ERRn added)
    int error = 0;        // 0, or 2, 3, 4 as above
    int total_words = 0;  // words the reordering moves (0 when nothing moves)
    // For each conversion in text order, the index of the caller's argument it takes; empty when
    // the arguments are taken in order.
    std::vector<int> order;
};
// Works out `plan` for `format` with the given arguments (their kinds give the word sizes of a
// prepared format's map). Returns plan.error.
int format_reorder(const char* format, FormatArgs args, FormatPlan* plan);

// One item of a format that takes an argument, in text order: a conversion letter with its "l"
// size, or '*' for a width or precision given as an argument.
struct FormatItem {
    char letter;
    bool long_size;
};
std::vector<FormatItem> format_items(const char* format);
