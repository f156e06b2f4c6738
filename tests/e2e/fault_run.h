#pragma once
// kvinstall's entry in a child process with the Nth file operation failing or the process
// ending there, for the tests that fail every operation of a whole installation in turn.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "installer/main_flow.h"
#include "platform/dos/fault.h"
#include "platform/dos/machine.h"
#include "platform/screen/screen_headless.h"
#include "temp_machine.h"

struct FaultRun {
    int exit_code = -1;
    long operations = 0;  // file operations the run made
};

// Plenty of keys for an unattended run: each failure may bring an alert that waits, each
// question takes its default; a response file that cannot be read leads to the main screen,
// which the exit key and Yes end.
inline std::string fault_run_keys() {
    std::string keys;
    for (int i = 0; i < 40; ++i) keys += "Enter\n";
    for (int i = 0; i < 10; ++i) keys += "Ctrl X\nEnter\n";
    return keys;
}

// What a test adds around the run in the child: `before` once the machine is loaded, before
// operations are counted (false ends the child with 98); `after` with the installer's result.
struct FaultRunHooks {
    std::function<bool()> before;
    std::function<void(int code)> after;
};

inline long g_fault_run_end_at = 0;
inline void fault_run_end_here(long number) {
    if (number == g_fault_run_end_at) _exit(77);
}

// The installer on the machine `description` with the headless screen reading `keys` (screens
// dumped to `dump`); nth > 0 fails that operation, nth < 0 ends the process (exit code 77)
// before operation -nth, 0 neither. `scratch` is a host folder for the count.
inline FaultRun run_installer_with_fault(const std::string& description, const std::string& keys,
                                         const std::string& dump, const std::string& scratch,
                                         long nth, const FaultRunHooks& hooks = {}) {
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
        if (hooks.before && !hooks.before()) _exit(98);
        fault_reset();
        if (nth > 0) fault_arm(nth);
        g_fault_run_end_at = -nth;
        if (nth < 0) fault_watch({fault_run_end_here, nullptr});
        char program[] = "A:\\INSTALL.EXE";
        char* argv[] = {program, nullptr};
        int code = installer_main(1, argv);
        if (hooks.after) hooks.after(code);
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
