#pragma once
// A temporary DOS machine for tests: host folders under a fresh temporary directory, a
// description file, and the machine loaded from it.
//
//   TempMachine m({"C", "A"});                 // drives C: and A: (fixed), current C:\ .
//   m.write("C:\\CONFIG.SYS", "FILES=30\r\n");  // files by DOS path, bytes as given
//   m.load("[machine]\nboot = C\n");            // extra description lines, then reload

#include <string>
#include <vector>

class TempMachine {
public:
    // Drives by letter; each gets the folder <root>/<letter>. Extra description text may follow.
    explicit TempMachine(std::vector<std::string> drives = {"C"}, const std::string& extra = "");
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    // Rewrites the description as the drive lines plus `extra`, and loads it (making the folder
    // that a `current =` line of `extra` names). Fails the test on a bad description.
    void load(const std::string& extra);
    // Loads a whole description as given (relative folders from root()); returns the error.
    std::string load_raw(const std::string& description);

    const std::string& root() const { return root_; }
    // Host path of a DOS path's file ("C:\\A\\B" -> <root>/C/A/B), for checks behind DOS's back.
    std::string host(const std::string& dos_path) const;
    // Writes a host file by DOS path, creating folders; returns its host path.
    std::string write(const std::string& dos_path, const std::string& bytes) const;
    // Reads a host file by DOS path ("" when missing); exists() tells whether it is there.
    std::string read(const std::string& dos_path) const;
    bool exists(const std::string& dos_path) const;
    void mkdir(const std::string& dos_path) const;
    // The description file's path (for KVDOS_MACHINE of a child program).
    const std::string& description_path() const { return description_; }

private:
    std::string root_;
    std::string description_;
    std::vector<std::string> drives_;
};

// The whole of a host file, or "" when it cannot be read.
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);

// Runs a program (argv[0] is its path) with extra environment entries and standard input;
// returns its exit code and fills standard output and standard error.
struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& input = "");
