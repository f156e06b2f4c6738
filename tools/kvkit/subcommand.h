#pragma once
// kvkit's subcommands register themselves: each lives in its own file of this folder and says
//   static const bool registered = register_subcommand({"pack", run_pack, "pack FILE... [-d
//   DIR]"});

struct Subcommand {
    const char* name;
    int (*run)(int argc, char** argv);  // argv[0] is the subcommand's name
    const char* usage;                  // one line, shown by `kvkit` without arguments
    const char* help = nullptr;         // further lines for `kvkit --help` and `kvkit NAME --help`
};

bool register_subcommand(const Subcommand& command);
