#pragma once
// A writer beside the programs that swaps a folder for a symbolic link to another folder and
// back, again and again, for the race tests; it uses host calls only, so it may run in a
// thread beside the platform. And a view of a host tree that shows any change to it.

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

#include "temp_machine.h"

class FolderSwapper {
  public:
    // Each state is held for `hold` (none: a yield), so that swaps meet calls of every length.
    FolderSwapper(const std::string& folder, const std::string& outside,
                  std::chrono::microseconds hold = std::chrono::microseconds(0)) {
        thread_ = std::thread([this, folder, outside, hold] {
            auto pause = [hold] {
                if (hold.count() > 0)
                    std::this_thread::sleep_for(hold);
                else
                    std::this_thread::yield();
            };
            std::string aside = folder + ".real";
            while (!stop_) {
                if (rename(folder.c_str(), aside.c_str()) != 0) {
                    pause();
                    continue;
                }
                if (symlink(outside.c_str(), folder.c_str()) == 0) {
                    ++swaps_;
                    pause();
                    unlink(folder.c_str());
                }
                rename(aside.c_str(), folder.c_str());
                pause();
            }
            // The folder ends as a folder.
            struct stat st;
            if (lstat(folder.c_str(), &st) != 0 && lstat(aside.c_str(), &st) == 0)
                rename(aside.c_str(), folder.c_str());
        });
    }
    ~FolderSwapper() {
        stop_ = true;
        thread_.join();
    }
    FolderSwapper(const FolderSwapper&) = delete;
    FolderSwapper& operator=(const FolderSwapper&) = delete;
    long swaps() const { return swaps_; }

  private:
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

// Every entry below `folder`: its path below it -> bytes, mode and DOS attribute.
inline std::map<std::string, std::string> host_tree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> seen;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        struct stat st = {};
        lstat(e.path().c_str(), &st);
        char attr[64] = {};
        ssize_t n = lgetxattr(e.path().c_str(), "user.DOSATTRIB", attr, sizeof attr - 1);
        seen[fs::relative(e.path(), folder).string()] =
            read_host_file(e.path().string()) + " mode " + std::to_string(st.st_mode) + " attr " +
            (n > 0 ? std::string(attr, static_cast<size_t>(n)) : "");
    }
    return seen;
}
