// Key scripts for the headless screen.

#include "platform/screen/key_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "platform/base/ascii.h"
#include "platform/base/code_page.h"
#include "platform/base/cp437.h"
#include "platform/dos/dos_country.h"
#include "platform/screen/pc_keys.h"
#include "platform/screen/screen.h"

namespace {

// Strips blanks from both ends. An all-blank string comes back empty, because the second loop
// stops where the first one did.
std::string trim(const std::string& s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// A comment after an entry begins at a "#" after a blank.
std::string strip_comment(const std::string& s) {
    // Starts at 1 because a "#" needs a character before it to count. The blank before the "#"
    // stays in the result, so "dump # all" becomes "dump " and the caller trims again.
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] == '#' && std::isspace(static_cast<unsigned char>(s[i - 1])))
            return s.substr(0, i);
    return s;
}

// Converts the text between the first and the last quote to bytes of the current code page. The
// caller must have checked that there are two quotes. Quotes in between need no escape: "a"b"
// gives a"b. Whatever follows the last quote is ignored.
std::string typed_text(const std::string& quoted, int* refused) {
    size_t first = quoted.find('"'), last = quoted.rfind('"');
    std::string inner = quoted.substr(first + 1, last - first - 1);
    std::string out;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(inner.data());
    size_t n = inner.size();
    int page = dos_code_page();
    while (n > 0) {
        char32_t cp = 0;
        int length = utf8_decode(p, n, &cp);
        uint8_t bytes[2];
        int count = length > 0 ? code_page_from_unicode(page, cp, bytes) : 0;
        if (length <= 0) {
            // Not UTF-8: the byte as it stands.
            length = 1;
            bytes[0] = p[0];
            count = 1;
        }
        // A character the page cannot hold adds no bytes and is only counted, so the rest of the
        // text is still typed.
        if (count == 0) ++*refused;
        out.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
        p += length;
        n -= static_cast<size_t>(length);
    }
    return out;
}

// Matches a whole leading word: "idle 3" matches "idle" and leaves "3" in *rest, while "idle3"
// does not match. *rest is written only on a match.
bool word_is(const std::string& entry, const char* word, std::string* rest) {
    size_t n = std::char_traits<char>::length(word);
    if (entry.size() < n || !ascii_equal_n(entry.c_str(), word, n)) return false;
    if (entry.size() > n && !std::isspace(static_cast<unsigned char>(entry[n]))) return false;
    *rest = trim(entry.substr(n));
    return true;
}

KeyScriptStep error_step(int line, const std::string& message) {
    KeyScriptStep s;
    s.kind = KeyScriptKind::error;
    s.line = line;
    s.message = message;
    return s;
}

}  // namespace

void key_script_set_text(KeyScript* script, const std::string& text, const std::string& name) {
    script->name = name;
    script->lines.clear();
    script->next = 0;
    size_t start = 0;
    // With <=, text that is empty or ends in a newline gives one last empty line, which
    // key_script_next skips. The loop ends because start becomes text.size() + 1 after that line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        script->lines.push_back(line);
        start = end + 1;
    }
}

// Returns 0, or 1 with *error set when the file cannot be opened; the script then keeps its
// earlier lines and position.
int key_script_load(KeyScript* script, const std::string& path, std::string* error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read the key script " + path;
        return 1;
    }
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
    std::fclose(f);
    key_script_set_text(script, text, path);
    return 0;
}

