#pragma once
// Options for the host: they come before the DOS program's own arguments, begin with two dashes
// and are taken off before the program sees its command line ("kvinstall --plan /B:C"). Every
// program has --help and --version; "--" alone ends the host options.

// An option a program takes beside --help and --version.
struct HostOption {
    const char* name;             // "--stats"
    bool takes_value;             // "--stats FILE" or "--stats=FILE"
    const char* value = nullptr;  // after the call: the value, "" for a flag, nullptr when absent
};

constexpr int HOST_OPTIONS_GO_ON = -1;

// Takes the host options off the command line (argv[0] stays; *argc shrinks). --help prints
// `help` on standard output, --version the program's name and the kit's version: both answer
// 0. An unknown host option or a missing value is told on standard error, with a pointer to
// --help, and answers `failure_code`. Otherwise HOST_OPTIONS_GO_ON.
int host_options_take(int* argc, char** argv, const char* program, const char* help,
                      HostOption* options, int option_count, int failure_code);

// The kit's version, as --version shows it.
const char* kit_version();
