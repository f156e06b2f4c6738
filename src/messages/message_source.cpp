// Message-file and error-file sources: compiled to the readers' layouts and dumped back so that
// compiling a dump gives the same bytes.

#include "messages/message_source.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "locale/format.h"
#include "messages/internal/message_state.h"
#include "platform/base/byte_order.h"
#include "platform/base/code_page.h"
#include "platform/base/cp437.h"

namespace {

constexpr uint8_t kDefaultBlock[6] = {0x01, 0x23, 0xFA, 0x02, 0x01, 0x00};
// Exclusive limit for a compiled message file: 65535 bytes pass, 65536 are refused.
constexpr size_t kWholeLimit = 0x10000;
// Width of a title record in the error file: up to 40 bytes of text plus at least one NUL. The
// compiler pads to this width and the dumper reads at most 40 bytes back.
constexpr size_t kTitleSize = 41;

// Declared ahead of its definition because Parser::code_page_line calls it.
bool parse_number(const std::string& w, long* value);

// A cursor over one source text, shared by both compilers. Errors are sticky: the methods record
// the first one and the compile loops stop as soon as error is not empty, so some results can be
// ignored by the callers.
struct Parser {
    // A reference, not a copy: the source string must outlive the parser. The compile loops also
    // index their own source argument with pos, which works because both are the same string.
    const std::string& text;
    size_t pos = 0;
    // Advanced only by next_line. The other methods stop at a line end without crossing it, so the
    // number in an error message stays right.
    int line = 1;
    std::string error;
    int code_page = 0;  // the texts are UTF-8 to be written in this page; 0: bytes as they stand

    explicit Parser(const std::string& t) : text(t) {}

