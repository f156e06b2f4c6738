// Formatted printing with positional arguments, over a bounded output.

#include "locale/format.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/base/console.h"

namespace {

// Renders printf-style formats into a Sink, which fills a bounded buffer or grows a string while
// counting the whole length. format_into first lets format_reorder strip positions or a prepared
// header and work out an argument order, then run walks the resulting format once and hands each
// conversion to emit_conversion. That step narrows the value, has snprintf render it without a
// width, and leaves the padding to emit_padded. format_items walks the same syntax without
// printing, so it and run must agree on flags, sizes and letters. Nothing is kept between calls.
constexpr const char* kLetters = "cdieEfgGnopsSuxX";
// A width or precision beyond this is taken as this: no screen or buffer of the system holds
// more, and a message file must not make one conversion cost gigabytes.
constexpr int kMaxField = 4096;

// strchr also finds the closing NUL of kLetters, so without the test for 0 the end of a format
// would pass as a letter and run would step beyond it.
bool is_letter(char c) {
    return c != 0 && std::strchr(kLetters, c) != nullptr;
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Argument words by conversion letter, as a DOS caller pushes them.
int letter_words(char letter, bool long_size) {
    // Sizes are in 16-bit words: "%d" counts 1, "%ld" and "%s" count 2, and the floating letters
    // that reach the default count 4. The "l" matters for integer letters only.
    switch (letter) {
        case 'c':
        case 'n':
            return 1;
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return long_size ? 2 : 1;
        case 's':
        case 'S':
        case 'p':
            return 2;
        default:
            return 4;
    }
}

// Collects the output: writes what fits into a bounded buffer (or a string) and counts all.
struct Sink {
    char* buffer = nullptr;
    size_t size = 0;
    std::string* text = nullptr;
    // Counts the bytes offered, also those that did not fit. While the text still fits it is the
    // write position too.
    long long total = 0;

    void put(const char* bytes, size_t count) {
        if (text) text->append(bytes, count);
        // One byte stays reserved for the NUL. With size 10 and total 7 the room is 2, so a piece
        // of 5 bytes stores 2 and moves total to 12; later pieces then fail this test and are only
        // counted.
        if (buffer && size > 0 && total < static_cast<long long>(size) - 1) {
            size_t room = size - 1 - static_cast<size_t>(total);
            std::memcpy(buffer + total, bytes, count < room ? count : room);
        }
        total += static_cast<long long>(count);
    }
    void repeat(char c, long long count) {
        char block[64];
        std::memset(block, c, sizeof block);
        while (count > 0) {
            size_t n = count < 64 ? static_cast<size_t>(count) : 64;
            // Past the buffer only the count matters.
            if (!text && (!buffer || total >= static_cast<long long>(size))) {
                total += count;
                return;
            }
            put(block, n);
            count -= static_cast<long long>(n);
        }
    }
    void finish() {
        if (buffer && size > 0) {
            // put never terminates the text, so this has to run after the last piece. The NUL goes
            // behind the text, or into the last byte when the text was cut.
            size_t end =
                total < static_cast<long long>(size) - 1 ? static_cast<size_t>(total) : size - 1;
            buffer[end] = 0;
        }
    }
};

// One parsed conversion. Width and precision stay within kMaxField, and a precision of -1 means
// none was given, which differs from an explicit 0.
struct Conversion {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = 0;
    int precision = -1;
    int longs = 0;  // number of 'l'
    char letter = 0;
};

// Brings numeric kinds to one type. Large unsigned values may turn negative here, but
// emit_conversion narrows the result afterwards, so the low bits it needs survive.
long long arg_signed(const FormatArg* a) {
    if (!a) return 0;
    switch (a->kind) {
        case FormatArg::integer:
        case FormatArg::long_integer:
            return a->i;
        case FormatArg::unsigned_integer:
        case FormatArg::unsigned_long:
            return static_cast<long long>(a->u);
        case FormatArg::real:
            if (!std::isfinite(a->d)) return 0;
            // Converting a double outside the range of long long is undefined, and 2^63 is about
            // 9.22e18, so the limit stays just below it.
            if (a->d >= 9.2e18 || a->d <= -9.2e18) return 0;
            return static_cast<long long>(a->d);
        default:
            return 0;
    }
}

// Integer kinds are converted rather than refused: an int 3 under "%f" prints 3.000000. Texts,
// pointers and absent arguments give 0.
double arg_real(const FormatArg* a) {
    if (!a) return 0.0;
    switch (a->kind) {
        case FormatArg::real:
            return a->d;
        case FormatArg::integer:
        case FormatArg::long_integer:
            return static_cast<double>(a->i);
        case FormatArg::unsigned_integer:
        case FormatArg::unsigned_long:
            return static_cast<double>(a->u);
        default:
            return 0.0;
    }
}

// Pads `body` to the width: blanks before or after, or zeros after its sign and radix prefix.
void emit_padded(Sink& out, const Conversion& conv, const std::string& body, bool zero_ok) {
    long long pad = conv.width > static_cast<int>(body.size())
                        ? conv.width - static_cast<long long>(body.size())
                        : 0;
    // The "-" flag is tested first and so overrides "0", as in C.
    if (conv.left) {
        out.put(body.data(), body.size());
        out.repeat(' ', pad);
        return;
    }
    if (conv.zero && zero_ok && pad > 0) {
        // Zeros must go behind the sign and the radix prefix: "-5" at width 5 becomes "-0005", and
        // "0x1f" at width 8 becomes "0x00001f".
        size_t prefix = 0;
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' ')) prefix = 1;
        if (body.size() >= prefix + 2 && body[prefix] == '0' &&
            (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
            prefix += 2;
        out.put(body.data(), prefix);
        out.repeat('0', pad);
        out.put(body.data() + prefix, body.size() - prefix);
        return;
    }
    out.repeat(' ', pad);
    out.put(body.data(), body.size());
}

// Leaves out the width, "-" and "0", because emit_padded applies them; passing them on as well
// would pad twice.
std::string flags_text(const Conversion& conv) {
    std::string f = "%";
    if (conv.plus) f += '+';
    if (conv.space) f += ' ';
    if (conv.alt) f += '#';
    if (conv.precision >= 0) f += "." + std::to_string(conv.precision);
    return f;
}

// `conv` must hold exactly one conversion that fits T, such as "lld" for long long, since snprintf
// cannot check the type.
template <typename T>
std::string c_format(const std::string& conv, T value) {
    char small[128];
    // The first pass also measures. "%.200f" of 1.0 needs 202 characters, does not fit in 128, and
    // is printed again into a string with one extra byte for the NUL.
    int n = std::snprintf(small, sizeof small, conv.c_str(), value);
    if (n < 0) return std::string();
    if (n < static_cast<int>(sizeof small)) return std::string(small, static_cast<size_t>(n));
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), conv.c_str(), value);
    big.resize(static_cast<size_t>(n));
    return big;
}

