#pragma once
// A kit and a DOS machine for whole-program runs of kvinstall: the kit's message files and
// overlay on the source disk in A: (two media: the first and the second disk), a hard disk C:
// with the user's system files, and a run of build/bin/kvinstall on the headless screen with a
// key script.

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "temp_machine.h"

inline std::string kit_disk_file(const std::string& name) {
    return read_host_file(std::string(KV_BIN_DIR) + "/../kit/disk1/" + name);
}

// Standard output without the beeps of the alerts that wait.
inline std::string console(const ProgramRun& run) {
    std::string out;
    for (char c : run.out)
        if (c != '\a') out += c;
    return out;
}

class InstallKit {
  public:
    // `machine` is the [machine] and [environment] text after the drive lines.
    explicit InstallKit(const std::string& extra = "") : machine_({"C"}) { describe(extra); }

    void describe(const std::string& extra) {
        std::filesystem::create_directories(disk(1));
        std::filesystem::create_directories(disk(2));
        // Each added drive "X = FOLDER, ..." gets its folder (a disk image, NAME.img, the test
        // makes itself).
        for (size_t at = 0; at < drives_.size();) {
            size_t end = drives_.find('\n', at);
            std::string line = drives_.substr(at, end - at);
            size_t eq = line.find('=');
            if (eq != std::string::npos) {
                std::string folder = line.substr(eq + 1);
                folder = folder.substr(folder.find_first_not_of(' '));
                folder = folder.substr(0, folder.find_first_of(", "));
                if (!folder.ends_with(".img"))
                    std::filesystem::create_directories(machine_.root() + "/" + folder);
            }
            at = end == std::string::npos ? drives_.size() : end + 1;
        }
        std::string text = "[drives]\nA = A | A2, removable\nC = C\n" + drives_ + extra;
        if (extra.find("[machine]") == std::string::npos)
            text +=
                "[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\n"
                "clock = 1994-03-05 09:05:00\n";
        if (extra.find("[environment]") == std::string::npos)
            text += "[environment]\nPATH = C:\\DOS;C:\\WINDOWS\nTEMP = C:\\TEMP\n";
        std::string error = machine_.load_raw(text);
        EXPECT_EQ(error, "") << text;
        for (const char* name : {"NLS/ENGLISH/INSTALL.MSG", "NLS/ENGLISH/PANELLIB.MSG",
                                 "NLS/ENGLISH/PANELLIB.IDX", "_RUN.OVL"})
            write_host_file(disk(1) + "/" + name, kit_disk_file(name));
        write_host_file(disk(1) + "/DISK1", "");
        write_host_file(disk(1) + "/Disk1", "");
        write_host_file(disk(2) + "/Disk2", "");
    }
    // More drive lines (before the [machine] text), then describe again.
    void add_drives(const std::string& lines, const std::string& extra = "") {
        drives_ = lines;
        describe(extra);
    }

    // The host folder of disk n (1 or 2) of drive A:.
    std::string disk(int n) const { return machine_.root() + (n == 1 ? "/A" : "/A2"); }
    void on_disk(int n, const std::string& name, const std::string& bytes) const {
        write_host_file(disk(n) + "/" + name, bytes);
    }
    // A file packed onto disk n with kvkit pack (its packed name ends in "_").
    void packed_on_disk(int n, const std::string& name, const std::string& bytes) const {
        std::string plain = machine_.root() + "/plain/" + name;
        write_host_file(plain, bytes);
        std::filesystem::path folder = std::filesystem::path(disk(n) + "/" + name).parent_path();
        std::filesystem::create_directories(folder);
        ProgramRun packed = run_program(
            {std::string(KV_BIN_DIR) + "/kvkit", "pack", plain, "-d", folder.string()}, {});
        EXPECT_EQ(packed.exit_code, 0) << packed.err;
    }

    // Runs kvinstall with the key script and DOS arguments; the screens go to dump().
    // `input` is what the console (standard input) holds.
    ProgramRun run(const std::string& keys, const std::vector<std::string>& args = {},
                   const std::vector<std::string>& env = {}, const std::string& input = "") {
        std::string script = machine_.root() + "/keys.txt";
        write_host_file(script, keys);
        std::vector<std::string> argv{std::string(KV_BIN_DIR) + "/kvinstall"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> environment{"KVDOS_MACHINE=" + machine_.description_path(),
                                             "KVDOS_SCREEN=headless",
                                             "KVDOS_KEYS=" + script,
                                             "KVDOS_DUMP=" + dump_path(),
                                             "TZ=UTC",
                                             "KVLANGUAGE=",
                                             "windir="};
        environment.insert(environment.end(), env.begin(), env.end());
        if (address_space > 0)
            argv.insert(argv.begin(),
                        {"/usr/bin/prlimit", "--as=" + std::to_string(address_space)});
        if (time_limit > 0)
            argv.insert(argv.begin(),
                        {"/usr/bin/timeout", "-s", "KILL", std::to_string(time_limit)});
        return run_program(argv, environment, input, in_child);
    }
    std::string dump_path() const { return machine_.root() + "/dump.txt"; }
    std::string dump() const { return read_host_file(dump_path()); }

    // Every file of drive C: (DOS path without the drive, host bytes).
    std::map<std::string, std::string> drive_c() const {
        std::map<std::string, std::string> files;
        std::string root = machine_.root() + "/C";
        for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
            std::string rel = e.path().string().substr(root.size());
            for (char& c : rel)
                if (c == '/') c = '\\';
            if (e.is_directory())
                files[rel + "\\"] = "";
            else
                files[rel] = read_host_file(e.path().string());
        }
        return files;
    }

    TempMachine& machine() { return machine_; }
    // Seconds after which a run is killed (exit code 137), for runs that could wait forever.
    int time_limit = 0;
    // Bytes of address space the run may use (prlimit --as), 0 for no limit.
    long address_space = 0;
    // Runs in the child just before kvinstall starts (a host limit to set).
    std::function<void()> in_child;

  private:
    TempMachine machine_;
    std::string drives_;
};
