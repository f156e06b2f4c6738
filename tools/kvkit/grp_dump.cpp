// kvkit grp dump FILE: prints a Program Manager group file as its layout reads, with the checks
// a person wants when looking at what the installer wrote: the word sum, the size, every offset
// inside the file and every string ended.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host_file.h"
#include "platform/base/byte_order.h"
#include "shown_text.h"
#include "subcommand.h"

namespace {

// Reads a group file held in memory and prints its header, slot table and item records, checking
// each offset before following it. The run method drives the dump: the header first, then the
// group name, then each slot's item, with string_field and block_field following the offsets found
// there. Findings go through problem, which prints them in place and counts them, so one bad field
// does not hide the later ones. The command handler fills the bytes before calling run and turns
// the count into the exit code.
struct Dump {
    std::vector<uint8_t> file;
    int problems = 0;

    bool has(size_t at, size_t count) const { return at + count <= file.size(); }
    // A word that does not lie wholly inside the file reads as 0, so callers that must tell a real
    // 0 from a missing one check has first.
    unsigned word(size_t at) const { return has(at, 2) ? le16(&file[at]) : 0; }
    // Coordinates are signed 16-bit values: 0xFFFF prints as -1, not 65535.
    int sword(size_t at) const { return static_cast<int16_t>(word(at)); }

    void problem(const char* what) {
        ++problems;
        std::printf("  ! %s\n", what);
    }

    // A NUL-terminated string at an offset, shown with its escapes.
    void string_field(const char* label, unsigned at) {
        std::printf("  %-14s @%-5u ", label, at);
        // Offset 0 means no string and is not counted as a problem.
        if (at == 0) {
            std::printf("(none)\n");
            return;
        }
        if (at >= file.size()) {
            std::printf("(outside the file)\n");
            problem("string offset outside the file");
            return;
        }
        // The scan stops at the end of the file as well as at a NUL; an unended string is still
        // shown up to there, then reported.
        size_t i = at;
        while (i < file.size() && file[i]) ++i;
        std::string shown = shown_text(std::string(file.begin() + at, file.begin() + i));
        std::printf("\"%s\"%s\n", shown.c_str(), i < file.size() ? "" : " (no end)");
        if (i >= file.size()) problem("string runs past the end of the file");
    }

    void block_field(const char* label, unsigned size, unsigned at) {
        std::printf("  %-14s size %-5u @%u", label, size, at);
        // A zero size or a zero offset marks the block as absent, so only a block with both is
        // checked against the file.
        if (size && at && !has(at, size)) {
            std::printf(" (outside the file)\n");
            problem("icon block outside the file");
            return;
        }
        std::printf("%s\n", size && at ? "" : " (absent)");
    }

    void run(const char* path) {
        std::printf("group file %s: %zu bytes\n", path, file.size());
        // Past this check the fixed header reads, the last being the word at 32, lie inside the
        // file.
        if (file.size() < 34) {
            problem("shorter than the 34-byte header");
            return;
        }
        std::string signature(file.begin(), file.begin() + 4);
        std::printf("signature        %s%s\n", shown_text(signature).c_str(),
                    signature == "PMCC" ? "" : " (not PMCC)");
        if (signature != "PMCC") problem("signature is not PMCC");
        unsigned size = word(6);
        unsigned sum = 0;
        // Sums no further than the file reaches, even when the stated size is larger.
        size_t covered = std::min<size_t>(size, file.size());
        for (size_t i = 0; i + 1 < covered; i += 2) sum += word(i);
        // An odd last byte counts as the low half of a word.
        if (covered % 2) sum += file[covered - 1];
        // The stored checksum at offset 4 is part of the sum, so a good file comes to 0 modulo
        // 65536: if the other words add up to 0x1234, the stored one must be 0xEDCC.
        sum &= 0xFFFF;
        std::printf("checksum         0x%04x (word sum of the group data 0x%04x: %s)\n", word(4),
                    sum, sum == 0 ? "ok" : "bad");
        if (sum != 0) problem("word sum of the group data is not zero");
        std::printf("size of data     %u (%s)\n", size,
                    size == file.size() ? "the whole file" : "not the file's length");
        // Only a size beyond the file is a problem; a smaller one is merely shown as differing.
        if (size > file.size()) problem("size of the group data beyond the end of the file");
        std::printf("show state       %u\n", word(8));
        std::printf("normal rectangle %d %d %d %d\n", sword(10), sword(12), sword(14), sword(16));
        std::printf("minimized at     %d %d\n", sword(18), sword(20));
        std::printf("display words    0x%04x 0x%04x 0x%04x 0x%04x\n", word(24), word(26), word(28),
                    word(30));
        unsigned slots = word(32);
        std::printf("slots            %u\n", slots);
        // Three slots need 6 bytes after the header, so a file of at least 40.
        if (!has(34, 2 * slots)) {
            problem("slot table runs past the end of the file");
            return;
        }
        string_field("group name", word(22));
        for (unsigned s = 0; s < slots; ++s) {
            unsigned at = word(34 + 2 * s);
            if (at == 0) {
                std::printf("slot %u: empty\n", s);
                continue;
            }
            std::printf("slot %u: item @%u\n", s, at);
            // An item's fixed part is 24 bytes, its last word at offset 22; a bad item is skipped
            // and the next slots are still read.
            if (!has(at, 24)) {
                problem("item record outside the file");
                continue;
            }
            std::printf("  position       %d %d\n", sword(at), sword(at + 2));
            std::printf("  icon index     %u\n", word(at + 4));
            string_field("title", word(at + 18));
            string_field("command line", word(at + 20));
            string_field("icon path", word(at + 22));
            // The three sizes stand together at 6, 8 and 10, and their offsets follow in the same
            // order at 12, 14 and 16.
            block_field("icon header", word(at + 6), word(at + 12));
            block_field("AND mask", word(at + 8), word(at + 14));
            block_field("XOR image", word(at + 10), word(at + 16));
        }
    }
};

int run_grp(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "dump") != 0) {
        std::fprintf(stderr, "usage: kvkit grp dump FILE\n");
        return 2;
    }
    std::string bytes, error;
    if (!read_host_file(argv[2], &bytes, &error)) {
        std::fprintf(stderr, "kvkit grp: %s\n", error.c_str());
        return 1;
    }
    Dump d;
    d.file.assign(bytes.begin(), bytes.end());
    d.run(argv[2]);
    if (d.problems)
        std::printf("%d problem%s found\n", d.problems, d.problems == 1 ? "" : "s");
    else
        std::printf("no problems found\n");
    // Exit code 1 covers both an unreadable file and failed checks; 2 is kept for wrong usage.
    return d.problems ? 1 : 0;
}

// The initializer makes the call that registers the command; the constant itself is not read here.
const bool registered = register_subcommand(
    {"grp", run_grp, "grp dump FILE",
     "      print a program group file field by field and check its word sum, size and\n"
     "      offsets (exit code 1 when a check fails)\n"});

}  // namespace
