// Fuzzes the message and error-file compilers and dumpers: no crash on any input, and a
// source that compiles dumps back to a source that compiles to the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "messages/message_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::string bytes, dumped, again, error;
    if (msg_compile_source(input, &bytes, &error) == 0) {
        if (msg_dump_source(bytes, &dumped, &error) != 0) std::abort();
        if (msg_compile_source(dumped, &again, &error) != 0 || again != bytes) std::abort();
    }
    if (err_compile_source(input, &bytes, &error) == 0) {
        if (err_dump_source(bytes, &dumped, &error) != 0) std::abort();
        if (err_compile_source(dumped, &again, &error) != 0 || again != bytes) std::abort();
    }
    msg_dump_source(input, &dumped, &error);
    err_dump_source(input, &dumped, &error);
    int positional = 0;
    msg_conversions(input.c_str(), &positional);
    return 0;
}
