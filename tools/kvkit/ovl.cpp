// kvkit ovl: builds a run-time overlay file from a readable description, and dumps one back in
// the same form, so that building a dump gives the same bytes.
//
//   header "text\r\n"        free header text before the 0x1A (escapes \r \n \t \" \\ \xHH)
//   version 4.0              major 4, minor 0 or more
//   colour 1F 1E 71 9F 9E F1 one palette of the colour set, a line each, in order
//   mono 07 0F 70 87 8F F0   one palette of the monochrome set
//   key 0 1B "Esc"           logical key, [flag XX], raw bytes (up to 6), [name]
//   key 41 entry 01 07 ...   a key table entry as its 8 bytes, when it is not a plain one
//   name "text"              names after those of the 60 keys
//   lines C4 CD B3 ...       line-drawing bytes, 58 in all over as many lines as wanted
//   entries 00 00 ...        driver entry table (120 bytes; zeros for what is left out)
//   code 90 90 ...           driver code
// "#" outside a text begins a comment.

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "host_file.h"
#include "overlay_build.h"
#include "platform/base/byte_order.h"
#include "shown_text.h"
#include "subcommand.h"
#include "ui/overlay.h"

namespace {

// Converts a run-time overlay between its file bytes and a readable description, with OverlayImage
// as the form in between. Building goes through parse_text and to_bytes, dumping through
// from_bytes and to_text. In the file, a directory of 16-bit words after the header gives the
// place of each table, counted from the directory's own start. Each pair of functions has to stay
// the exact reverse of the other, or a dump would no longer build into the same bytes.
constexpr int k_keys = 60;
constexpr int k_key_entry = 8;

// The contents of an overlay without its offsets, which to_bytes works out anew. A key entry holds
// a flag in byte 0, the number of raw bytes in byte 1 and up to six raw bytes after that.
struct OverlayImage {
    std::string header;
    uint8_t minor = 0;
    std::vector<std::array<uint8_t, 6>> colour, mono;
    std::array<std::array<uint8_t, k_key_entry>, k_keys> keys{};
    // The list has no gaps, as the file stores no key numbers: the names of keys 0, 1 and 2 are
    // names[0] to names[2].
    std::vector<std::string> names;  // index = key number (then extra names)
    std::vector<uint8_t> lines;
    std::vector<uint8_t> entries;
    std::vector<uint8_t> code;
};

// The file kvkit writes: sections in directory order, right after the directory.
bool to_bytes(const OverlayImage& img, std::vector<uint8_t>* out, std::string* error) {
    // Seven bytes follow the header text: the 0x1A, three of signature, the file type and the two
    // version numbers. With a header of 4 bytes the directory therefore starts at 11.
    out->assign(img.header.begin(), img.header.end());
    out->push_back(OVL_END_OF_TEXT);
    out->insert(out->end(), OVL_SIGNATURE, OVL_SIGNATURE + 3);
    out->push_back(OVL_FILE_TYPE);
    out->push_back(OVL_MAJOR_VERSION);
    out->push_back(img.minor);
    size_t base = out->size();
    // Room for the directory is taken now and filled at the end, when the place of each section is
    // known.
    out->resize(base + OVL_DIRECTORY_WORDS * 2, 0);
    // Kept wider than the 16 bits of the file, so that too large a value is still seen whole by
    // the check below.
    size_t offsets[OVL_DIRECTORY_WORDS] = {};
    offsets[OVL_DIR_PALETTES] = out->size() - base;
    for (const auto* set : {&img.colour, &img.mono}) {
        // Each set starts with its count in one byte, which is why parse_text stops at 255
        // palettes. Two palettes take 1 + 2 * 6 = 13 bytes.
        out->push_back(static_cast<uint8_t>(set->size()));
        for (const auto& p : *set) out->insert(out->end(), p.begin(), p.end());
    }
    offsets[OVL_DIR_KEYS] = out->size() - base;
    for (const auto& k : img.keys) out->insert(out->end(), k.begin(), k.end());
    offsets[OVL_DIR_LINES] = out->size() - base;
    out->insert(out->end(), img.lines.begin(), img.lines.end());
    offsets[OVL_DIR_NAMES] = out->size() - base;
    for (const std::string& n : img.names) {
        out->insert(out->end(), n.begin(), n.end());
        out->push_back(0);
    }
    // An empty name ends the list and is counted in its size: "Esc" and "F1" take 4 + 3 + 1 = 8
    // bytes.
    out->push_back(0);
    offsets[OVL_DIR_NAMES_SIZE] = out->size() - base - offsets[OVL_DIR_NAMES];
    offsets[OVL_DIR_ENTRIES] = out->size() - base;
    out->insert(out->end(), img.entries.begin(), img.entries.end());
    offsets[OVL_DIR_CODE] = out->size() - base;
    out->insert(out->end(), img.code.begin(), img.code.end());
    offsets[OVL_DIR_CODE_SIZE] = img.code.size();
    // The code comes last, so the distance from the base to the end is at least as large as any
    // offset or size in the directory. This one test lets them all be narrowed to 16 bits.
    if (out->size() - base > 0xFFFF) {
        *error = "the overlay's tables and code pass 64 KiB";
        return false;
    }
    for (size_t i = 0; i < OVL_DIRECTORY_WORDS; ++i)
        put_le16(&(*out)[base + i * 2], static_cast<uint16_t>(offsets[i]));
    return true;
}

// Follows the directory wherever it points, so the sections may lie in another order than to_bytes
// gives them. On failure *img may be partly filled.
bool from_bytes(const std::vector<uint8_t>& b, OverlayImage* img, std::string* error) {
    // The search for the end of the header stops at the end of a short file or at the search
    // limit, whichever comes first.
    size_t limit = b.size() < OVL_HEADER_SEARCH ? b.size() : OVL_HEADER_SEARCH;
    size_t mark = 0;
    while (mark < limit && b[mark] != OVL_END_OF_TEXT) ++mark;
    if (mark == limit) {
        *error = "no 0x1A within the first 410 bytes: not a run-time overlay file";
        return false;
    }
    // The length is tested first, so that the comparisons after it and the reading of the
    // directory stay inside the file.
    if (mark + OVL_PREFIX_SIZE + OVL_DIRECTORY_WORDS * 2 > b.size() ||
        std::memcmp(&b[mark + 1], OVL_SIGNATURE, 3) != 0 || b[mark + 4] != OVL_FILE_TYPE ||
        b[mark + 5] != OVL_MAJOR_VERSION) {
        *error = "wrong signature, file type or version: not a run-time overlay file";
        return false;
    }
    img->header.assign(b.begin(), b.begin() + static_cast<long>(mark));
    img->minor = b[mark + 6];
    size_t base = mark + OVL_PREFIX_SIZE;
    uint16_t dir[OVL_DIRECTORY_WORDS];
    for (size_t i = 0; i < OVL_DIRECTORY_WORDS; ++i) dir[i] = le16(&b[base + i * 2]);
    // Checks that `count` bytes at `offset` from the base lie in the file, and sets *error if not.
    // Each section is tested with it before it is read.
    auto need = [&](size_t offset, size_t count, const char* what) {
        if (base + offset + count <= b.size()) return true;
        *error = std::string("the file ends inside its ") + what;
        return false;
    };
    // `at` runs on through both sets, since only the colour palettes have a place in the directory
    // and the monochrome ones follow them directly.
    size_t at = dir[OVL_DIR_PALETTES];
    for (auto* set : {&img->colour, &img->mono}) {
        if (!need(at, 1, "palettes")) return false;
        size_t count = b[base + at++];
        // A second test is needed because the number of palettes is known only after the count
        // byte is read.
        if (!need(at, count * 6, "palettes")) return false;
        set->assign(count, {});
        for (size_t p = 0; p < count; ++p, at += 6) std::memcpy((*set)[p].data(), &b[base + at], 6);
    }
    if (!need(dir[OVL_DIR_KEYS], OVL_KEY_TABLE_SIZE, "key table")) return false;
    for (int k = 0; k < k_keys; ++k)
        std::memcpy(img->keys[k].data(), &b[base + dir[OVL_DIR_KEYS] + k * k_key_entry],
                    k_key_entry);
    if (!need(dir[OVL_DIR_LINES], OVL_LINE_TABLE_SIZE, "line-drawing table")) return false;
    img->lines.assign(
        b.begin() + static_cast<long>(base + dir[OVL_DIR_LINES]),
        b.begin() + static_cast<long>(base + dir[OVL_DIR_LINES] + OVL_LINE_TABLE_SIZE));
    if (!need(dir[OVL_DIR_NAMES], dir[OVL_DIR_NAMES_SIZE], "key names")) return false;
    img->names.clear();
    // Bounded by the size from the directory, so a last name without its zero byte ends there and
    // does not run into the next section.
    for (size_t p = 0; p < dir[OVL_DIR_NAMES_SIZE];) {
        const uint8_t* s = &b[base + dir[OVL_DIR_NAMES] + p];
        size_t n = 0;
        while (p + n < dir[OVL_DIR_NAMES_SIZE] && s[n] != 0) ++n;
        // An empty name is the end mark that to_bytes writes; whatever the section holds after it
        // is not read.
        if (n == 0) break;
        img->names.emplace_back(reinterpret_cast<const char*>(s), n);
        p += n + 1;
    }
    if (!need(dir[OVL_DIR_ENTRIES], OVL_ENTRY_TABLE_SIZE, "driver entry table")) return false;
    img->entries.assign(
        b.begin() + static_cast<long>(base + dir[OVL_DIR_ENTRIES]),
        b.begin() + static_cast<long>(base + dir[OVL_DIR_ENTRIES] + OVL_ENTRY_TABLE_SIZE));
    if (!need(dir[OVL_DIR_CODE], dir[OVL_DIR_CODE_SIZE], "driver code")) return false;
    img->code.assign(
        b.begin() + static_cast<long>(base + dir[OVL_DIR_CODE]),
        b.begin() + static_cast<long>(base + dir[OVL_DIR_CODE] + dir[OVL_DIR_CODE_SIZE]));
    return true;
}

// Writes a text so that tokenize reads the same bytes back. The characters are taken as unsigned,
// or a byte such as 0x84 could print with its sign extended where char is signed.
std::string quoted(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c > 0x7E) {
            char hex[8];
            // Two digits without exception, as tokenize takes exactly two: byte 1 followed by "A"
            // is written "\x01A" and read back as two characters.
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

std::string hex_bytes(const uint8_t* p, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        // Just enough for a blank, two digits and the closing zero.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%s%02X", i ? " " : "", p[i]);
        out += hex;
    }
    return out;
}

// Sixteen bytes a line: the 58 line-drawing bytes make three full lines and one of 10. parse_text
// joins lines of the same word again. No bytes give no line.
void hex_block(std::string* out, const char* word, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i += 16) {
        size_t n = bytes.size() - i < 16 ? bytes.size() - i : 16;
        *out += std::string(word) + " " + hex_bytes(&bytes[i], n) + "\n";
    }
}