    // Keeps the first error and drops later ones, so a caller may go on after a failure and still
    // report the real cause. The constant false result lets a method write "return fail(...)".
    bool fail(const std::string& why) {
        if (error.empty()) error = "line " + std::to_string(line) + ": " + why;
        return false;
    }
    bool at_end() const { return pos >= text.size(); }
    // Skips blanks and a comment up to the end of the line (not the line end itself).
    void skip_blanks() {
        // A carriage return counts as a blank, so sources with CRLF line ends parse like those
        // with LF alone.
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t' || text[pos] == '\r'))
            ++pos;
        if (pos < text.size() && text[pos] == '#')
            while (pos < text.size() && text[pos] != '\n') ++pos;
    }
    // Moves past blanks and a comment as a side effect. When it returns false, pos is on a real
    // character of the line, so text[pos] may be read without another bounds check.
    bool at_line_end() {
        skip_blanks();
        return pos >= text.size() || text[pos] == '\n';
    }
    void next_line() {
        while (pos < text.size() && text[pos] != '\n') ++pos;
        if (pos < text.size()) {
            ++pos;
            ++line;
        }
    }
    // Returns an empty string at a line end, at a comment or at a quote; callers rely on
    // parse_number refusing that. As a quote ends the word, 5"text" reads as the number 5 followed
    // by a string.
    std::string word() {
        skip_blanks();
        size_t start = pos;
        while (pos < text.size() && text[pos] != ' ' && text[pos] != '\t' && text[pos] != '\r' &&
               text[pos] != '\n' && text[pos] != '"' && text[pos] != '#')
            ++pos;
        return text.substr(start, pos - start);
    }
    // Appends to *out instead of replacing it, which is what joins neighbouring strings and
    // continued lines. On failure *out may already hold part of the text.
    bool string_literal(std::string* out) {
        skip_blanks();
        if (pos >= text.size() || text[pos] != '"')
            return fail("a text in double quotes was expected");
        ++pos;
        while (true) {
            // A string may not cross a line end; a longer text goes on in a new string on the next
            // line.
            if (pos >= text.size() || text[pos] == '\n')
                return fail("the text has no closing double quote");
            char c = text[pos++];
            if (c == '"') return true;
            if (c == 0) return fail("a text cannot hold a NUL byte");
            if (c != '\\') {
                // Only bytes from 80h up are converted, and only once a code_page line has been
                // read. ASCII is copied as it is, and a byte written as an escape skips the
                // conversion, so \x82 puts the byte 82 in the output under any code page.
                if (code_page != 0 && static_cast<unsigned char>(c) >= 0x80) {
                    if (!page_character(out)) return false;
                    continue;
                }
                *out += c;
                continue;
            }
            if (pos >= text.size()) return fail("the text ends inside an escape");
            char e = text[pos++];
            int value = -1;
            switch (e) {
                case 'n':
                    value = '\n';
                    break;
                case 'r':
                    value = '\r';
                    break;
                case 't':
                    value = '\t';
                    break;
                case 'a':
                    value = '\a';
                    break;
                case 'b':
                    value = '\b';
                    break;
                case 'f':
                    value = '\f';
                    break;
                case 'v':
                    value = '\v';
                    break;
                case '\\':
                case '"':
                case '\'':
                case '?':
                    value = e;
                    break;
                case 'x': {
                    auto hex = [](char h) {
                        if (h >= '0' && h <= '9') return h - '0';
                        if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                        if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                        return -1;
                    };
                    // The length test comes first so that both digits can be read. Exactly two
                    // digits are taken, so "\x41B" is the byte 4 * 16 + 1 = 65 followed by the
                    // letter B.
                    if (pos + 2 > text.size() || hex(text[pos]) < 0 || hex(text[pos + 1]) < 0)
                        return fail("\\x needs exactly two hexadecimal digits");
                    value = hex(text[pos]) * 16 + hex(text[pos + 1]);
                    pos += 2;
                    break;
                }
                default:
                    // One to three octal digits: \101 gives (1 * 8 + 0) * 8 + 1 = 65. Three digits
                    // can reach 511, so values beyond a byte are refused: \400 would be 256.
                    if (e >= '0' && e <= '7') {
                        value = e - '0';
                        for (int k = 0;
                             k < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7';
                             ++k)
                            value = value * 8 + (text[pos++] - '0');
                        if (value > 255) return fail("octal escape beyond 377");
                    } else {
                        return fail(std::string("unknown escape \\") + e);
                    }
            }
            // Catches \0 and \x00 too. Texts are stored with a closing NUL, so one inside would
            // cut the text short for a reader.
            if (value == 0) return fail("a text cannot hold a NUL byte");
            *out += static_cast<char>(value);
        }
    }
    // The UTF-8 character that starts just before pos, as the code page's bytes.
    bool page_character(std::string* out) {
        // The caller has already stepped over the first byte, so decoding starts at pos - 1 and
        // the bytes left are text.size() - pos + 1.
        const uint8_t* at = reinterpret_cast<const uint8_t*>(text.data()) + pos - 1;
        char32_t cp = 0;
        int length = utf8_decode(at, text.size() - pos + 1, &cp);
        if (length <= 0) return fail("the text is not UTF-8");
        uint8_t bytes[2];
        int n = code_page_from_unicode(code_page, cp, bytes);
        if (n == 0) {
            char hex[16];
            std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(cp));
            return fail(std::string(hex) + " has no character in code page " +
                        std::to_string(code_page));
        }
        out->append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        // Only the rest of the sequence is skipped, as its first byte is already consumed: after a
        // two-byte character pos moves on by one.
        pos += static_cast<size_t>(length - 1);
        return true;
    }
    // "code_page N" before the first entry.
    bool code_page_line(const std::string& w, bool seen_entry) {
        // The result tells whether the line was a code_page line, not whether it was valid. A bad
        // one also returns true, with the error set, so that the caller does not try the word as
        // something else.
        if (w != "code_page") return false;
        long page = 0;
        if (seen_entry) {
            fail("code_page must come before the first entry");
        } else if (!parse_number(word(), &page) || !code_page_known(static_cast<int>(page)) ||
                   !at_line_end()) {
            fail(std::string("code_page needs a code page the programs can show (") +
                 code_page_list() + ")");
        } else {
            // Takes effect from here on: a header read before this line keeps its bytes as they
            // stand.
            code_page = static_cast<int>(page);
        }
        return true;
    }
    // Strings up to the end of the line, joined.
    bool strings(std::string* out) {
        // At least one string is required, so a bare "header" or message number is an error; an
        // empty text has to be written as "".
        if (!string_literal(out)) return false;
        while (!at_line_end())
            if (!string_literal(out)) return false;
        return true;
    }
};

