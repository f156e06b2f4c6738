#pragma once
// The demo kit as built into build/kit, laid into a temporary DOS machine as `make demo` lays
// it: its three disks as the media of removable drive A:, its DOS tree as drive C:, and runs of
// build/bin/kvinstall on the headless screen with a key script.

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "temp_machine.h"

class DemoKit {
  public:
    // `machine` is added to the [machine] section (autoload = off, memory = ...); `free` is the
    // free KiB of C: (0: the host's).
    explicit DemoKit(const std::string& machine = "", int free = 20000) : machine_({"C"}) {
        namespace fs = std::filesystem;
        const std::string kit = std::string(KV_BIN_DIR) + "/../kit";
        fs::create_directories(root() + "/disks");
        for (const char* disk : {"disk1", "disk2", "disk3"})
            copy_tree(kit + "/" + disk, root() + "/disks/" + disk);
        copy_tree(kit + "/dos", root() + "/dos");
        describe(machine, free);
        before_ = files("dos/c");
    }

    void describe(const std::string& machine, int free) {
        std::string text = "[drives]\nA = disks/disk1 | disks/disk2 | disks/disk3, removable\n";
        text += "C = dos/c" + (free > 0 ? ", free=" + std::to_string(free) : std::string()) + "\n";
        text += "[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n";
        text +=
            "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\n"
            "clock = 1994-03-05 09:05:00\n" +
            machine;
        std::string error = machine_.load_raw(text);
        if (!error.empty()) ADD_FAILURE() << error << "\n" << text;
    }

    const std::string& root() const { return machine_.root(); }
    // C:'s files before any run, by DOS path.
    const std::map<std::string, std::string>& before() const { return before_; }
    const std::string& description_path() const { return machine_.description_path(); }
    // Drive C: as it was before any run (the kit's DOS tree with its dates).
    void restore_c() {
        std::filesystem::remove_all(root() + "/dos/c");
        copy_tree(std::string(KV_BIN_DIR) + "/../kit/dos/c", root() + "/dos/c");
    }
    // Host bytes of a file of C: by its DOS path ("C:\\NET\\README.TXT"); "" when missing.
    std::string c(const std::string& dos_path) const { return read_host_file(host(dos_path)); }
    // The host path of a DOS path of C:.
    std::string host(const std::string& dos_path) const {
        std::string rel = dos_path.substr(dos_path.find(':') + 1);
        for (char& ch : rel)
            if (ch == '\\') ch = '/';
        // Names the installer creates are upper-case; the kit's own folders are too.
        return root() + "/dos/c" + rel;
    }
    bool exists(const std::string& dos_path) const {
        return std::filesystem::exists(host(dos_path));
    }
    // The plain source of a kit file by the disk it lies on ("disk2/KVCLIENT/KVNET.EXE"): the
    // kit's source holds the description files at its top and the entries' files in files/.
    static std::string source(const std::string& path) {
        std::string rest = path.substr(path.find('/') + 1);
        bool description = rest == "PACKING.LST" || rest == "DEFAULT.RSP" || rest == "MEMMGR.DAT";
        return read_host_file(std::string(KV_SOURCE_DIR) + "/kit/" + (description ? "" : "files/") +
                              rest);
    }
    // Takes a kit file off its disk ("disk2/KVCLIENT/KVCLIENT.TXT"), in whichever form the build
    // put it there: plain or packed (NAME.EX_).
    void remove_from_disk(const std::string& path) const {
        std::string plain = root() + "/disks/" + path;
        std::filesystem::remove(plain);
        std::filesystem::remove(plain.substr(0, plain.size() - 1) + "_");
    }
    static std::string dos_tree(const std::string& path) {
        return read_host_file(std::string(KV_SOURCE_DIR) + "/kit/dos/c/" + path);
    }

    ProgramRun run(const std::string& keys, const std::vector<std::string>& env = {},
                   const std::vector<std::string>& args = {}) {
        std::string script = root() + "/keys.txt";
        write_host_file(script, keys);
        std::remove(dump_path().c_str());
        std::vector<std::string> environment{"KVDOS_MACHINE=" + machine_.description_path(),
                                             "KVDOS_SCREEN=headless",
                                             "KVDOS_KEYS=" + script,
                                             "KVDOS_DUMP=" + dump_path(),
                                             "TZ=UTC",
                                             "KVLANGUAGE=",
                                             "windir="};
        environment.insert(environment.end(), env.begin(), env.end());
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvinstall"};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, environment);
    }
    std::string dump_path() const { return root() + "/dump.txt"; }
    std::string dump() const { return read_host_file(dump_path()); }
    // The screens of the dump, one per "dump" line of the script.
    std::vector<std::string> screens() const {
        std::vector<std::string> out;
        const std::string all = dump();
        const std::string head = "--- screen ";
        for (size_t at = all.find(head); at != std::string::npos;) {
            size_t next = all.find(head, at + 1);
            out.push_back(
                all.substr(at, next == std::string::npos ? std::string::npos : next - at));
            at = next;
        }
        return out;
    }

    // The files of C: that the run wrote: new or changed, by DOS path, with their bytes; and the
    // files it removed.
    std::map<std::string, std::string> written() const {
        std::map<std::string, std::string> out;
        for (const auto& [path, bytes] : files("dos/c")) {
            auto was = before_.find(path);
            if (was == before_.end() || was->second != bytes) out[path] = bytes;
        }
        return out;
    }
    std::vector<std::string> removed() const {
        std::vector<std::string> out;
        std::map<std::string, std::string> now = files("dos/c");
        for (const auto& [path, bytes] : before_)
            if (!now.count(path)) out.push_back(path);
        return out;
    }

    // A copy that keeps every file's date, as the kit's date limits and version rules need.
    static void copy_tree(const std::string& from, const std::string& to) {
        namespace fs = std::filesystem;
        fs::copy(from, to, fs::copy_options::recursive);
        for (const auto& e : fs::recursive_directory_iterator(from)) {
            if (!e.is_regular_file()) continue;
            fs::last_write_time(to + e.path().string().substr(from.size()), e.last_write_time());
        }
    }
    std::map<std::string, std::string> files(const std::string& folder) const {
        std::map<std::string, std::string> out;
        std::string base = root() + "/" + folder;
        for (const auto& e : std::filesystem::recursive_directory_iterator(base)) {
            if (!e.is_regular_file()) continue;
            std::string rel = e.path().string().substr(base.size());
            for (char& ch : rel)
                if (ch == '/') ch = '\\';
            out["C:" + rel] = read_host_file(e.path().string());
        }
        return out;
    }

  private:
    TempMachine machine_;
    std::map<std::string, std::string> before_;
};
