// kvkit: the kit-authoring tool, one program with subcommands.

#include <cstdio>
#include <cstring>

#include "platform/base/host_options.h"
#include "subcommand.h"

namespace {

// Picks a subcommand by name and runs it. The subcommands enter themselves in one shared table
// while the program's static objects are being initialised, so the table is filled before main
// looks at it. Both help and usage walk that table, which keeps their lists in step with what can
// be run.
struct Registry {
    Subcommand commands[16];
    int count = 0;
};

// The table is made on the first call, so an initialiser in another source file can register
// before this file's own statics are set up.
Registry& registry() {
    static Registry r;
    return r;
}

const Subcommand* find(const char* name) {
    Registry& r = registry();
    for (int i = 0; i < r.count; ++i)
        if (std::strcmp(name, r.commands[i].name) == 0) return &r.commands[i];
    return nullptr;
}

void print_help(const Subcommand& c) {
    std::printf("  kvkit %s\n", c.usage);
    if (c.help) std::fputs(c.help, stdout);
}

bool is_help(const char* a) {
    return std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0;
}

void usage(std::FILE* out) {
    Registry& r = registry();
    std::fprintf(out, "usage:\n");
    for (int i = 0; i < r.count; ++i) std::fprintf(out, "  kvkit %s\n", r.commands[i].usage);
}

int help() {
    std::printf(
        "Usage: kvkit COMMAND ARGUMENT...\n"
        "Builds and inspects the files of a kit: packs files, compiles and dumps message files,\n"
        "builds and dumps run-time overlays, dumps program group files and checks a kit's\n"
        "disks. Host paths, not DOS paths: kvkit works on the host's files directly.\n"
        "\n"
        "Commands:\n");
    Registry& r = registry();
    for (int i = 0; i < r.count; ++i) print_help(r.commands[i]);
    std::printf(
        "\n"
        "Options:\n"
        "  -h, --help         show this text (after a command: that command's) and end\n"
        "  --version          show the version and end\n"
        "\n"
        "Exit code: 0, 1 when a command fails, 2 after a usage error.\n");
    return 0;
}

}  // namespace

// Returns a value so that a call can initialise a constant at namespace scope, which is how the
// subcommands get it run before main.
bool register_subcommand(const Subcommand& command) {
    Registry& r = registry();
    if (r.count < 16) r.commands[r.count++] = command;
    return true;
}

int main(int argc, char** argv) {
    if (argc >= 2 && is_help(argv[1])) return help();
    if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("kvkit (KV installation kit) %s\n", kit_version());
        return 0;
    }
    if (argc >= 2) {
        if (const Subcommand* c = find(argv[1])) {
            // Answered here, so a subcommand never sees --help or -h as its first argument.
            if (argc >= 3 && is_help(argv[2])) {
                print_help(*c);
                return 0;
            }
            // The subcommand gets its own name as argv[0] and its arguments from argv[1] on.
            return c->run(argc - 1, argv + 1);
        }
        std::fprintf(stderr, "kvkit: unknown command %s\n", argv[1]);
    }
    usage(stderr);
    std::fprintf(stderr, "Try 'kvkit --help' for more information.\n");
    return 2;
}