std::string to_text(const OverlayImage& img) {
    std::string out = "header " + quoted(img.header) + "\n";
    out += "version 4." + std::to_string(img.minor) + "\n";
    for (const auto& p : img.colour) out += "colour " + hex_bytes(p.data(), 6) + "\n";
    for (const auto& p : img.mono) out += "mono " + hex_bytes(p.data(), 6) + "\n";
    for (int k = 0; k < k_keys; ++k) {
        const auto& e = img.keys[k];
        bool named = static_cast<size_t>(k) < img.names.size();
        // An entry is plain when its count is at most 6 and the bytes behind the raw ones are
        // zero. 00 01 1B 00 00 00 00 00 can be written as "1B", but with 05 in byte 3 it needs the
        // "entry" form, or the 05 would be lost.
        bool plain = e[1] <= 6;
        for (int i = 2 + e[1]; plain && i < k_key_entry; ++i) plain = e[i] == 0;
        bool blank = e[0] == 0 && e[1] == 0 && plain;
        // An all-zero key without a name can be left out, because parse_text starts with all keys
        // zero.
        if (blank && !named) continue;
        std::string line = "key " + std::to_string(k);
        if (!plain) {
            line += " entry " + hex_bytes(e.data(), k_key_entry);
        } else {
            if (e[0] != 0) line += " flag " + hex_bytes(&e[0], 1);
            if (e[1] > 0) line += " " + hex_bytes(&e[2], e[1]);
        }
        // The name goes last, the only place on the line where parse_text looks for it.
        if (named) line += " " + quoted(img.names[k]);
        out += line + "\n";
    }
    for (size_t n = k_keys; n < img.names.size(); ++n) out += "name " + quoted(img.names[n]) + "\n";
    hex_block(&out, "lines", img.lines);
    bool any_entry = false;
    for (uint8_t b : img.entries) any_entry |= b != 0;
    // A table of zeros is left out, since parse_text fills a missing or short one up with zeros.
    // The code has no such default and is written whenever there is any.
    if (any_entry) hex_block(&out, "entries", img.entries);
    hex_block(&out, "code", img.code);
    return out;
}

