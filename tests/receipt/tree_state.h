#pragma once
// The whole state of a host folder as DOS sees it and more: every name, the bytes of every
// file, the DOS attributes kept beside them, the permission bits and the modification times to
// the nanosecond. Two equal states are the same tree byte for byte.

#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "fat_tools.h"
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
                            std::to_string(sb.st_mtim.tv_sec) + "." +
                            std::to_string(sb.st_mtim.tv_nsec);
        if (S_ISREG(sb.st_mode)) state += " " + read_host_file(path);
        out[path.substr(root.size())] = state;
    }
    return out;
}

// What a FAT image holds as mtools reads it: every file's bytes and date (through a copy in
// IMAGE.files beside it), and every attribute.
inline std::map<std::string, std::string> image_tree(const std::string& image) {
    std::string out = image + ".files";
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    mtools({"mcopy", "-s", "-m", "-n", "-i", image, "::/*", out + "/"});
    auto tree = tree_state(out);
    // Each file's attributes, in name order (the places of entries in a folder are no matter).
    std::istringstream lines(mtools({"mattrib", "-/", "-i", image, "::"}).out);
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 13) tree["attributes of " + line.substr(13)] = line.substr(0, 13);
    return tree;
}

// A FAT16 image made anew from a host folder's tree (dates kept), as mtools copies it.
inline void image_from_folder(const std::string& image, const std::string& folder) {
    make_fat_image(image, 16384, 16);
    std::vector<std::string> copy{"mcopy", "-s", "-m", "-i", image};
    for (const auto& e : std::filesystem::directory_iterator(folder))
        copy.push_back(e.path().string());
    copy.push_back("::/");
    ToolRun copied = mtools(copy);
    EXPECT_EQ(copied.exit_code, 0) << copied.out;
}

// The first difference of two states, for a message; "" when they are equal.
inline std::string tree_difference(const std::map<std::string, std::string>& a,
                                   const std::map<std::string, std::string>& b) {
    for (const auto& [path, state] : a) {
        auto other = b.find(path);
        if (other == b.end()) return path + " is gone";
        if (other->second != state)
            return path + " differs: " + state.substr(0, 60) + " / " + other->second.substr(0, 60);
    }
    for (const auto& [path, state] : b)
        if (!a.count(path)) return path + " is new";
    return "";
}