// Reads decimal or 0x hexadecimal with an optional leading minus: "-0x10" gives -16, while "2F"
// fails for want of the prefix. The whole word must be digits, and *value is left alone on
// failure.
bool parse_number(const std::string& w, long* value) {
    if (w.empty()) return false;
    const char* p = w.c_str();
    bool negative = *p == '-';
    if (negative) ++p;
    int base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
        p += 2;
    }
    if (!*p) return false;
    long v = 0;
    for (; *p; ++p) {
        int d = (*p >= '0' && *p <= '9')                 ? *p - '0'
                : (base == 16 && *p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                : (base == 16 && *p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                                         : -1;
        if (d < 0) return false;
        v = v * base + d;
        // Tested after each digit, so v never exceeds 0xFFFFF before the next multiplication and
        // cannot overflow a long. Callers apply their own narrower ranges.
        if (v > 0xFFFFF) return false;
    }
    *value = negative ? -v : v;
    return true;
}

// Does no bounds check; the caller has to know that the bytes it will read are there.
const uint8_t* bytes_at(const std::string& s, size_t at) {
    return reinterpret_cast<const uint8_t*>(s.data() + at);
}

// A text as source: escapes for what is not plain printable ASCII, a new line after each "\n".
std::string quoted(const std::string& text, const char* indent) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            default:
                // Control and high bytes always become \xHH, so a dump is plain ASCII, needs no
                // code_page line and gives the same bytes again. The fixed two digits keep a
                // following character such as "A" from being read as part of the escape.
                if (c < 0x20 || c >= 0x7F) {
                    static const char* digits = "0123456789ABCDEF";
                    out += "\\x";
                    out += digits[c >> 4];
                    out += digits[c & 15];
                } else {
                    out += static_cast<char>(c);
                }
        }
        // Breaks the source line only if more text follows. "a\nb" becomes "a\n" on one line and
        // an indented "b" on the next, which the compiler joins again as a continued text; a final
        // newline adds no empty string.
        if (c == '\n' && i + 1 < text.size()) {
            out += "\"\n";
            out += indent;
            out += "\"";
        }
    }
    return out + "\"";
}

std::string hex_bytes(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The header line: "header", then an optional keyword line (block or version).
// The header ends at the first 1A byte of the compiled file, so it cannot hold one.
void check_header(Parser& p, const std::string& header) {
    if (header.find('\x1a') != std::string::npos) p.fail("the header text cannot hold the byte 1A");
}

bool header_line(Parser& p, const std::string& w, std::string* header, bool* seen_entry) {
    if (w != "header") return false;
    // The false result sends the caller on to its other tests with the word "header". They cannot
    // match it, and the error set here is the one that is kept.
    if (*seen_entry) return p.fail("header must come before the first entry");
    // A second header line before the first entry replaces the earlier text instead of adding to
    // it.
    header->clear();
    if (p.strings(header)) check_header(p, *header);
    return true;
}

// A line of strings alone continues the text above it (`continuing`); false when there is none,
// with `orphan` as the error.
bool continued_text(Parser& p, std::string* continuing, const std::string& header,
                    const char* orphan) {
    if (!continuing) return p.fail(orphan);
    p.strings(continuing);
    // The joined header is checked again after each continued line; comparing addresses tells it
    // from a message or title, which may hold the byte 1A.
    if (continuing == &header) check_header(p, header);
    return true;
}

}  // namespace