void emit_conversion(Sink& out, const Conversion& conv, const FormatArg* a) {
    switch (conv.letter) {
        case 'd':
        case 'i': {
            long long v = arg_signed(a);
            // The value is cut to the 16 or 32 bits of the conversion: 40000 shows as -25536 under
            // "%d" and as 40000 under "%ld".
            v = conv.longs ? static_cast<long long>(static_cast<int32_t>(v))
                           : static_cast<long long>(static_cast<int16_t>(v));
            // A precision switches zero padding off for integers, as in C: 5 under "%08.3d" gives
            // five blanks and "005".
            emit_padded(out, conv, c_format(flags_text(conv) + "lld", v), conv.precision < 0);
            return;
        }
        case 'o':
        case 'u':
        case 'x':
        case 'X': {
            unsigned long long v = static_cast<unsigned long long>(arg_signed(a));
            // Narrowing to an unsigned type makes -1 print as 65535 under "%u" and as 4294967295
            // under "%lu".
            v = conv.longs ? static_cast<uint32_t>(v) : static_cast<uint16_t>(v);
            std::string f = flags_text(conv) + "ll" + conv.letter;
            emit_padded(out, conv, c_format(f, v), conv.precision < 0);
            return;
        }
        case 'c': {
            // A value of 0 still produces one byte, a NUL inside the text, and it is counted like
            // any other character.
            char c = static_cast<char>(static_cast<unsigned char>(arg_signed(a)));
            emit_padded(out, conv, std::string(1, c), false);
            return;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            double v = arg_real(a);
            // Infinity and NaN are padded with blanks even under the "0" flag, since zeros in
            // front of a word make no number.
            emit_padded(out, conv, c_format(flags_text(conv) + conv.letter, v), std::isfinite(v));
            return;
        }
        case 's':
        case 'S': {
            const char* s = (a && a->kind == FormatArg::text && a->s) ? a->s : "(null)";
            // The whole text is measured before the precision cuts it, so it must end in a NUL
            // even when a precision is given. The cut applies to "(null)" as well: "%.3s" then
            // shows "(nu".
            size_t n = std::strlen(s);
            if (conv.precision >= 0 && static_cast<size_t>(conv.precision) < n)
                n = static_cast<size_t>(conv.precision);
            emit_padded(out, conv, std::string(s, n), false);
            return;
        }
        case 'p': {
            const void* p = nullptr;
            // Integer kinds are shown as an address; a real or an absent argument gives a null
            // pointer.
            if (a && (a->kind == FormatArg::pointer || a->kind == FormatArg::text))
                p = a->p;
            else if (a && a->kind != FormatArg::none && a->kind != FormatArg::real)
                p = reinterpret_cast<const void*>(static_cast<uintptr_t>(arg_signed(a)));
            emit_padded(out, conv, c_format(std::string("%p"), p), false);
            return;
        }
        default:  // 'n': formats come from files, so nothing is written through the argument
            return;
    }
}