KeyScriptStep key_script_next(KeyScript* script) {
    while (script->next < script->lines.size()) {
        // Moving on before parsing makes the line number count from 1 and uses up the line even
        // when it is wrong, so the call after an error step goes on with the following line.
        int line = static_cast<int>(++script->next);
        std::string entry = trim(script->lines[script->next - 1]);
        if (entry.empty() || entry[0] == '#') continue;
        KeyScriptStep step;
        step.line = line;
        // Quoted text is handled before comments are stripped, since a " #" inside the quotes is
        // part of the text.
        if (entry[0] == '"') {
            if (entry.size() < 2 || entry.rfind('"') == 0)
                return error_step(line, "a text needs a closing quote");
            step.kind = KeyScriptKind::keys;
            step.bytes = typed_text(entry, &step.refused);
            return step;
        }
        entry = trim(strip_comment(entry));
        std::string rest;
        if (word_is(entry, "dump", &rest)) {
            if (rest.empty()) {
                step.kind = KeyScriptKind::dump;
            } else if (ascii_equal(rest.c_str(), "attributes")) {
                step.kind = KeyScriptKind::dump_attributes;
            } else {
                return error_step(line, "dump takes nothing or \"attributes\"");
            }
            return step;
        }
        if (word_is(entry, "medium", &rest)) {
            char letter = 0;
            int number = 0;
            char tail = 0;
            // The first pattern takes "A: 2", the second "A 2". Exactly two conversions must
            // succeed: a third means something follows the number, as in "A: 2 x".
            if ((std::sscanf(rest.c_str(), "%c: %d %c", &letter, &number, &tail) != 2 &&
                 std::sscanf(rest.c_str(), "%c %d %c", &letter, &number, &tail) != 2) ||
                !std::isalpha(static_cast<unsigned char>(letter)) || number < 1)
                return error_step(line, "medium takes a drive and a number: medium A: 2");
            step.kind = KeyScriptKind::medium;
            // Both values count from 0 in the step: "medium A: 2" gives drive 0 and medium 1.
            step.drive = ascii_upper(static_cast<unsigned char>(letter)) - 'A';
            step.medium = number - 1;
            return step;
        }
        if (word_is(entry, "idle", &rest)) {
            char* end = nullptr;
            // A bare "idle" means one wait and leaves end null, hence the null test below. The
            // upper limit also keeps the later cast to int in range.
            long count = rest.empty() ? 1 : std::strtol(rest.c_str(), &end, 10);
            if ((end && *end) || count < 1 || count > 1000000)
                return error_step(line, "idle takes a count of waits");
            step.kind = KeyScriptKind::idle;
            step.count = static_cast<int>(count);
            return step;
        }
        if (word_is(entry, "raw", &rest)) {
            const char* p = rest.c_str();
            while (*p) {
                char* end = nullptr;
                long b = std::strtol(p, &end, 16);
                // Rejects a token without hex digits, a value over one byte (1FF is 511) and
                // digits that run into other characters (3Bx).
                if (end == p || b < 0 || b > 255 ||
                    (*end && !std::isspace(static_cast<unsigned char>(*end))))
                    return error_step(line, "raw takes bytes in hex: raw 00 3B");
                step.bytes.push_back(static_cast<char>(b));
                p = end;
                while (std::isspace(static_cast<unsigned char>(*p))) ++p;
            }
            if (step.bytes.empty()) return error_step(line, "raw takes bytes in hex: raw 00 3B");
            step.kind = KeyScriptKind::keys;
            return step;
        }
        uint8_t bytes[8];
        int n = 0;
        // The screen's resolver, if there is one, is asked first; the general key names are tried
        // only when it gives no bytes.
        if (KeyNameResolver resolve = screen_key_name_resolver())
            n = resolve(entry.c_str(), bytes, static_cast<int>(sizeof bytes));
        if (n <= 0) n = pc_key_bytes_by_name(entry.c_str(), bytes);
        if (n <= 0) return error_step(line, "no key is named \"" + entry + "\"");
        step.kind = KeyScriptKind::keys;
        // The length is passed explicitly because a key's bytes may begin with 00, which would end
        // a C string.
        step.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
        return step;
    }
    // Once the lines run out, each further call returns an end step again until the script is
    // given new text.
    KeyScriptStep end;
    end.kind = KeyScriptKind::end;
    return end;
}