// Collects the texts by number, then writes the header, 1A, the six-byte block, one four-byte
// offset per number from 0 to the highest given, and the texts. Offsets count from the start of
// the index. *bytes is set only on success.
int msg_compile_source(const std::string& source, std::string* bytes, std::string* error) {
    Parser p(source);
    std::string header;
    std::string block(reinterpret_cast<const char*>(kDefaultBlock), 6);
    // The ordering gives the highest number and the order of the texts. Map nodes do not move when
    // others are added, so `continuing` can point at a stored text.
    std::map<long, std::string> messages;
    std::string* continuing = nullptr;  // the text a line of strings alone continues
    bool seen_entry = false;
    for (; !p.at_end() && p.error.empty(); p.next_line()) {
        if (p.at_line_end()) continue;
        if (source[p.pos] == '"') {
            if (!continued_text(p, continuing, header,
                                "a continued text without a message number above it"))
                break;
            continue;
        }
        std::string w = p.word();
        // Only blank lines, comments and further strings may stand between a text and its
        // continuation; any other line ends it. Those lines are handled above and do not reach
        // this reset.
        continuing = nullptr;
        if (header_line(p, w, &header, &seen_entry)) {
            continuing = &header;
            continue;
        }
        if (p.code_page_line(w, seen_entry)) continue;
        if (w == "block") {
            if (seen_entry) {
                p.fail("block must come before the first entry");
                break;
            }
            block.clear();
            for (int i = 0; i < 6; ++i) {
                long v = 0;
                // The prefix makes parse_number read hexadecimal, and the length test below then
                // demands exactly two digits: "FA" becomes "0xFA", four characters, while "1" is
                // refused.
                std::string b = "0x" + p.word();
                if (!parse_number(b, &v) || v > 255 || b.size() != 4) {
                    p.fail("block needs six bytes in hexadecimal (01 23 FA 02 01 00)");
                    break;
                }
                block += static_cast<char>(v);
            }
            if (p.error.empty() && !p.at_line_end()) p.fail("block has more than six bytes");
            continue;
        }
        long number = 0;
        if (!parse_number(w, &number) || number < 0 || number > 32767) {
            p.fail("\"" + w + "\" is not a message number (0 to 32767) nor header or block");
            break;
        }
        if (messages.count(number)) {
            p.fail("message " + std::to_string(number) + " is given twice");
            break;
        }
        // From here on header, code_page and block lines are refused.
        seen_entry = true;
        continuing = &messages[number];
        p.strings(continuing);
    }
    if (!p.error.empty()) {
        *error = p.error;
        return 1;
    }
    long highest = messages.empty() ? -1 : messages.rbegin()->first;
    // Without messages highest is -1, so the count is 0 and the index is empty.
    size_t count = static_cast<size_t>(highest + 1);
    std::string out = header;
    out += '\x1a';
    out += block;
    // Empty texts share one NUL right after the index; the others follow in number order.
    uint32_t empty_at = static_cast<uint32_t>(4 * count);
    // Starts with the NUL shared by empty texts. With message 0 "A" and message 2 "B" the index
    // takes 12 bytes: number 1, not given, points at 12, number 0 at 13 and number 2 at 15.
    std::string texts(1, '\0');
    std::vector<uint32_t> offsets(count, empty_at);
    for (const auto& [n, t] : messages) {
        if (t.empty()) continue;
        offsets[static_cast<size_t>(n)] = static_cast<uint32_t>(4 * count + texts.size());
        texts += t;
        texts += '\0';
    }
    for (uint32_t o : offsets) append_le32(out, o);
    out += texts;
    if (out.size() >= kWholeLimit) {
        *error = "the message file would be " + std::to_string(out.size()) +
                 " bytes; files loaded whole must stay below 65536 bytes";
        return 1;
    }
    *bytes = out;
    return 0;
}

int msg_dump_source(const std::string& bytes, std::string* source, std::string* error) {
    size_t mark = bytes.find('\x1a');
    // The 1A and the six block bytes must fit. A file that ends right after them is accepted.
    if (mark == std::string::npos || mark + 7 > bytes.size()) {
        *error = "not a message file: no 1Ah byte followed by the six-byte block";
        return 1;
    }
    if (bytes.size() > 0xFFFFFFFFu) {
        *error = "not a message file: larger than 4 GB";
        return 1;
    }
    const uint32_t index_start = static_cast<uint32_t>(mark + 7);
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    // The reader's own rule: an entry that points into the index or beyond the file is a number
    // without a text.
    MsgIndexCounter counter(index_start, size);
    std::vector<uint64_t> texts;
    // The file does not store how many entries the index has. Each position read is passed to the
    // counter, which decides whether another entry follows, so the add must come before the next
    // more().
    while (counter.more()) {
        // Added in 64 bits so that a large stored offset cannot wrap round to a small position.
        texts.push_back(static_cast<uint64_t>(index_start) +
                        le32(bytes_at(bytes, index_start + 4 * counter.count)));
        counter.add(texts.back());
    }
    std::string out = "# message file\nheader " + quoted(bytes.substr(0, mark), "       ") + "\n";
    out += "block " + hex_bytes(bytes.substr(mark + 1, 6)) + "\n";
    for (size_t n = 0; n < texts.size(); ++n) {
        std::string text;
        if (msg_text_in_file(texts[n], index_start, counter.count, size)) {
            size_t at = static_cast<size_t>(texts[n]);
            size_t end = bytes.find('\0', at);
            if (end == std::string::npos) {
                *error = "message " + std::to_string(n) + " has no closing NUL";
                return 1;
            }
            text = bytes.substr(at, end - at);
        }
        // Gaps may be left out because the compiler fills them with empty texts. The last number
        // is written even if empty, as the highest number sets the length of the index.
        if (text.empty() && n + 1 < texts.size()) continue;
        std::string label = std::to_string(n);
        out += label + " " + quoted(text, std::string(label.size() + 1, ' ').c_str()) + "\n";
    }
    *source = out;
    return 0;
}