// `quoted` keeps a text apart from a bare word with the same letters, and lets an empty text exist
// as a token.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits one line into words and texts and undoes the escapes of quoted. False with the reason in
// *error, to which the caller adds the line number.
bool tokenize(const std::string& line, std::vector<Token>* tokens, std::string* error) {
    tokens->clear();
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            // Reached only outside a text, as the loop below takes a whole text at once; a "#"
            // within quotes is an ordinary character.
            break;
        } else if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    *error = "a text has no closing quote";
                    return false;
                }
                char d = line[i++];
                if (d == '"') break;
                if (d != '\\') {
                    t.text += d;
                    continue;
                }
                if (i >= line.size()) {
                    *error = "a text ends in a backslash";
                    return false;
                }
                char e = line[i++];
                if (e == 'r')
                    t.text += '\r';
                else if (e == 'n')
                    t.text += '\n';
                else if (e == 't')
                    t.text += '\t';
                else if (e == '"' || e == '\\')
                    t.text += e;
                else if (e == 'x' && i + 1 < line.size() &&
                         std::isxdigit(static_cast<unsigned char>(line[i])) &&
                         std::isxdigit(static_cast<unsigned char>(line[i + 1]))) {
                    // Both digits were tested in the condition, so stoi cannot throw here.
                    t.text += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
                    i += 2;
                } else {
                    *error = std::string("unknown escape \\") + e;
                    return false;
                }
            }
            tokens->push_back(t);
        } else {
            Token t;
            // A quote or "#" ends a word even without a blank: 1B"Esc" gives two tokens, and 90#x
            // gives only 90.
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) &&
                   line[i] != '"' && line[i] != '#')
                t.text += line[i++];
            tokens->push_back(t);
        }
    }
    return true;
}

