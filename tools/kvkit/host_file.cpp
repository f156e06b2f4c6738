/*
 * Reads a host file into a string in blocks, binary and unchanged, and turns each failure into a
 * message with the path.
 */
#include "host_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool read_host_file(const std::string& path, std::string* bytes, std::string* error) {
    struct stat st;
    // Some systems let fopen open a folder, so it is refused before opening.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = path + " is a folder";
        return false;
    }
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    bytes->clear();
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes->append(block, n);
    bool ok = !std::ferror(f);
    // Saved first, because fclose may change errno.
    int saved = errno;
    std::fclose(f);
    if (!ok) *error = "cannot read " + path + ": " + std::strerror(saved);
    return ok;
}
