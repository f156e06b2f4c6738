#pragma once
// ASCII letter case: a-z against A-Z and nothing else. DOS names, key names and the kit's
// keywords fold so whatever the host's C locale says; bytes 80h and above (the code page's own
// letters) stay as they are, and only the country's table upper-cases those.

#include <cstddef>
#include <string>
#include <string_view>

constexpr char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr unsigned char ascii_upper(unsigned char c) {
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
constexpr char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_upper(std::string text) {
    for (char& c : text) c = ascii_upper(c);
    return text;
}
inline std::string ascii_lower(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// Whether two NUL-terminated texts are the same but for ASCII case.
constexpr bool ascii_equal(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (ascii_upper(*a) != ascii_upper(*b)) return false;
    return *a == *b;
}

// The same for at most the first `n` characters (either text may end sooner, as both then do).
constexpr bool ascii_equal_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
        if (!a[i]) return true;
    }
    return true;
}

// Whether `text` begins with `prefix` but for ASCII case.
constexpr bool ascii_starts_with(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (ascii_upper(text[i]) != ascii_upper(prefix[i])) return false;
    return true;
}
