/*
 * Judges whether a stored name may become an output file name, scanning it character by character
 * and refusing at the first fault.
 */
#include "packed/packed_name.h"

#include <cstring>

#include "locale/characters.h"
#include "platform/dos/dos_path.h"

bool packed_name_is_safe(const char* name) {
    if (!name || !*name) return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    for (const char* p = name; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // A lead byte with nothing after it is tested as a single character, so the scan cannot
        // step over the NUL.
        if (char_size(c) == 2 && p[1]) {
            ++p;  // a double-byte character: its trail byte is no separator
            continue;
        }
        if (c < 0x20 || c == 0x7F) return false;
        if (c == ':' || c == '\\' || c == '/' || c == '*' || c == '?') return false;
    }
    return !dos_is_device_name(name);
}