// Takes one or two hex digits, so "7" is 0x07. *out is left alone when the token is refused.
bool hex_byte(const Token& t, uint8_t* out) {
    if (t.quoted || t.text.empty() || t.text.size() > 2) return false;
    // Each character is tested because stoi alone would take "+1" and would read "1G" as 1.
    for (char c : t.text)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    *out = static_cast<uint8_t>(std::stoi(t.text, nullptr, 16));
    return true;
}

// Adds to *out and does not clear it, which lets several "lines", "entries" or "code" lines build
// one table. With nothing from `from` on it succeeds and adds nothing.
bool hex_list(const std::vector<Token>& t, size_t from, std::vector<uint8_t>* out) {
    for (size_t i = from; i < t.size(); ++i) {
        uint8_t b;
        if (!hex_byte(t[i], &b)) return false;
        out->push_back(b);
    }
    return true;
}

// Expects a fresh OverlayImage, since palettes and tables are appended to it. Lines may come in
// any order; what concerns the description as a whole is checked after the last one.
bool parse_text(const std::string& text, OverlayImage* img, std::string* error) {
    // Names are held by key number until the end, because the keys may be given in any order.
    std::vector<std::string> key_names(k_keys);
    std::vector<bool> key_named(k_keys, false), key_seen(k_keys, false);
    std::vector<std::string> extra_names;
    bool have_header = false;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Gives false back, so that a caller can report and leave in one statement.
    auto fail = [&](const std::string& what) {
        *error = number > 0 ? "line " + std::to_string(number) + ": " + what : what;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<Token> t;
        std::string why;
        if (!tokenize(line, &t, &why)) return fail(why);
        if (t.empty()) continue;
        const std::string& word = t[0].text;
        if (t[0].quoted) return fail("a line starts with a word, not a text");
        if (word == "header") {
            if (t.size() != 2 || !t[1].quoted) return fail("header takes one text");
            // from_bytes takes the first 0x1A as the end of the header and looks for it only near
            // the start, so such a byte in the text or a longer text would make a file that cannot
            // be read back.
            if (t[1].text.find(static_cast<char>(OVL_END_OF_TEXT)) != std::string::npos ||
                t[1].text.size() >= OVL_HEADER_SEARCH)
                return fail("the header text must be shorter than 410 bytes and hold no 0x1A");
            img->header = t[1].text;
            have_header = true;
        } else if (word == "version") {
            unsigned major = 0, minor = 0;
            // Catches anything behind the number: "4.1" gives two conversions and is accepted,
            // "4.1x" gives three and is refused.
            char tail = 0;
            if (t.size() != 2 ||
                std::sscanf(t[1].text.c_str(), "%u.%u%c", &major, &minor, &tail) != 2 ||
                major != OVL_MAJOR_VERSION || minor > 255)
                return fail("version takes 4.N (N from 0 to 255)");
            img->minor = static_cast<uint8_t>(minor);
        } else if (word == "colour" || word == "mono") {
            std::vector<uint8_t> b;
            if (!hex_list(t, 1, &b) || b.size() != 6) return fail(word + " takes 6 bytes in hex");
            auto& set = word == "colour" ? img->colour : img->mono;
            if (set.size() == 255) return fail("a palette set holds at most 255 palettes");
            std::array<uint8_t, 6> p;
            std::memcpy(p.data(), b.data(), 6);
            set.push_back(p);
        } else if (word == "key") {
            if (t.size() < 2 || t[1].quoted) return fail("key takes a key number");
            char* end = nullptr;
            long k = std::strtol(t[1].text.c_str(), &end, 10);
            // The whole word has to be a number: for "4x" `end` stops at the x.
            if (*end || k < 0 || k >= k_keys) return fail("key numbers go from 0 to 59");
            if (key_seen[k]) return fail("key " + std::to_string(k) + " is given twice");
            key_seen[k] = true;
            size_t last = t.size();
            // t[1] is known to be unquoted, so a quoted last token is at least the third one.
            // `last` is then never below 2, and the range copied below is valid.
            if (t.back().quoted) {
                key_names[k] = t.back().text;
                key_named[k] = true;
                if (key_names[k].empty()) return fail("a key name cannot be empty");
                --last;
            }
            std::vector<Token> rest(t.begin() + 2, t.begin() + static_cast<long>(last));
            auto& e = img->keys[k];
            e.fill(0);
            std::vector<uint8_t> b;
            if (!rest.empty() && rest[0].text == "entry") {
                if (!hex_list(rest, 1, &b) || b.size() != k_key_entry)
                    return fail("entry takes the 8 bytes of a key table entry");
                // The 8 bytes are stored as given, without the limit on raw bytes, since this form
                // exists for entries that the plain one cannot express.
                std::memcpy(e.data(), b.data(), k_key_entry);
                continue;
            }
            size_t from = 0;
            if (!rest.empty() && rest[0].text == "flag") {
                if (rest.size() < 2 || !hex_byte(rest[1], &e[0]))
                    return fail("flag takes a byte in hex");
                // Skips the word "flag" and its byte; the raw bytes follow.
                from = 2;
            }
            if (!hex_list(rest, from, &b)) return fail("a key's raw bytes are bytes in hex");
            // An entry has 8 bytes, of which the flag and the count take 2. The test has to come
            // before the copy below.
            if (b.size() > 6) return fail("a key has at most 6 raw bytes");
            e[1] = static_cast<uint8_t>(b.size());
            std::memcpy(&e[2], b.data(), b.size());
        } else if (word == "name") {
            if (t.size() != 2 || !t[1].quoted || t[1].text.empty())
                return fail("name takes one text");
            extra_names.push_back(t[1].text);
        } else if (word == "lines" || word == "entries" || word == "code") {
            auto& target = word == "lines"     ? img->lines
                           : word == "entries" ? img->entries
                                               : img->code;
            if (!hex_list(t, 1, &target)) return fail(word + " takes bytes in hex");
        } else {
            return fail("unknown word " + word);
        }
    }
    number = 0;  // what follows is about the whole description
    if (!have_header) return fail("no header line");
    // Names are stored one after another: key n's name is the n-th.
    int named = 0;
    while (named < k_keys && key_named[named]) ++named;
    // With names on keys 0, 1 and 3, `named` is 2 and key 3 is refused: its name would be stored
    // third and read back as that of key 2.
    for (int k = named; k < k_keys; ++k)
        if (key_named[k])
            return fail("key " + std::to_string(k) + " has a name but key " +
                        std::to_string(named) + " has none: names go from key 0 on without a gap");
    // With fewer than 60 key names an extra name would take the place of the next key's name.
    if (!extra_names.empty() && named < k_keys)
        return fail("name lines follow the names of all 60 keys");
    if (img->lines.size() != OVL_LINE_TABLE_SIZE)
        return fail("lines: 58 line-drawing bytes are needed, " +
                    std::to_string(img->lines.size()) + " are given");
    if (img->entries.size() > OVL_ENTRY_TABLE_SIZE)
        return fail("entries: the driver entry table has 120 bytes");
    // A short table is filled up with zeros, so from_bytes finds the full 120 bytes that it
    // expects.
    img->entries.resize(OVL_ENTRY_TABLE_SIZE, 0);
    img->names.assign(key_names.begin(), key_names.begin() + named);
    img->names.insert(img->names.end(), extra_names.begin(), extra_names.end());
    return true;
}

}  // namespace

