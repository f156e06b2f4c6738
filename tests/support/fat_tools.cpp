/*
 * Runs mkfs.fat, fsck.fat and mtools as child processes and turns their text output into values
 * that tests can compare. Each tool call goes through run, which fixes the environment the parsers
 * below depend on; mtools and the two dosfstools calls first look the program up with tool_path.
 * Partitioned images are the exception: their table is written and read here byte by byte, with no
 * tool involved. No state is kept between calls, so the image file itself carries everything from
 * one step to the next.
 */
#include "fat_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_machine.h"

namespace {

// LC_ALL=C keeps messages untranslated, since the parsers below match English text. Standard error
// is appended after standard output, so the order in which the two were interleaved is lost.
ToolRun run(const std::vector<std::string>& argv) {
    ProgramRun r = run_program(argv, {"MTOOLS_SKIP_CHECK=1", "MTOOLS_LOWER_CASE=0", "LC_ALL=C"});
    return {r.exit_code, r.out + r.err};
}

std::string tool_path(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        std::string p = std::string(dir) + name;
        struct stat st;
        if (stat(p.c_str(), &st) == 0) return p;
    }
    // With no match in the four folders the bare name is returned, and the failure surfaces when
    // the program is run.
    return name;
}

// Little-endian, as the partition table needs: 2048 (800h) is stored as 00 08 00 00.
void put32(unsigned char* p, unsigned v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

}  // namespace