// Gathers the titles and explanation pairs by error number, checks that each list is closed, then
// writes the header, 1A, four fixed bytes and the version, followed by an eight-byte table slot
// per number and the data. *bytes is set only on success.
int err_compile_source(const std::string& source, std::string* bytes, std::string* error) {
    Parser p(source);
    std::string header;
    long major = 1, minor = 0;
    struct Entry {
        std::string title;
        std::vector<std::pair<int, int>> pairs;
        // Where the error was declared, for a fault that is only found once the whole source has
        // been read.
        int line = 0;
    };
    std::map<long, Entry> entries;
    Entry* current = nullptr;
    std::string* continuing = nullptr;
    bool seen_entry = false;
    for (; !p.at_end() && p.error.empty(); p.next_line()) {
        if (p.at_line_end()) continue;
        if (source[p.pos] == '"') {
            if (!continued_text(p, continuing, header,
                                "a continued text without a header or title above it"))
                break;
            // The limit applies to the joined title, so it is tested again after every continued
            // line.
            if (current && continuing == &current->title && current->title.size() > kTitleSize - 1)
                p.fail("the title is longer than 40 bytes");
            continue;
        }
        std::string w = p.word();
        continuing = nullptr;
        if (header_line(p, w, &header, &seen_entry)) {
            continuing = &header;
            continue;
        }
        if (p.code_page_line(w, seen_entry)) continue;
        if (w == "version") {
            if (seen_entry) {
                p.fail("version must come before the first error");
                break;
            }
            if (!parse_number(p.word(), &major) || !parse_number(p.word(), &minor) || major < 0 ||
                major > 255 || minor < 0 || minor > 255 || !p.at_line_end())
                p.fail("version needs a major and a minor number (0 to 255)");
            continue;
        }
        if (w == "error") {
            long code = 0;
            if (!parse_number(p.word(), &code) || code < 0 || code > 0x7FFF) {
                p.fail("error needs a number from 0 to 32767");
                break;
            }
            if (entries.count(code)) {
                p.fail("error " + std::to_string(code) + " is given twice");
                break;
            }
            seen_entry = true;
            current = &entries[code];
            current->line = p.line;
            continuing = &current->title;
            if (!p.strings(&current->title)) break;
            if (current->title.size() > kTitleSize - 1) p.fail("the title is longer than 40 bytes");
            continue;
        }
        long context = 0, message = 0;
        // Once an error line has been read, any word that is not a keyword is taken as the context
        // of a pair for that error.
        if (!current) {
            p.fail("\"" + w + "\" is not header, version or error");
            break;
        }
        bool library_context = !w.empty() && (w[0] == 'L' || w[0] == 'l');
        if (library_context && parse_number(w.substr(1), &context) && context >= 0 &&
            context <= 0x7FFF) {
            // An L number has the high bit set: L5 is stored as 8005h, the same as writing 0x8005.
            context += 0x8000;
        } else if (library_context || !parse_number(w, &context) || context < -32768 ||
                   context > 0xFFFF) {
            p.fail("\"" + w + "\" is not a context value");
            break;
        }
        std::string m = p.word();
        if (!m.empty() && (m[0] == 'L' || m[0] == 'l')) {
            if (!parse_number(m.substr(1), &message) || message < 0 || message > 0x7FFF) {
                p.fail("\"" + m + "\" is not a library message (L0 to L32767)");
                break;
            }
            message += 0x8000;
        } else if (!parse_number(m, &message) || message < -2 || message > 0x7FFF) {
            p.fail("\"" + m + "\" is not a message number, L<number>, -1 or -2");
            break;
        }
        if (!p.at_line_end()) {
            p.fail("a pair is a context and a message, nothing more");
            break;
        }
        // Keeps a closing pair last in its list; the check after the loop then only has to catch
        // lists that were never closed.
        if (!current->pairs.empty() &&
            (current->pairs.back().second == -1 || current->pairs.back().second == -2)) {
            p.fail("a pair after the closing pair of the list would never be read");
            break;
        }
        current->pairs.emplace_back(static_cast<int>(context), static_cast<int>(message));
    }
    if (p.error.empty())
        for (const auto& [code, e] : entries) {
            bool closed = false;
            for (const auto& pr : e.pairs) closed |= pr.second == -1 || pr.second == -2;
            // `closed` is tested first because an error without pairs has no last element to look
            // at.
            if (!closed || (e.pairs.back().second != -1 && e.pairs.back().second != -2)) {
                // The parser has reached the end of the source by now, so the message is given the
                // line of the error itself.
                p.line = e.line;
                p.fail("error " + std::to_string(code) +
                       ": the explanation list must end with a pair of message -1 or -2");
                break;
            }
        }
    if (!p.error.empty()) {
        *error = p.error;
        return 1;
    }
    long highest = entries.empty() ? -1 : entries.rbegin()->first;
    size_t count = static_cast<size_t>(highest + 1);
    std::string out = header;
    out += '\x1a';
    out += "\x01\x23\xFA\x03";
    // Added as single characters because either number may be 0, which would end a string literal.
    out += static_cast<char>(major);
    out += static_cast<char>(minor);
    // The dumper looks for the 1A only at positions below 410, so a longer header would give a
    // file it refuses.
    if (header.size() >= 410) {
        *error = "the header text must be shorter than 410 bytes";
        return 1;
    }
    // Slots of numbers not given stay zero in both fields, which the dumper takes as no such
    // error. A real entry cannot look like that, since its offsets lie beyond the table.
    std::string table(8 * count, '\0');
    std::string data;
    for (const auto& [code, e] : entries) {
        // Offsets count from the start of the table. With errors 0 and 2 the table takes 24 bytes:
        // title 0 is at 24 and its list at 24 + 41 = 65; after one pair, title 2 is at 69.
        uint32_t title_at = static_cast<uint32_t>(8 * count + data.size());
        std::string record = e.title;
        record.resize(kTitleSize, '\0');
        data += record;
        uint32_t list_at = static_cast<uint32_t>(8 * count + data.size());
        for (const auto& pr : e.pairs) {
            append_le16(data, static_cast<uint16_t>(pr.first));
            append_le16(data, static_cast<uint16_t>(pr.second));
        }
        std::string entry;
        append_le32(entry, title_at);
        append_le32(entry, list_at);
        table.replace(8 * static_cast<size_t>(code), 8, entry);
    }
    *bytes = out + table + data;
    return 0;
}

