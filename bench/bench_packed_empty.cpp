// A program that starts the DOS machine as kvunpack does and ends: the floor for kvunpack's
// peak memory (the run-time library and the machine description cost the same in both).

#include <string>

#include "platform/dos/machine.h"

int main() {
    std::string error;
    return machine_start("KVUNPACK.EXE", &error);
}