// Reads digits and leaves `p` behind the last one. Growth stops once the value reaches kMaxField,
// so a long run of digits cannot overflow: "99999" stops at 9999 and returns 4096. No digits give
// 0, so "%.f" means precision 0.
int bounded_number(const char*& p) {
    long long v = 0;
    while (is_digit(*p)) {
        if (v < kMaxField) v = v * 10 + (*p - '0');
        ++p;
    }
    return v > kMaxField ? kMaxField : static_cast<int>(v);
}

// Prints `format` taking the arguments in sequence (after any reordering).
void run(Sink& out, const char* format, const FormatArg* args, size_t count) {
    size_t next = 0;
    // Hands out the next argument, or null once they are used up. The order of calls is fixed by
    // the syntax: a "*" width, then a "*" precision, then the value.
    auto take = [&]() -> const FormatArg* {
        return next < count ? &args[next++] : (++next, nullptr);
    };
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            const char* q = std::strchr(p, '%');
            size_t n = q ? static_cast<size_t>(q - p) : std::strlen(p);
            out.put(p, n);
            p += n;
            continue;
        }
        const char* start = p++;
        if (*p == '%') {
            out.put("%", 1);
            ++p;
            continue;
        }
        Conversion conv;
        // Flags may repeat and come in any order. A leading 0 is taken here, so it never becomes
        // part of the width.
        for (;; ++p) {
            if (*p == '-')
                conv.left = true;
            else if (*p == '+')
                conv.plus = true;
            else if (*p == ' ')
                conv.space = true;
            else if (*p == '#')
                conv.alt = true;
            else if (*p == '0')
                conv.zero = true;
            else
                break;
        }
        if (*p == '*') {
            // A negative width from an argument means left alignment: -5 acts as "-" with width 5.
            // Working in long long lets -32768 be negated without overflow.
            long long w = static_cast<int16_t>(arg_signed(take()));
            if (w < 0) {
                conv.left = true;
                w = -w;
            }
            conv.width = w > kMaxField ? kMaxField : static_cast<int>(w);
            ++p;
        } else {
            conv.width = bounded_number(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                long long v = static_cast<int16_t>(arg_signed(take()));
                // A negative precision from an argument counts as none given, as in C.
                conv.precision = v < 0 ? -1 : (v > kMaxField ? kMaxField : static_cast<int>(v));
                ++p;
            } else {
                conv.precision = bounded_number(p);
            }
        }
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'F' || *p == 'N') {
            // Only "l" changes anything; the other size letters are accepted and skipped.
            if (*p == 'l') ++conv.longs;
            ++p;
        }
        // By now a "*" has already used up its argument, and it stays used even when the text
        // turns out to be no conversion.
        if (!is_letter(*p)) {
            // Not a conversion: shown as written, up to and including the character that ends it.
            if (*p) ++p;
            out.put(start, static_cast<size_t>(p - start));
            continue;
        }
        conv.letter = *p++;
        // The argument is taken before the letter is looked at, so "n" also moves on to the next
        // one.
        emit_conversion(out, conv, take());
    }
}