// *bytes is set only on success; after a failure it keeps what it held and *error has the reason.
bool ovl_build_text(const std::string& text, std::string* bytes, std::string* error) {
    OverlayImage img;
    std::vector<uint8_t> out;
    if (!parse_text(text, &img, error) || !to_bytes(img, &out, error)) return false;
    bytes->assign(out.begin(), out.end());
    return true;
}

namespace {

// The arguments have fixed places: "build" takes SOURCE -o FILE in that order and "dump" one file.
// Anything else gets the usage text and 2.
int run_ovl(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "build") == 0 && std::strcmp(argv[3], "-o") == 0) {
        std::string text, error;
        if (!read_host_file(argv[2], &text, &error)) {
            std::fprintf(stderr, "kvkit ovl: %s\n", error.c_str());
            return 1;
        }
        OverlayImage img;
        std::vector<uint8_t> bytes;
        if (!parse_text(text, &img, &error) || !to_bytes(img, &bytes, &error)) {
            std::fprintf(stderr, "kvkit ovl: %s: %s\n", argv[2], shown_message(error).c_str());
            return 1;
        }
        // Opened only after the description has been turned into bytes, so a faulty one does not
        // empty an existing overlay.
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        out.close();
        // Covers opening, writing and closing at once, as the stream keeps an earlier failure.
        if (!out) {
            std::fprintf(stderr, "kvkit ovl: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) {
        std::string data, error;
        if (!read_host_file(argv[2], &data, &error)) {
            std::fprintf(stderr, "kvkit ovl: %s\n", error.c_str());
            return 1;
        }
        std::vector<uint8_t> bytes(data.begin(), data.end());
        OverlayImage img;
        if (!from_bytes(bytes, &img, &error)) {
            std::fprintf(stderr, "kvkit ovl: %s: %s\n", argv[2], shown_message(error).c_str());
            return 1;
        }
        std::vector<uint8_t> again;
        // The image is built again to see whether the dump would give the same file. The note
        // begins with "#", so the output can still be fed to the build as it is.
        if (!to_bytes(img, &again, &error) || again != bytes)
            std::printf(
                "# note: this file is not laid out as kvkit lays out overlays; building this\n"
                "# description gives the same tables in kvkit's layout\n");
        std::string text = to_text(img);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    }
    std::fprintf(stderr, "usage: kvkit ovl build SOURCE -o FILE\n       kvkit ovl dump FILE\n");
    return 2;
}

const bool registered = register_subcommand(
    {"ovl", run_ovl, "ovl build SOURCE -o FILE | ovl dump FILE",
     "      build a run-time overlay file from its description, or print one as\n"
     "      its description (which builds into the same bytes)\n"});

}  // namespace
