// kvunpack: the kit's unpack command.

#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/machine.h"
#include "unpack/unpack_command.h"

int main(int argc, char** argv) {
    std::string error;
    if (machine_start("KVUNPACK.EXE", &error) != 0) {
        std::fprintf(stderr, "kvunpack: %s\n", error.c_str());
        return 1;
    }
    int code = unpack_run(argc, argv);
    con_flush();
    return code;
}
