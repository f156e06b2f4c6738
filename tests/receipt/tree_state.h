#pragma once
// The whole state of a host folder as DOS sees it and more: every name, the bytes of every
// file, the DOS attributes kept beside them, the permission bits and the modification times to
// the nanosecond. Two equal states are the same tree byte for byte.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <map>
#include <string>

#include "temp_machine.h"

inline std::map<std::string, std::string> tree_state(const std::string& root) {
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
        std::string path = e.path().string();
        struct stat sb;
        lstat(path.c_str(), &sb);
        char attr[32] = {};
        getxattr(path.c_str(), "user.DOSATTRIB", attr, sizeof attr - 1);
        std::string state = std::to_string(sb.st_mode) + " " + attr + " " +
                            std::to_string(sb.st_mtim.tv_sec) + "." + std::to_string(sb.st_mtim.tv_nsec);
        if (S_ISREG(sb.st_mode)) state += " " + read_host_file(path);
        out[path.substr(root.size())] = state;
    }
    return out;
}

// The first difference of two states, for a message; "" when they are equal.
inline std::string tree_difference(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
    for (const auto& [path, state] : a) {
        auto other = b.find(path);
        if (other == b.end()) return path + " is gone";
        if (other->second != state) return path + " differs: " + state.substr(0, 60) + " / " + other->second.substr(0, 60);
    }
    for (const auto& [path, state] : b)
        if (!a.count(path)) return path + " is new";
    return "";
}
