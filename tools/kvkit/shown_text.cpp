/*
 * Both functions build a new string byte by byte, and differ only in whether backslashes and
 * double quotes gain a backslash.
 */
#include "shown_text.h"

#include <cstdio>

std::string shown_text(const std::string& bytes) {
    std::string shown;
    // Unsigned keeps %02x to two digits: a negative char for byte e9 would widen to ffffffe9.
    for (unsigned char c : bytes) {
        if (c == '\\' || c == '"') {
            shown += '\\';
            shown += static_cast<char>(c);
        } else if (c >= 32 && c < 127) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown;
}

std::string shown_message(const std::string& text) {
    std::string shown;
    for (unsigned char c : text) {
        // Backslashes pass unchanged, so text already escaped by shown_text is not escaped twice.
        if (c >= 32 && c < 127) {
            shown += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    return shown;
}