// Conversions of a format in text order, with their word sizes: each "*" is an item of one
// word, each conversion an item of its letter's size.
std::vector<int> item_words(const char* p) {
    std::vector<int> items;
    for (const FormatItem& item : format_items(p))
        items.push_back(item.letter == '*' ? 1 : letter_words(item.letter, item.long_size));
    return items;
}

// Order from a prepared word map: the item at place P takes the caller's argument whose first
// word the map sends to P. A map that is not a permutation moves nothing.
void order_from_map(const uint8_t* map, int k, const char* proper, FormatArgs args,
                    FormatPlan* plan) {
    // Checks that the map holds each of 1 to k exactly once. On a bad map the plan keeps its empty
    // order, and the arguments are taken in sequence.
    std::vector<bool> seen(static_cast<size_t>(k) + 1, false);
    for (int w = 0; w < k; ++w) {
        if (map[w] < 1 || map[w] > k || seen[map[w]]) return;
        seen[map[w]] = true;
    }
    std::vector<int> items = item_words(proper);
    std::vector<int> starts;  // first word of each caller argument
    // Words count from 1, as in the map: an int, a text and an int start at words 1, 2 and 4.
    int word = 1;
    for (const FormatArg& a : args) {
        starts.push_back(word);
        word += a.words();
    }
    // The caller's word that lands on a place: the map's, or the same word beyond the map.
    auto word_at = [&](int place) {
        if (place > k) return place;
        for (int w = 1; w <= k; ++w)
            if (map[w - 1] == place) return w;
        return 0;
    };
    int place = 1;
    // Example: an int and a text with the map 3, 1, 2 and the format "%s %d". Place 1 receives
    // word 2, where the text starts, and place 3 receives word 1, the int, so the order becomes 1,
    // 0.
    std::vector<int> order;
    for (int size : items) {
        int w = word_at(place), found = -1;
        for (size_t j = 0; j < starts.size(); ++j)
            if (starts[j] == w) found = static_cast<int>(j);
        // A word that starts no argument leaves -1 here, which format_into turns into an absent
        // argument.
        order.push_back(found);
        place += size;
    }
    plan->order = order;
    plan->total_words = k;
}

}  // namespace

// Must stay in step with letter_words: a prepared map is matched by counting the caller's words
// here and the format's words there.
int FormatArg::words() const {
    switch (kind) {
        case long_integer:
        case unsigned_long:
        case text:
        case pointer:
            return 2;
        case real:
            return 4;
        default:
            return 1;
    }
}

int format_reorder(const char* format, FormatArgs args, FormatPlan* plan) {
    *plan = FormatPlan{};
    if (!format) return 0;
    if (std::strncmp(format, "LDH!", 4) == 0) {
        size_t length = std::strlen(format);
        // The cast keeps count bytes above 127 from turning negative.
        int k = length > 4 ? static_cast<uint8_t>(format[4]) : 0;
        if (length < 5 + static_cast<size_t>(k)) return 0;  // the map runs into the end: no text
        const char* proper = format + 5 + k;
        // The header is dropped before the map is checked, so a refused map still prints the
        // proper text.
        plan->format = proper;
        if (k > 0)
            order_from_map(reinterpret_cast<const uint8_t*>(format + 5), k, proper, args, plan);
        return 0;
    }
    std::string& out = plan->format;
    std::vector<int> positions;
    int words = 0;
    const char* p = format;
    while (*p) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        if (p[1] == '%') {
            out += "%%";
            p += 2;
            continue;
        }
        const char* q = p + 1;
        int n = 0, digits = 0;
        // Two digits at most, and a second "%" must follow. "%2%s %1%d" is rewritten to "%s %d"
        // with positions 2 and 1, while the "%" of "%5d" is copied and the rest follows as plain
        // characters.
        while (digits < 2 && is_digit(*q)) {
            n = n * 10 + (*q++ - '0');
            ++digits;
        }
        if (digits == 0 || *q != '%') {
            out += *p++;
            continue;
        }
        // A positional conversion: keep "%" and the conversion text, drop the position.
        const char* r = q + 1;
        std::string text = "%";
        while (true) {
            char c = *r;
            if (c == 0) {
                out += text;
                plan->error = 2;
                p = r;
                break;
            }
            // A blank or "%" ends the piece before any letter, so no position is recorded. The
            // character itself is left for the outer loop.
            if (c == ' ' || c == '%') {
                out += text;
                p = r;
                break;
            }
            text += c;
            ++r;
            if (is_letter(c)) {
                out += text;
                positions.push_back(n);
                // The "l" counts only directly before the letter; the length test keeps "%d",
                // which has two characters, from being looked at as if it had a size.
                words += letter_words(c, text.size() >= 3 && text[text.size() - 2] == 'l');
                p = r;
                break;
            }
        }
        if (plan->error) break;
    }
    if (!plan->error && !positions.empty()) {
        int count = static_cast<int>(positions.size());
        // The range has to be settled first, because the check for duplicates uses each position
        // as an index into `seen`.
        for (int pos : positions)
            if (pos < 1 || pos > count) plan->error = 3;
        if (!plan->error) {
            std::vector<bool> seen(static_cast<size_t>(count) + 1, false);
            for (int pos : positions) {
                if (seen[static_cast<size_t>(pos)]) plan->error = 4;
                seen[static_cast<size_t>(pos)] = true;
            }
        }
        if (!plan->error) {
            // Positions already in the order 1, 2, 3 leave plan->order empty, which tells
            // format_into to use the caller's arguments directly.
            bool in_order = true;
            for (int i = 0; i < count; ++i) in_order &= positions[static_cast<size_t>(i)] == i + 1;
            if (!in_order) {
                plan->total_words = words;
                for (int pos : positions) plan->order.push_back(pos - 1);
            }
        }
    }
    if (plan->error) {
        // The mark becomes part of the format and is printed with it. The order is still empty at
        // this point, so the arguments are taken in sequence.
        out += ":ERR";
        out += static_cast<char>('0' + plan->error);
    }
    return plan->error;
}