// Walks the table from code 0, writing each title and then its pairs up to the closing one.
// *source is set only on success.
int err_dump_source(const std::string& bytes, std::string* source, std::string* error) {
    size_t mark = bytes.find('\x1a');
    if (mark == std::string::npos || mark >= 410 || mark + 7 > bytes.size() ||
        bytes.compare(mark + 1, 4, "\x01\x23\xFA\x03") != 0) {
        *error = "not an error file: no 1Ah within 410 bytes followed by 01 23 FA 03";
        return 1;
    }
    // Table offsets count from here, past the 1A, the four fixed bytes and the two version bytes.
    size_t base = mark + 7;
    std::string out = "# error file\nheader " + quoted(bytes.substr(0, mark), "       ") + "\n";
    out += "version " + std::to_string(static_cast<uint8_t>(bytes[mark + 5])) + " " +
           std::to_string(static_cast<uint8_t>(bytes[mark + 6])) + "\n";
    // The table runs up to the first title.
    size_t lowest = bytes.size();
    // The table has no stored length, so its end shrinks to the lowest title seen so far. With
    // base 8 and a first title at offset 8, `lowest` becomes 16; a second slot would end at 24, so
    // the loop stops.
    for (size_t code = 0; base + 8 * (code + 1) <= lowest && code < 0x8000; ++code) {
        uint32_t title_at = le32(bytes_at(bytes, base + 8 * code)),
                 list_at = le32(bytes_at(bytes, base + 8 * code + 4));
        if (title_at == 0 && list_at == 0) continue;
        if (title_at == 0 || list_at == 0 ||
            base + static_cast<uint64_t>(title_at) + kTitleSize > bytes.size() ||
            base + static_cast<uint64_t>(list_at) + 4 > bytes.size()) {
            *error = "error " + std::to_string(code) + " points outside the file";
            return 1;
        }
        if (base + title_at < lowest) lowest = base + title_at;
        std::string title = bytes.substr(base + title_at, kTitleSize - 1);
        // Drops the NUL padding; a title of the full 40 bytes has none in this range and is kept
        // whole.
        title.resize(strnlen(title.c_str(), title.size()));
        out += "error " + std::to_string(code) + " " + quoted(title, "      ") + "\n";
        for (size_t at = base + list_at;; at += 4) {
            // Tested for every pair, so a list without a closing pair ends in an error instead of
            // a read beyond the data.
            if (at + 4 > bytes.size()) {
                *error =
                    "error " + std::to_string(code) + ": the explanation list runs past the end";
                return 1;
            }
            int context = le16s(bytes_at(bytes, at)), message = le16s(bytes_at(bytes, at + 2));
            char line[64];
            // Undoes the sign extension so that the value prints as four hexadecimal digits: -1 is
            // shown as 0xFFFF, which compiles to the same two bytes.
            int shown = context & 0xFFFF;
            if (message < -2)
                format_text(line, sizeof line, "    0x%04X L%d\n", shown, message & 0x7FFF);
            else
                format_text(line, sizeof line, "    0x%04X %d\n", shown, message);
            out += line;
            if (message == -1 || message == -2) break;
        }
    }
    *source = out;
    return 0;
}

