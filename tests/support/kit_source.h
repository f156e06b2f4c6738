#pragma once
// A kit source folder as an author writes it for `kvkit kit build`, in a temporary directory:
// PACKING.LST, DEFAULT.RSP, the entries' files under files/, the kit's English message sources
// and its overlay description; and runs of build/bin/kvkit kit build on it.

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "temp_machine.h"

class KitSource {
  public:
    KitSource() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kvkit-source-XXXXXX").string();
        root_ = mkdtemp(pattern.data()) ? pattern : "";
        namespace fs = std::filesystem;
        fs::create_directories(source() + "/messages");
        for (const char* name : {"install.msg.src", "panellib.msg.src", "panellib.idx.src"})
            fs::copy_file(std::string(KV_SOURCE_DIR) + "/kit/messages/" + name,
                          source() + "/messages/" + name);
        fs::create_directories(source() + "/overlay");
        fs::copy_file(std::string(KV_SOURCE_DIR) + "/kit/overlay/RUN.ovl.txt",
                      source() + "/overlay/RUN.ovl.txt");
    }
    ~KitSource() {
        std::error_code ec;
        if (!root_.empty()) std::filesystem::remove_all(root_, ec);
    }
    KitSource(const KitSource&) = delete;
    KitSource& operator=(const KitSource&) = delete;

    const std::string& root() const { return root_; }
    std::string source() const { return root_ + "/source"; }
    std::string out() const { return root_ + "/out"; }

    void write(const std::string& path, const std::string& bytes) const {
        write_host_file(source() + "/" + path, bytes);
    }
    // An entry's file under files/ ("BIN/TOOL.EXE").
    void file(const std::string& path, const std::string& bytes) const {
        write("files/" + path, bytes);
    }

    // Bytes that do not pack smaller (a fixed pseudo-random sequence), and bytes that do.
    static std::string noise(size_t n, uint32_t seed) {
        std::string s(n, '\0');
        uint32_t x = seed * 2654435761u + 1;
        for (size_t i = 0; i < n; ++i) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            s[i] = static_cast<char>(x >> 24);
        }
        return s;
    }
    static std::string text(size_t n, uint32_t seed) {
        std::string s;
        for (uint32_t i = 0; s.size() < n; ++i)
            s += "Line " + std::to_string(i * 7 + seed) + " of the client's notes.\r\n";
        return s.substr(0, n);
    }

    // kvkit kit build SOURCE -o OUT with the arguments (and environment) given.
    ProgramRun build(const std::vector<std::string>& args = {},
                     const std::vector<std::string>& env = {}, const std::string& out = "") const {
        std::vector<std::string> argv{
            std::string(KV_BIN_DIR) + "/kvkit", "kit", "build", source(), "-o",
            out.empty() ? this->out() : out};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> all{"TZ=UTC", "SOURCE_DATE_EPOCH="};
        all.insert(all.end(), env.begin(), env.end());
        return run_program(argv, all);
    }

  private:
    std::string root_;
};

// A kit whose modules need three 360 KiB disks: files that do not pack (their sizes on a disk
// are their own) and two small texts that do. Disk 1 has room left after the Client module's
// first file, but the second no longer fits; the Remote module's small text would still fit on
// disk 1 or 2, but an installation reaches it after the file before it asked for disk 3.
inline const char k_three_disk_list[] =
    "Test kit: the build writes f[] and s[] in.\r\n"
    "BEGIN_MODULES\r\n"
    "    A_MODULE n[Common] c[Always]\r\n"
    "    A_MODULE n[Client] c[Client]\r\n"
    "    A_MODULE n[Windows] c[Windows]\r\n"
    "    A_MODULE n[Remote] c[Remote]\r\n"
    "END_MODULES\r\n"
    "BEGIN_GROUP n[Common]\r\n"
    "  BEGIN_SET n[Common]\r\n"
    "    AN_ENTRY p[BIN\\SETUP.EXE] v[5.1.14]\r\n"
    "    AN_ENTRY p[README.TXT]\r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Client]\r\n"
    "  BEGIN_SET n[Files]\r\n"
    "    AN_ENTRY p[kvclient\\KVNET.EXE] s[150000] t[471924736]\r\n"
    "    AN_ENTRY p[kvclient\\KVLINK.COM]\r\n"
    "  END_SET\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Windows]\r\n"
    "\tAN_ENTRY p[windows\\KVWIN.DLL]\r\n"
    "END_GROUP\r\n"
    "BEGIN_GROUP n[Remote]\r\n"
    "    AN_ENTRY p[BIN\\KVDIAL.EXE]\r\n"
    "    AN_ENTRY p[BIN\\DIAL.SCR]\r\n"
    "END_GROUP\r\n";

// The entries' files by disk path, with their bytes.
inline std::vector<std::pair<std::string, std::string>> three_disk_files() {
    return {{"BIN/SETUP.EXE", KitSource::noise(120000, 1)},
            {"README.TXT", KitSource::text(3000, 2)},
            {"KVCLIENT/KVNET.EXE", KitSource::noise(150000, 3)},
            {"KVCLIENT/KVLINK.COM", KitSource::noise(90000, 4)},
            {"WINDOWS/KVWIN.DLL", KitSource::noise(200000, 5)},
            {"BIN/DIAL.SCR", KitSource::text(500, 6)},
            {"BIN/KVDIAL.EXE", KitSource::noise(100000, 7)}};
}

inline void make_three_disk_kit(const KitSource& kit) {
    kit.write("PACKING.LST", k_three_disk_list);
    kit.write("DEFAULT.RSP", "[Install Switches]\r\nDestinationDir=C:\\NET\r\n");
    for (const auto& [path, bytes] : three_disk_files()) kit.file(path, bytes);
}
