// kvkit: the kit-authoring tool, one program with subcommands.

#include <cstdio>
#include <cstring>

#include "subcommand.h"

namespace {

struct Registry {
    Subcommand commands[16];
    int count = 0;
};

Registry& registry() {
    static Registry r;
    return r;
}

}  // namespace

bool register_subcommand(const Subcommand& command) {
    Registry& r = registry();
    if (r.count < 16) r.commands[r.count++] = command;
    return true;
}

int main(int argc, char** argv) {
    Registry& r = registry();
    if (argc >= 2) {
        for (int i = 0; i < r.count; ++i)
            if (std::strcmp(argv[1], r.commands[i].name) == 0) return r.commands[i].run(argc - 1, argv + 1);
        std::fprintf(stderr, "kvkit: unknown command %s\n", argv[1]);
    }
    std::fprintf(stderr, "usage:\n");
    for (int i = 0; i < r.count; ++i) std::fprintf(stderr, "  kvkit %s\n", r.commands[i].usage);
    return 2;
}
