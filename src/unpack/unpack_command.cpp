#include "unpack/unpack_command.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "locale/characters.h"
#include "packed/packed_file_reader.h"
#include "packed/packed_name.h"
#include "platform/base/ascii.h"
#include "platform/base/console.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/machine.h"

namespace {

// The stamps stay in the program's data, where kit tools look for them.
const char kVersionStamp[] = "VeRsIoN=2.1";
const char kNoticeStamp[] = "NOTICE=Copyright (C) Corvane Systems 1994";

// Paths of the command line are kept as DOS did: at most 79 characters.
constexpr size_t kMaxArgPath = 79;

void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print(const char* format, ...) {
    char text[2 * DOS_MAX_PATH + 128];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof text ? static_cast<size_t>(n) : sizeof text - 1;
    con_write(text, len);
}

const char* stamp_text(const char* stamp) {
    const char* eq = std::strchr(stamp, '=');
    return eq ? eq + 1 : stamp;
}

bool is_root(const char* path) {
    return std::strlen(path) == 3 && path[1] == ':' && path[2] == '\\';
}

// A path refused as too long for DOS: why, on standard error (standard output stays the DOS
// program's own).
void explain_length(const char* argument, size_t limit) {
    std::string hint = machine_long_path_hint(argument, limit);
    if (!hint.empty()) std::fprintf(stderr, "kvunpack: %s\n", hint.c_str());
}

// The target directory, absolute, upper-case and ending in "\"; false when missing.
bool find_target(const char* argument, char* target) {
    char path[DOS_MAX_PATH];
    if (dos_truename(argument, path, sizeof path) != 0) {
        print("Target directory (%s) does not exist\n", argument);
        explain_length(argument, kMaxArgPath - 1);
        return false;
    }
    bool exists = false;
    if (is_root(path)) {
        // A drive's root has no directory entry of its own, yet it is the plainest target.
        exists = true;
    } else if (!std::strpbrk(path, "*?")) {
        DosFind find;
        exists = dos_find_first(path, DOS_ATTR_DIRECTORY, &find) == 0 &&
                 (find.attributes & DOS_ATTR_DIRECTORY);
    }
    size_t len = std::strlen(path);
    if (exists && find_last_char(path, '\\') != static_cast<int>(len) - 1) {
        path[len++] = '\\';
        path[len] = 0;
    }
    if (!exists || len > kMaxArgPath) {
        print("Target directory (%s) does not exist\n", path);
        if (exists) explain_length(argument, kMaxArgPath - 1);
        return false;
    }
    std::memcpy(target, path, len + 1);
    return true;
}

// The overwrite question, asked again for any key but Y and N; the end of input is N.
bool may_overwrite(const char* output_path) {
    for (;;) {
        print("\nFile %s already exists, overwrite it? (y/n):", output_path);
        con_flush();
        int key = con_read_key();
        char answer = key < 0 ? 'N' : ascii_upper(static_cast<char>(key));
        if (answer == 'Y') {
            print("-- Yes.\n");
            return true;
        }
        if (answer == 'N') {
            print("-- No.\n");
            return false;
        }
    }
}

enum class Outcome { next, stop };

// Prints the message of a decoding failure and leaves the partial output as it is.
Outcome fail(PackedFileReader* r, int output, int rc) {
    print("%s", packed_failure_message(rc));
    if (output >= 0) (void)dos_close(output);
    packed_close(r);
    return Outcome::stop;
}

// One packed file: open, check, name, output, version, size, trees, expansion, date.
Outcome unpack_one(PackedFileReader* r, const char* packed_path, const char* target) {
    if (packed_open(r, packed_path) != PACKED_OK) {
        print("Error opening %s\r\n", packed_path);
        return Outcome::stop;
    }
    int rc = packed_check_magic(r);
    if (rc == PACKED_HEADER_FAILURE) {
        packed_close(r);
        print("Error reading %s\n", packed_path);
        return Outcome::stop;
    }
    if (rc == PACKED_NOT_PACKED) {
        packed_close(r);
        print("%s is not a packed file\n", packed_path);
        return Outcome::next;
    }
    if ((rc = packed_read_name(r)) != PACKED_OK) return fail(r, -1, rc);
    // A stored name that is not one plain file name would write somewhere else than asked.
    if (!packed_name_is_safe(r->name)) {
        packed_close(r);
        print("%s does not hold a usable file name\n", packed_path);
        return Outcome::next;
    }

    char output_path[DOS_MAX_PATH];
    size_t len = std::strlen(target);
    std::memcpy(output_path, target, len);
    for (size_t i = 0; r->name[i]; ++i) output_path[len++] = ascii_upper(r->name[i]);
    output_path[len] = 0;

    // Overwriting the packed file with its own content would destroy it while it is read.
    char output_true[DOS_MAX_PATH];
    if (dos_truename(output_path, output_true, sizeof output_true) == 0 &&
        std::strcmp(output_true, packed_path) == 0) {
        packed_close(r);
        print("%s would be unpacked onto itself\n", packed_path);
        return Outcome::next;
    }

    int output = -1;
    if (dos_create_new(output_path, DOS_ATTR_NORMAL, &output) != 0) {
        if (!may_overwrite(output_path)) {
            packed_close(r);
            return Outcome::next;
        }
        if (dos_create(output_path, DOS_ATTR_NORMAL, &output) != 0) {
            packed_close(r);
            print("Error opening target file %s\n", output_path);
            return Outcome::stop;
        }
    } else {
        print("\n");
    }

    bool right = false;
    if ((rc = packed_read_version(r, &right)) != PACKED_OK) return fail(r, output, rc);
    if (!right) print("Wrong Version\n");
    if ((rc = packed_read_size(r)) != PACKED_OK) return fail(r, output, rc);
    if ((rc = packed_read_trees(r)) != PACKED_OK) return fail(r, output, rc);
    print("Unpacking %s -> %s\n", packed_path, output_path);
    con_flush();
    PackedOutput out;
    out.handle = output;
    if ((rc = packed_expand_to(r, &out)) != PACKED_OK) return fail(r, output, rc);
    if ((rc = packed_finish(r, output)) != PACKED_OK) {
        print("%s", packed_failure_message(rc));
        return Outcome::stop;
    }
    return Outcome::next;
}

}  // namespace