// Lists the argument kinds of a text by reducing each conversion to a common name, then sorting by
// argument if the text uses positions. Texts that take the same arguments give the same string
// whatever their wording.
std::string msg_conversions(const char* text, int* error) {
    FormatPlan plan;
    *error = format_reorder(text, {}, &plan);
    std::vector<std::string> items;
    for (const FormatItem& item : format_items(plan.format.c_str())) {
        char c = item.letter;
        if (c == '*') {
            items.push_back("*");
            continue;
        }
        // Drops items that take no argument listed here. The letters kept are grouped below by
        // argument type, so %i and %d both give "d" and %o, %x and %X give "u".
        if (!std::strchr("cdieEfgGnopsSuxX", c)) continue;
        std::string kind;
        if (c == 'd' || c == 'i')
            kind = "d";
        else if (c == 'u' || c == 'o' || c == 'x' || c == 'X')
            kind = "u";
        else if (c == 's' || c == 'S')
            kind = "s";
        else if (c == 'e' || c == 'E' || c == 'f' || c == 'g' || c == 'G')
            kind = "f";
        else
            kind = std::string(1, c);
        // The long size matters only for integers: %ld gives "ld" and %lX gives "lu", while a
        // floating conversion stays "f".
        if (item.long_size && (kind == "d" || kind == "u")) kind = "l" + kind;
        items.push_back(kind);
    }
    // With positions, argument k is the one the conversion naming k takes.
    if (!plan.order.empty()) {
        // order[i] is the argument index of conversion i. For "%2$s %1$d" the items are s, d and
        // the order is 1, 0, so the result is "d s".
        std::vector<std::string> by_argument(items.size());
        for (size_t i = 0; i < plan.order.size() && i < items.size(); ++i)
            if (plan.order[i] >= 0 && static_cast<size_t>(plan.order[i]) < items.size())
                by_argument[static_cast<size_t>(plan.order[i])] = items[i];
        items = by_argument;
    }
    std::string out;
    for (const std::string& k : items) out += (out.empty() ? "" : " ") + k;
    return out;
}
