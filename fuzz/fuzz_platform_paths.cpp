// Any DOS path, any current directory of the description and any link inside the drive: the
// platform never reads, changes or removes a host file outside the mapped folder.
//
// Input, one item a line: the description's `current`; the target of a link C:\FL (a host path
// kept inside the fuzzer's own temporary tree); then operations, each a letter and a DOS path:
// o open and read, c create and write, d delete, r rename (to the text after '>'), m make and
// x remove a folder, a set attributes, f find, u rewrite durably.

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/machine.h"

namespace fs = std::filesystem;

namespace {

// Root of the temporary tree, empty until setup() fills it on the first input. Drive C is
// <root>/C, which fresh_drive() rebuilds for each input; SECRET and OUTDIR beside it are made once
// and compared by check_outside() after the operations.
std::string g_root;

void put(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    std::fputs(text, f);
    std::fclose(f);
}

// A missing file reads as "", which differs from both expected texts, so a deleted SECRET or F
// fails the comparison just as a changed one does.
std::string get(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return "";
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    return std::string(buf, n);
}

// The host tree beside the drive, which nothing may touch: <root>/SECRET and <root>/OUTDIR/F.
void check_outside() {
    if (get(g_root + "/SECRET") != "outside" || get(g_root + "/OUTDIR/F") != "outdir")
        __builtin_trap();
    // An attribute change that came through a link would leave the text intact, so the owner's
    // write permission is tested separately.
    struct stat st;
    if (stat((g_root + "/SECRET").c_str(), &st) != 0 || !(st.st_mode & S_IWUSR)) __builtin_trap();
    size_t entries = 0;
    for (const auto& e : fs::directory_iterator(g_root)) {
        std::string name = e.path().filename();
        if (name != "C" && name != "SECRET" && name != "OUTDIR") __builtin_trap();
        ++entries;
    }
    if (entries != 3) __builtin_trap();
    entries = 0;
    // F adds 1 and any other name 2, so the sum is 1 only when F is alone: an empty folder gives
    // 0, F with a stray file gives 3.
    for (const auto& e : fs::directory_iterator(g_root + "/OUTDIR"))
        entries += e.path().filename() == "F" ? 1 : 2;
    if (entries != 1) __builtin_trap();
}

// The link's target: the fuzzer's text below <root>, never above it.
std::string link_target(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return g_root;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string target = g_root;
    for (const std::string& p : parts) target += "/" + p;
    return target;
}

void fresh_drive(const std::string& link) {
    std::error_code ec;
    // An earlier input may have left entries read-only, so owner permissions come back before the
    // removal. On the first input there is no C yet; the error lands in ec and the loop has
    // nothing to visit.
    for (auto it = fs::recursive_directory_iterator(g_root + "/C", ec);
         it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(g_root + "/C", ec);
    fs::create_directories(g_root + "/C/DIR/SUB", ec);
    put(g_root + "/C/DIR/IN.TXT", "inside");
    // OUT, UP and DIR/OD lead out of the drive, D2 and ALIAS.TXT stay within it, and FL may do
    // either, depending on the input.
    symlink((g_root + "/SECRET").c_str(), (g_root + "/C/OUT").c_str());
    symlink(g_root.c_str(), (g_root + "/C/UP").c_str());
    symlink((g_root + "/OUTDIR").c_str(), (g_root + "/C/DIR/OD").c_str());
    symlink("DIR", (g_root + "/C/D2").c_str());
    symlink("DIR/IN.TXT", (g_root + "/C/ALIAS.TXT").c_str());
    symlink(link_target(link).c_str(), (g_root + "/C/FL").c_str());
}

void setup() {
    char tmpl[] = "/tmp/kvfuzz-XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
    if (!mkdtemp(tmpl)) std::abort();
    g_root = tmpl;
    fs::create_directories(g_root + "/OUTDIR");
    put(g_root + "/SECRET", "outside");
    put(g_root + "/OUTDIR/F", "outdir");
    // Registered after g_root was constructed, so it runs before that string is destroyed. A trap
    // ends the process without it and leaves the tree on disk.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(g_root, ec);
    });
}