namespace {

void format_into(Sink& sink, const char* format, FormatArgs args) {
    // A null format gives an empty text, yet the buffer must still receive its NUL.
    if (!format) {
        sink.finish();
        return;
    }
    FormatPlan plan;
    format_reorder(format, args, &plan);
    if (plan.order.empty()) {
        run(sink, plan.format.c_str(), args.data(), args.size());
    } else {
        // Lines the arguments up so that run can take them in sequence. An index of -1, or one
        // beyond the caller's arguments, becomes an empty FormatArg and shows as 0 or "(null)".
        std::vector<FormatArg> taken;
        for (int index : plan.order)
            taken.push_back(index >= 0 && static_cast<size_t>(index) < args.size()
                                ? args[static_cast<size_t>(index)]
                                : FormatArg());
        run(sink, plan.format.c_str(), taken.data(), taken.size());
    }
    sink.finish();
}

}  // namespace

int format_text_args(char* buffer, size_t size, const char* format, FormatArgs args) {
    Sink sink;
    sink.buffer = buffer;
    sink.size = size;
    format_into(sink, format, args);
    // The count is kept in long long and limited here, so a huge text cannot return a negative
    // length.
    return sink.total > INT_MAX ? INT_MAX : static_cast<int>(sink.total);
}

std::string format_string_args(const char* format, FormatArgs args) {
    std::string text;
    Sink sink;
    sink.text = &text;
    format_into(sink, format, args);
    return text;
}

int format_print_args(const char* format, FormatArgs args) {
    // The text is completed first so that it goes out in a single write.
    std::string text = format_string_args(format, args);
    con_write(text.data(), text.size());
    return static_cast<int>(text.size());
}

// Needs a format that is not null. "%-*.3ld" yields a '*' item and then 'd' with long_size set.
std::vector<FormatItem> format_items(const char* p) {
    std::vector<FormatItem> items;
    while (*p) {
        if (*p++ != '%') continue;
        if (*p == '%') {
            ++p;
            continue;
        }
        while (*p && std::strchr("-+ #0", *p)) ++p;
        if (*p == '*') {
            items.push_back({'*', false});
            ++p;
        }
        while (is_digit(*p)) ++p;
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                items.push_back({'*', false});
                ++p;
            }
            while (is_digit(*p)) ++p;
        }
        bool long_size = false;
        while (*p == 'h' || *p == 'l' || *p == 'L' || *p == 'F' || *p == 'N')
            long_size |= *p++ == 'l';
        if (is_letter(*p)) items.push_back({*p, long_size});
        // Skips the ending character whether or not it was a letter, just as run does; otherwise
        // the two would disagree on where the next conversion starts.
        if (*p) ++p;
    }
    return items;
}
