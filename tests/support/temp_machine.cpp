#include "temp_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/durable_file.h"
#include "platform/fault.h"
#include "platform/machine.h"

namespace fs = std::filesystem;

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_host_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

TempMachine::TempMachine(std::vector<std::string> drives, const std::string& extra)
    : drives_(std::move(drives)) {
    // Nothing a test checks waits for the disk; a rewrite under way in an earlier machine is over.
    fault_host_flushes(false);
    durable_reset();
    char tmpl[] = "/tmp/kvdos-XXXXXX";
    const char* made = mkdtemp(tmpl);
    root_ = made ? made : "/tmp";
    for (const std::string& d : drives_) fs::create_directories(root_ + "/" + d.substr(0, 1));
    description_ = root_ + "/machine.ini";
    load(extra);
}

TempMachine::~TempMachine() {
    std::error_code ec;
    // Read-only files and folders must not keep the tree from going.
    for (auto it = fs::recursive_directory_iterator(root_, ec); it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

void TempMachine::load(const std::string& extra) {
    std::string text = "[drives]\n";
    for (const std::string& d : drives_) {
        // "A:removable" style entries carry options after the letter.
        std::string letter = d.substr(0, 1);
        std::string options = d.size() > 2 ? d.substr(2) : "";
        // Another letter of a device has no folder of its own.
        if (options.find("same=") != std::string::npos) text += letter + " = " + options + "\n";
        else text += letter + " = " + letter + (options.empty() ? "" : ", " + options) + "\n";
    }
    text += extra;
    // The machine refuses a current directory that does not exist: make the one `extra` names.
    std::istringstream lines(extra);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (line.rfind("current", 0) != 0 || eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        if (value.size() > 3) mkdir(value);
    }
    std::string error = load_raw(text);
    ASSERT_EQ(error, "") << text;
}

std::string TempMachine::load_raw(const std::string& description) {
    write_host_file(description_, description);
    std::string error;
    if (machine_load_file(description_, "TEST.EXE", &error) != 0) return error;
    return "";
}

std::string TempMachine::host(const std::string& dos_path) const {
    std::string p = root_ + "/" + dos_path.substr(0, 1);
    std::string rest = dos_path.size() > 2 ? dos_path.substr(2) : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
    return p + rest;
}

std::string TempMachine::write(const std::string& dos_path, const std::string& bytes) const {
    std::string h = host(dos_path);
    write_host_file(h, bytes);
    return h;
}

std::string TempMachine::read(const std::string& dos_path) const { return read_host_file(host(dos_path)); }

bool TempMachine::exists(const std::string& dos_path) const {
    struct stat st;
    return lstat(host(dos_path).c_str(), &st) == 0;
}

void TempMachine::mkdir(const std::string& dos_path) const { fs::create_directories(host(dos_path)); }

ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& input) {
    ProgramRun run;
    char in_tmpl[] = "/tmp/kvrun-in-XXXXXX", out_tmpl[] = "/tmp/kvrun-out-XXXXXX",
         err_tmpl[] = "/tmp/kvrun-err-XXXXXX";
    int in_fd = mkstemp(in_tmpl), out_fd = mkstemp(out_tmpl), err_fd = mkstemp(err_tmpl);
    if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
    lseek(in_fd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            std::string name = e.substr(0, eq), value = e.substr(eq + 1);
            if (value.empty()) unsetenv(name.c_str());
            else setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_host_file(out_tmpl);
    run.err = read_host_file(err_tmpl);
    close(in_fd);
    close(out_fd);
    close(err_fd);
    unlink(in_tmpl);
    unlink(out_tmpl);
    unlink(err_tmpl);
    return run;
}
