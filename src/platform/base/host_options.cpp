/*
 * Takes the leading "--" arguments off a command line and leaves the rest for the program.
 * host_options_take walks argv, answers --help and --version at once, finds other names through
 * matches, stores their values in the caller's array and reports misfits through refuse. argv and
 * argc change only when it answers HOST_OPTIONS_GO_ON.
 */
#include "platform/base/host_options.h"

#include <cstdio>
#include <cstring>

namespace {

// Where `argument` names `option`: 1 for the bare name, 2 for "name=value", else 0.
int matches(const char* argument, const char* option) {
    size_t n = std::strlen(option);
    if (std::strncmp(argument, option, n) != 0) return 0;
    // A longer name is no match: "--statsx" begins with "--stats" but goes on with neither the end
    // nor '='.
    if (argument[n] == 0) return 1;
    return argument[n] == '=' ? 2 : 0;
}

int refuse(const char* program, const char* what, const char* argument, int failure_code) {
    std::fprintf(stderr, "%s: %s %s\nTry '%s --help' for more information.\n", program, what,
                 argument, program);
    return failure_code;
}

}  // namespace

const char* kit_version() {
    return "1.0";
}

int host_options_take(int* argc, char** argv, const char* program, const char* help,
                      HostOption* options, int option_count, int failure_code) {
    for (int k = 0; k < option_count; ++k) options[k].value = nullptr;
    int i = 1;
    for (; i < *argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        const char* a = argv[i];
        if (a[2] == 0) {
            // The "--" itself is dropped too.
            ++i;
            break;
        }
        if (std::strcmp(a, "--help") == 0) {
            std::fputs(help, stdout);
            return 0;
        }
        if (std::strcmp(a, "--version") == 0) {
            std::printf("%s (KV installation kit) %s\n", program, kit_version());
            return 0;
        }
        int k = 0, how = 0;
        for (; k < option_count; ++k)
            if ((how = matches(a, options[k].name)) != 0) break;
        if (k == option_count) return refuse(program, "unknown option", a, failure_code);
        HostOption& o = options[k];
        if (!o.takes_value) {
            if (how == 2) return refuse(program, "takes no value:", a, failure_code);
            o.value = "";
        } else if (how == 2) {
            // Points into argv, past the '='. "--stats=" gives an empty value.
            o.value = a + std::strlen(o.name) + 1;
        } else if (i + 1 < *argc) {
            // The next argument is taken as it is, even when it begins with "--".
            o.value = argv[++i];
        } else {
            return refuse(program, "a value is missing after", a, failure_code);
        }
    }
    int kept = 1;
    for (; i < *argc; ++i) argv[kept++] = argv[i];
    // Keeps argv ended by a null pointer, as C programs expect.
    argv[kept] = nullptr;
    *argc = kept;
    return HOST_OPTIONS_GO_ON;
}
