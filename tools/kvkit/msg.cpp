// kvkit msg: compiles message-file and error-file sources and dumps them back as sources.

#include <cstdio>
#include <cstring>
#include <string>

#include "host_file.h"
#include "messages/message_source.h"
#include "shown_text.h"
#include "subcommand.h"

namespace {

// Converts message files and error files to and from their sources, wholly in memory. run_msg
// sorts out the action, reads the input, calls one of four converters and only then opens the
// output, so a source that does not compile leaves an existing output file untouched.
bool write_file(const char* path, const std::string& bytes) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; its result counts
    // because buffered bytes may fail only then.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

int usage() {
    std::fprintf(stderr,
                 "usage: kvkit msg build SOURCE -o FILE       compile a message-file source\n"
                 "       kvkit msg dump FILE [-o SOURCE]      print a message file as source\n"
                 "       kvkit msg build-errors SOURCE -o FILE\n"
                 "       kvkit msg dump-errors FILE [-o SOURCE]\n");
    return 2;
}

int run_msg(int argc, char** argv) {
    if (argc < 3) return usage();
    std::string action = argv[1];
    const char* input = argv[2];
    const char* output = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            return usage();
    }
    // Two independent choices, the direction and the kind of file, together select the converter
    // below.
    bool build = action == "build" || action == "build-errors";
    bool errors = action == "build-errors" || action == "dump-errors";
    if (!build && action != "dump" && action != "dump-errors") return usage();
    // A build needs -o because its result is binary; a dump without it goes to standard output.
    if (build && !output) return usage();
    std::string in, out, error;
    if (!read_host_file(input, &in, &error)) {
        std::fprintf(stderr, "kvkit msg: %s\n", error.c_str());
        return 1;
    }
    int result =
        build
            ? (errors ? err_compile_source(in, &out, &error) : msg_compile_source(in, &out, &error))
            : (errors ? err_dump_source(in, &out, &error) : msg_dump_source(in, &out, &error));
    if (result != 0) {
        std::fprintf(stderr, "kvkit msg: %s: %s\n", input, shown_message(error).c_str());
        return 1;
    }
    if (output) {
        if (!write_file(output, out)) {
            std::fprintf(stderr, "kvkit msg: cannot write %s\n", output);
            return 1;
        }
    } else {
        // Written by length, so a zero byte in the text would not cut it short.
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}

const bool registered = register_subcommand(
    {"msg", run_msg,
     "msg build|build-errors SOURCE -o FILE | msg dump|dump-errors FILE [-o SOURCE]",
     "      compile a message-file (or error-file) source, or print a message file (or error\n"
     "      file) as its source; -o names the file to write\n"});

}  // namespace