int unpack_run(int argc, const char* const* argv) {
    print("\nCorvane File Unpacker, Version %s\n", stamp_text(kVersionStamp));
    print("%s\n", stamp_text(kNoticeStamp));
    if (argc != 2 && argc != 3) {
        print("Usage:\n\tKVUNPACK <File Name> [Destination Directory]\n");
        return 1;
    }

    char target[DOS_MAX_PATH];
    if (!find_target(argc == 3 ? argv[2] : ".", target)) return 1;

    char source[DOS_MAX_PATH];
    if (dos_truename(argv[1], source, sizeof source) != 0 || std::strlen(source) > kMaxArgPath) {
        print("Error finding source %s\n", argv[1]);
        explain_length(argv[1], kMaxArgPath);
        return 1;
    }
    int at = find_last_char(source, '\\');
    char* last = at < 0 ? nullptr : source + at;
    size_t dir_len = last ? static_cast<size_t>(last - source) + 1 : 0;

    DosFind find;
    int rc = dos_find_first(source, DOS_ATTR_NORMAL, &find);
    if (rc == DOS_ENOFILE || rc == DOS_ENMFILE) return 0;
    if (rc != 0) {
        print("Error finding source %s\n", argv[1]);
        return 1;
    }

    std::unique_ptr<PackedFileReader> reader(new (std::nothrow) PackedFileReader);
    if (!reader) {
        print("%s", packed_failure_message(PACKED_NO_MEMORY));
        return 1;
    }
    do {
        char packed_path[DOS_MAX_PATH];
        int n = std::snprintf(packed_path, sizeof packed_path, "%.*s%s", static_cast<int>(dir_len),
                              source, find.name);
        if (n < 0 || static_cast<size_t>(n) >= sizeof packed_path) {
            print("Error opening %.*s%s\r\n", static_cast<int>(dir_len), source, find.name);
            return 1;
        }
        if (unpack_one(reader.get(), packed_path, target) == Outcome::stop) return 1;
    } while (dos_find_next(&find) == 0);
    return 0;
}