void read_checked(const char* path) {
    int h = -1;
    if (dos_open(path, DOS_READ, &h) != 0) return;
    // At most 15 bytes are read into 16 zeroed ones, so the text stays terminated. operate()
    // writes only "fuzz" and "new", so finding either outside text means that a read left the
    // drive.
    char buf[16] = {};
    size_t got = 0;
    (void)dos_read(h, buf, sizeof buf - 1, &got);
    (void)dos_close(h);
    if (std::strcmp(buf, "outside") == 0 || std::strcmp(buf, "outdir") == 0) __builtin_trap();
}

void operate(char op, const std::string& arg) {
    std::string path = arg, to = "C:\\MOVED";
    // For "rA.TXT>B.TXT" the argument splits into A.TXT and B.TXT. Without '>' a rename goes to
    // C:\MOVED; the other operations ignore the second part.
    size_t arrow = arg.find('>');
    if (arrow != std::string::npos) {
        path = arg.substr(0, arrow);
        to = arg.substr(arrow + 1);
    }
    const char* p = path.c_str();
    int h = -1;
    size_t done = 0;
    switch (op) {
        case 'o':
            read_checked(p);
            break;
        case 'c':
            if (dos_create(p, 0, &h) == 0) {
                (void)dos_write(h, "fuzz", 4, &done);
                (void)dos_close(h);
            }
            break;
        case 'd':
            (void)dos_delete(p);
            break;
        case 'r':
            (void)dos_rename(p, to.c_str());
            break;
        case 'm':
            (void)dos_make_dir(p);
            break;
        case 'x':
            (void)dos_remove_dir(p);
            break;
        case 'a':
            (void)dos_set_attributes(p, DOS_ATTR_READ_ONLY);
            break;
        case 'f': {
            DosFind find;
            // The count of 64 bounds the search even if the listing never reports its end.
            for (int rc = dos_find_first(p, 0x16, &find), n = 0; rc == 0 && n < 64;
                 rc = dos_find_next(&find), ++n) {
            }
            break;
        }
        case 'u': {
            DurableFile f;
            if (durable_begin(&f, p, 0) == 0) {
                (void)durable_write(&f, "new", 3);
                (void)durable_commit(&f);
            }
            break;
        }
        default:
            read_checked(p);
            char abs[DOS_MAX_PATH];
            dos_truename(p, abs, sizeof abs);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_root.empty()) setup();
    std::string input(reinterpret_cast<const char*>(data), size);
    // Paths are passed on as C strings, which a zero byte would cut short, so such inputs are
    // skipped.
    if (input.find('\0') != std::string::npos) return 0;
    std::vector<std::string> lines;
    size_t start = 0;
    // Two lines of setup and at most 16 operations; text beyond the eighteenth line is ignored.
    while (start <= input.size() && lines.size() < 18) {
        size_t end = input.find('\n', start);
        if (end == std::string::npos) end = input.size();
        lines.push_back(input.substr(start, end - start));
        start = end + 1;
    }
    while (lines.size() < 3) lines.push_back("");
    fresh_drive(lines[1]);
    std::string error;
    // The fuzzed `current` may be refused, and then the plain description must load, or no
    // operation could run. lines[0] holds no line feed, so it cannot start another line of the
    // description by one.
    if (machine_load_text("[drives]\nC = C\n[machine]\ncurrent = " + lines[0] + "\n", g_root,
                          "FUZZ.EXE", &error) != 0 &&
        machine_load_text("[drives]\nC = C\n", g_root, "FUZZ.EXE", &error) != 0)
        __builtin_trap();
    for (size_t i = 2; i < lines.size(); ++i)
        if (!lines[i].empty()) operate(lines[i][0], lines[i].substr(1));
    check_outside();
    return 0;
}
