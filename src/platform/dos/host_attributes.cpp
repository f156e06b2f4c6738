#include "platform/dos/internal/host_attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"

namespace {

constexpr const char* kAttrName = "user.DOSATTRIB";

// The longest attribute value read: file servers keep binary records after the text.
constexpr size_t kMaxAttrValue = 65536;

// -1 when the host keeps no attribute byte. The value starts "0x" and the byte in hex; what
// follows (a NUL and a binary record, as some file servers write) does not matter. Other forms
// are read leniently: as absent.
int read_xattr(const std::string& path) {
    char small[64];
    std::vector<char> large;
    char* buf = small;
    ssize_t n = getxattr(path.c_str(), kAttrName, small, sizeof small);
    if (n < 0 && errno == ERANGE) {
        ssize_t size = getxattr(path.c_str(), kAttrName, nullptr, 0);
        if (size <= 0) return -1;
        large.resize(std::min(static_cast<size_t>(size), kMaxAttrValue));
        n = getxattr(path.c_str(), kAttrName, large.data(), large.size());
        // A value beyond the limit, or one that grew meanwhile: its prefix is what counts.
        if (n < 0 && errno == ERANGE) n = 0;
        buf = large.data();
    }
    if (n < 3 || buf[0] != '0' || (buf[1] != 'x' && buf[1] != 'X')) return -1;
    unsigned value = 0;
    ssize_t i = 2;
    for (; i < n && std::isxdigit(static_cast<unsigned char>(buf[i])) && i < 10; ++i) {
        char c = buf[i];
        value = value * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (i == 2) return -1;
    return static_cast<int>(value & 0xFF);
}

}  // namespace

namespace {

uint8_t attributes_of(const std::string& host_path, const struct stat& st) {
    int kept = read_xattr(host_path);
    uint8_t attributes;
    if (S_ISDIR(st.st_mode)) {
        attributes = DOS_ATTR_DIRECTORY;
        if (kept >= 0)
            attributes |= static_cast<uint8_t>(
                kept & (DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM | DOS_ATTR_ARCHIVE | DOS_ATTR_READ_ONLY));
        return attributes;
    }
    attributes = kept >= 0 ? static_cast<uint8_t>(kept & ~(DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME))
                           : static_cast<uint8_t>(DOS_ATTR_ARCHIVE);
    if (!(st.st_mode & S_IWUSR)) attributes |= DOS_ATTR_READ_ONLY;
    return attributes;
}

}  // namespace

uint8_t host_get_attributes(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return 0;
    return attributes_of(host_path, st);
}

uint8_t host_attributes_of(const std::string& host_path, const struct stat& st) {
    return attributes_of(host_path, st);
}

bool host_is_read_only(const std::string& host_path) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
    // Without write permission it is read-only whatever the attribute says.
    if (!(st.st_mode & S_IWUSR)) return true;
    return (attributes_of(host_path, st) & DOS_ATTR_READ_ONLY) != 0;
}

int host_set_attributes(const std::string& host_path, uint8_t attributes) {
    struct stat st;
    if (stat(host_path.c_str(), &st) != 0) return DOS_ENOFILE;
    bool dir = S_ISDIR(st.st_mode);
    uint8_t stored = static_cast<uint8_t>(attributes & ~(DOS_ATTR_DIRECTORY | DOS_ATTR_VOLUME));
    if (dir) stored |= DOS_ATTR_DIRECTORY;
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%x", stored);
    // Hosts without extended attributes keep read-only alone, through the permission below.
    if (setxattr(host_path.c_str(), kAttrName, buf, std::strlen(buf), 0) != 0) {
        if (errno != ENOTSUP && errno != EPERM) return DOS_EACCES;
    }
    if (!dir) {
        mode_t mode = st.st_mode & 07777;
        mode_t want = (attributes & DOS_ATTR_READ_ONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                        : (mode | S_IWUSR);
        if (want != mode && chmod(host_path.c_str(), want) != 0) return DOS_EACCES;
    }
    return 0;
}
