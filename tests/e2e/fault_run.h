#pragma once
// kvinstall's entry in a child process with the Nth file operation failing, for the tests that
// fail every operation of a whole installation in turn.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "installer/installer_entry.h"
#include "platform/fault.h"
#include "platform/machine.h"
#include "platform/screen_headless.h"
#include "temp_machine.h"

struct FaultRun {
    int exit_code = -1;
    long operations = 0;  // file operations the run made
};

// The installer on the machine `description` with the headless screen reading `keys` (screens
// dumped to `dump`); the Nth operation fails (0: none). `scratch` is a host folder for the count.
inline FaultRun run_installer_with_fault(const std::string& description, const std::string& keys,
                                         const std::string& dump, const std::string& scratch,
                                         long nth) {
    const std::string count_file = scratch + "/operations";
    pid_t pid = fork();
    if (pid == 0) {
        int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        std::string error;
        if (machine_load_file(description, "INSTALL.EXE", &error) != 0) _exit(99);
        screen_headless_start(keys, true, dump);
        fault_host_flushes(false);  // flushes still count; no run waits on the disk
        fault_reset();
        if (nth > 0) fault_arm(nth);
        char program[] = "A:\\INSTALL.EXE";
        char* argv[] = {program, nullptr};
        int code = installer_main(1, argv);
        write_host_file(count_file, std::to_string(fault_operation_count()));
        std::fflush(stdout);
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FaultRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.operations = std::atol(read_host_file(count_file).c_str());
    return run;
}