void make_fat_image(const std::string& path, int kib, int fat_bits,
                    const std::vector<std::string>& extra) {
    // mkfs.fat -C refuses to create a file that already exists.
    std::remove(path.c_str());
    std::vector<std::string> argv = {tool_path("mkfs.fat"), "-C", "-F", std::to_string(fat_bits)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(path);
    argv.push_back(std::to_string(kib));
    ToolRun r = run(argv);
    // ASSERT leaves only this function; the caller carries on unless it checks for the failure
    // itself.
    ASSERT_EQ(r.exit_code, 0) << r.out;
}

void make_partitioned_image(const std::string& path, const std::vector<std::string>& partitions,
                            const std::vector<int>& types) {
    // The first MiB holds the MBR and a zero gap, which is why the first partition starts at
    // sector 2048 (2048 * 512 = 1 MiB).
    std::string disk(1 << 20, '\0');
    unsigned char* mbr = reinterpret_cast<unsigned char*>(disk.data());
    std::string body;
    unsigned lba = 2048;
    for (size_t i = 0; i < partitions.size() && i < 4; ++i) {
        std::string part = read_host_file(partitions[i]);
        // Rounds up to whole MiB, so the next partition starts aligned: 1.5 MiB becomes 2 MiB, and
        // lba moves on by 4096 to 6144.
        part.resize((part.size() + (1 << 20) - 1) / (1 << 20) * (1 << 20), '\0');
        unsigned char* e = mbr + 446 + 16 * i;
        e[4] = static_cast<unsigned char>(i < types.size() && types[i] ? types[i] : 0x06);
        put32(e + 8, lba);
        // The entry records the image's size before padding, so the zeros added above lie outside
        // the partition.
        put32(e + 12, static_cast<unsigned>(read_host_file(partitions[i]).size() / 512));
        lba += static_cast<unsigned>(part.size() / 512);
        body += part;
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    write_host_file(path, disk + body);
}

long long partition_offset(const std::string& image, int index) {
    std::string s = read_host_file(image);
    if (s.size() < 512) return -1;
    const unsigned char* e = reinterpret_cast<const unsigned char*>(s.data()) + 446 + 16 * index;
    // The top byte is widened to unsigned before its shift, as a value of 80h or more would not
    // fit a signed int.
    unsigned lba = e[8] | (e[9] << 8) | (e[10] << 16) | (static_cast<unsigned>(e[11]) << 24);
    return static_cast<long long>(lba) * 512;
}

ToolRun fsck_check(const std::string& image) {
    return run({tool_path("fsck.fat"), "-n", image});
}

// Works as an allow list: a line that matches no known pattern makes the result false, while empty
// output gives true.
bool fsck_only_lost_clusters(const std::string& fsck_out) {
    std::vector<std::string> lines;
    std::istringstream in(fsck_out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.empty() || line.rfind("fsck.fat ", 0) == 0 ||
            line.find(" files, ") != std::string::npos ||
            line.find(" unused cluster") != std::string::npos ||
            line.find("Leaving filesystem unchanged") != std::string::npos ||
            line == "FATs differ but appear to be intact." || line == "  Using first FAT.")
            continue;
        // FAT32's count of free clusters is a hint, which fsck compares after it has freed the
        // lost ones.
        if (line.rfind("Free cluster summary wrong (", 0) == 0 && i + 1 < lines.size() &&
            lines[i + 1] == "  Auto-correcting.") {
            ++i;
            continue;
        }
        // A file whose chain runs on past its size keeps its bytes: the clusters past it are lost.
        unsigned long size = 0, chain = 0, cut = 0;
        // The truncation must be to exactly the recorded size: a 1000-byte file cut to 1000 loses
        // nothing, but one cut to 512 is rejected.
        if (line.rfind("/", 0) == 0 && i + 2 < lines.size() &&
            std::sscanf(lines[i + 1].c_str(),
                        "  File size is %lu bytes, cluster chain length is > %lu bytes.", &size,
                        &chain) == 2 &&
            std::sscanf(lines[i + 2].c_str(), "  Truncating file to %lu bytes.", &cut) == 1 &&
            cut == size) {
            i += 2;
            continue;
        }
        return false;
    }
    return true;
}

ToolRun mtools(const std::vector<std::string>& argv) {
    std::vector<std::string> a = argv;
    a[0] = tool_path(a[0]);
    return run(a);
}

std::string mtools_read(const std::string& image, const std::string& path, bool* ok) {
    // mkstemp reserves a unique name by creating the file, so mcopy needs -o to overwrite it
    // without asking.
    char tmpl[] = "/tmp/kvfat-XXXXXX";
    int fd = mkstemp(tmpl);
    if (fd >= 0) close(fd);
    ToolRun r = mtools({"mcopy", "-n", "-o", "-i", image, "::" + path, tmpl});
    std::string bytes = r.exit_code == 0 ? read_host_file(tmpl) : "";
    std::remove(tmpl);
    if (ok) *ok = r.exit_code == 0;
    return bytes;
}

std::string mdir_line(const std::string& image, const std::string& folder,
                      const std::string& name) {
    ToolRun r = mtools({"mdir", "-a", "-i", image, "::" + folder});
    // mdir prints name and extension in separate padded columns (0-7 and 9-11), so README.TXT is
    // compared as README and TXT, case included.
    std::string base = name.substr(0, name.find('.'));
    std::string ext = name.find('.') == std::string::npos ? "" : name.substr(name.find('.') + 1);
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.size() < 12) continue;
        std::string b = line.substr(0, 8), e = line.substr(9, 3);
        while (!b.empty() && b.back() == ' ') b.pop_back();
        while (!e.empty() && e.back() == ' ') e.pop_back();
        if (b == base && e == ext) return line;
    }
    return "";
}

std::string mattrib_letters(const std::string& image, const std::string& path) {
    ToolRun r = mtools({"mattrib", "-i", image, "::" + path});
    size_t colon = r.out.find("::");
    // Without the "::" the tool's whole output is returned in brackets, so a failed comparison
    // shows its message.
    if (colon == std::string::npos) return "<" + r.out + ">";
    std::string letters;
    for (size_t i = 0; i < colon; ++i)
        if (r.out[i] != ' ') letters += r.out[i];
    return letters;
}

unsigned long long mtools_free_bytes(const std::string& image) {
    ToolRun r = mtools({"mdir", "-a", "-i", image, "::"});
    size_t end = r.out.find(" bytes free");
    if (end == std::string::npos) return 0;
    // Only digits between the line's start and the phrase are joined, because mdir groups them
    // with spaces: "16 742 400 bytes free" gives 16742400.
    size_t start = r.out.rfind('\n', end);
    std::string digits;
    for (size_t i = start == std::string::npos ? 0 : start + 1; i < end; ++i)
        if (r.out[i] >= '0' && r.out[i] <= '9') digits += r.out[i];
    return digits.empty() ? 0 : std::stoull(digits);
}
