/*
 * Builds throwaway DOS machines for tests and runs child programs. The constructor makes one host
 * folder or FAT image per drive under a fresh root, then load() writes the description file and
 * has the machine read it. After that, folder drives are reached with plain host calls, while
 * image drives are written through the DOS services and read back with mtools, so both routes must
 * agree on how a DOS path is spelled. The destructor closes DOS handles before checking images and
 * removing the tree.
 */
#include "temp_machine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "fat_tools.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"
#include "platform/dos/fault.h"
#include "platform/dos/internal/file_table.h"
#include "platform/dos/machine.h"

namespace fs = std::filesystem;

std::string read_host_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::stringstream s;
    // Inserting an empty file sets the stream's failbit, but str() still returns "", so an empty
    // file needs no case of its own.
    s << in.rdbuf();
    return s.str();
}

void write_host_file(const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string backend_name(const ::testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::folder ? "Folder" : "Image";
}

namespace {

// Matches an entry such as "D:same=C", whose letter gets neither a folder nor an image; creation,
// checking and the description all ask this first.
bool same_letter_entry(const std::string& d) {
    return d.find("same=") != std::string::npos;
}

// The file system of the drives' images other than A: and B:: FAT16, or the FAT12 or FAT32 that
// KVTEST_FAT names, to run the same cases on those.
int drive_fat_bits() {
    const char* asked = std::getenv("KVTEST_FAT");
    std::string bits = asked ? asked : "";
    // Unset or with another value, the variable gives FAT16. blank_image asks only when it fills
    // its cache, so a later change in the same process has no effect.
    return bits == "12" ? 12 : bits == "32" ? 32 : 16;
}

// mkfs.fat's empty image of a size, made once a process and then copied: its non-zero head,
// the rest a hole.
void blank_image(const std::string& path, bool floppy) {
    static std::string heads[2];
    static off_t sizes[2];
    // Slot 0 holds the drives' image and slot 1 the floppy's; an empty head means the slot is not
    // yet filled.
    std::string& head = heads[floppy];
    if (head.empty()) {
        char tmpl[] = "/tmp/kvblank-XXXXXX";
        int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        int bits = floppy ? 12 : drive_fat_bits();
        if (bits == 12)
            make_fat_image(tmpl, 1440, 12);
        else if (bits == 16)
            make_fat_image(tmpl, 8192, 16, {"-s", "2"});
        else
            make_fat_image(tmpl, 34 * 1024, 32, {"-s", "1"});
        head = read_host_file(tmpl);
        std::remove(tmpl);
        // The full length must be taken before the trailing zeros are cut off, since truncate()
        // below needs it to grow each copy back to size.
        sizes[floppy] = static_cast<off_t>(head.size());
        head.erase(head.find_last_not_of('\0') + 1);
    }
    write_host_file(path, head);
    // Growing the file adds zeros, exactly the bytes cut from the head, so the copy equals what
    // mkfs.fat made.
    EXPECT_EQ(truncate(path.c_str(), sizes[floppy]), 0) << path;
}

// DOS path "C:\\A\\B" as mtools names it on the drive's image: "::/A/B".
std::string mtools_path(const std::string& dos_path) {
    std::string rest = dos_path.size() > 2 ? dos_path.substr(2) : "";
    // Upper case matters because exists() compares this result, character for character, with the
    // names mdir lists.
    for (char& c : rest)
        c = c == '\\' ? '/' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // "C:" leaves nothing after the letter and becomes "::/", the form exists() takes for the
    // root.
    if (rest.empty() || rest[0] != '/') rest = "/" + rest;
    return "::" + rest;
}

}  // namespace

TempMachine::TempMachine(std::vector<std::string> drives, const std::string& extra, Backend backend)
    : drives_(std::move(drives)), backend_(backend) {
    // Nothing a test checks waits for the disk; a rewrite under way in an earlier machine is over.
    fault_host_flushes(false);
    durable_reset();
    char tmpl[] = "/tmp/kvdos-XXXXXX";
    const char* made = mkdtemp(tmpl);
    root_ = made ? made : "/tmp";
    for (const std::string& d : drives_) {
        std::string letter = d.substr(0, 1);
        if (!on_image())
            fs::create_directories(root_ + "/" + letter);
        else if (!same_letter_entry(d))
            blank_image(image(letter), letter == "A" || letter == "B");
    }
    description_ = root_ + "/machine.ini";
    // This comes last because load() needs description_ set and the drives' folders or images in
    // place.
    load(extra);
}

TempMachine::~TempMachine() {
    if (on_image()) {
        // As DOS does when a program ends: every handle closed, the images let go.
        dos_close_all();
        for (const std::string& d : drives_) {
            if (same_letter_entry(d)) continue;
            // fsck reads the image file from the host, so the handles had to be closed first for
            // it to see finished data.
            ToolRun fsck = fsck_check(image(d.substr(0, 1)));
            EXPECT_EQ(fsck.exit_code, 0) << d.substr(0, 1) << ": " << fsck.out;
        }
    }
    if (!floppies_.empty()) dos_close_all();
    for (const std::string& f : floppies_) {
        ToolRun fsck = fsck_check(f);
        EXPECT_EQ(fsck.exit_code, 0) << f << ": " << fsck.out;
    }
    // Failures to change permissions or to remove the tree land in ec and are ignored, so they do
    // not fail the test.
    std::error_code ec;
    // Read-only files and folders must not keep the tree from going.
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); ++it)
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

std::string TempMachine::add_floppy(const std::string& name) {
    std::string path = root_ + "/" + name;
    blank_image(path, true);
    // Being listed here is what gets the floppy checked by the destructor; the description does
    // not mention it until the caller's own text does.
    floppies_.push_back(path);
    return path;
}

std::string TempMachine::medium(const std::string& letter) const {
    return on_image() ? letter + ".img" : letter;
}

std::string TempMachine::image(const std::string& letter) const {
    // Only the first character counts, so callers may pass a whole DOS path: "C:\\A\\B" gives
    // <root>/C.img.
    return on_image() ? root_ + "/" + letter.substr(0, 1) + ".img" : "";
}

std::string TempMachine::drive_lines() const {
    std::string text = "[drives]\n";
    for (const std::string& d : drives_) {
        // "A:removable" style entries carry options after the letter.
        std::string letter = d.substr(0, 1);
        // On folders "C" becomes "C = C", "A:removable" becomes "A = A, removable", and "D:same=C"
        // becomes "D = same=C".
        std::string options = d.size() > 2 ? d.substr(2) : "";
        // Another letter of a device has no folder of its own.
        if (same_letter_entry(d))
            text += letter + " = " + options + "\n";
        else
            text +=
                letter + " = " + medium(letter) + (options.empty() ? "" : ", " + options) + "\n";
    }
    return text;
}

void TempMachine::load(const std::string& extra) {
    // The machine refuses a current directory that does not exist: make the one `extra` names.
    std::vector<std::string> currents;
    std::istringstream lines(extra);
    std::string line;
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (line.rfind("current", 0) != 0 || eq == std::string::npos) continue;
        std::string value = line.substr(eq + 1);
        // For a value that is all blanks the search returns npos and the whole value is erased, so
        // the size test below drops it.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t\r") + 1);
        // Three characters are just a root such as "C:\\", which exists already; only longer paths
        // need a folder.
        if (value.size() > 3) currents.push_back(value);
    }
    // An image's folders are made through DOS, on the drives alone first.
    if (on_image() && !currents.empty()) {
        // mkdir() on an image needs loaded drives, yet `extra` cannot be loaded before its current
        // directory exists, hence a first load without it.
        ASSERT_EQ(load_raw(drive_lines()), "");
    }
    for (const std::string& c : currents) mkdir(c);
    std::string text = drive_lines() + extra;
    std::string error = load_raw(text);
    ASSERT_EQ(error, "") << text;
}

std::string TempMachine::load_raw(const std::string& description) {
    // Each load overwrites the same file, so description_path() leads to the description given
    // last, even if it was refused.
    write_host_file(description_, description);
    std::string error;
    if (machine_load_file(description_, "TEST.EXE", &error) != 0) return error;
    return "";
}

std::string TempMachine::host(const std::string& dos_path) const {
    EXPECT_FALSE(on_image()) << "no host file stands for " << dos_path << " on an image";
    std::string p = root_ + "/" + dos_path.substr(0, 1);
    std::string rest = dos_path.size() > 2 ? dos_path.substr(2) : "";
    for (char& c : rest)
        if (c == '\\') c = '/';
    // Only the text is converted: "C:\\A\\B" gives <root>/C/A/B, letter case is kept, and nothing
    // has to exist there.
    if (!rest.empty() && rest[0] != '/') rest = "/" + rest;
    return p + rest;
}

std::string TempMachine::write(const std::string& dos_path, const std::string& bytes) const {
    if (!on_image()) {
        std::string h = host(dos_path);
        write_host_file(h, bytes);
        return h;
    }
    size_t cut = dos_path.find_last_of("\\/");
    // A cut at 2 is the root's own backslash, as in "C:\\F.TXT", and needs no folder;
    // "C:\\A\\F.TXT" cuts at 4 and makes "C:\\A".
    if (cut != std::string::npos && cut > 2) mkdir(dos_path.substr(0, cut));
    int h = -1;
    EXPECT_EQ(dos_create(dos_path.c_str(), DOS_ATTR_NORMAL, &h), 0) << dos_path;
    size_t done = 0;
    EXPECT_EQ(dos_write(h, bytes.data(), bytes.size(), &done), 0) << dos_path;
    // The count is checked apart from the return code because a DOS write can report success and
    // still store fewer bytes, as on a full disk.
    EXPECT_EQ(done, bytes.size()) << dos_path;
    EXPECT_EQ(dos_close(h), 0) << dos_path;
    return image(dos_path);
}

std::string read_through_dos(const std::string& dos_path, int mode, const std::string& missing,
                             size_t chunk) {
    int handle = -1;
    if (dos_open(dos_path.c_str(), mode, &handle) != 0) return missing;
    std::string bytes;
    std::vector<char> buffer(chunk);
    size_t got = 0;
    // Zero bytes mean end of file. A read error ends the loop too, and the bytes gathered so far
    // are returned.
    while (dos_read(handle, buffer.data(), buffer.size(), &got) == 0 && got > 0)
        bytes.append(buffer.data(), got);
    (void)dos_close(handle);
    return bytes;
}

std::string TempMachine::read(const std::string& dos_path) const {
    if (!on_image()) return read_host_file(host(dos_path));
    // mtools_read gets the path without the "::" prefix, so "C:\\A\\B" is passed as "/A/B".
    return mtools_read(image(dos_path), mtools_path(dos_path).substr(2));
}

bool TempMachine::exists(const std::string& dos_path) const {
    if (!on_image()) {
        struct stat st;
        // lstat does not follow links, so a symbolic link counts as present even when its target
        // is gone.
        return lstat(host(dos_path).c_str(), &st) == 0;
    }
    std::string wanted = mtools_path(dos_path);
    // The listing holds what lies below the root, never the root itself, so it is answered here.
    if (wanted == "::/") return true;
    ToolRun r = mtools({"mdir", "-/", "-a", "-b", "-i", image(dos_path), "::"});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line)) {
        // mdir marks folders with a trailing slash; dropping it lets a folder's path match as a
        // file's does.
        if (!line.empty() && line.back() == '/') line.pop_back();
        if (line == wanted) return true;
    }
    return false;
}

void TempMachine::mkdir(const std::string& dos_path) const {
    if (!on_image()) {
        fs::create_directories(host(dos_path));
        return;
    }
    // Each folder of the path in turn; one already there is fine.
    for (size_t at = 3; at <= dos_path.size(); ++at) {
        // DOS makes one level at a time, so parents go first: "C:\\A\\B" stops at 4 for "C:\\A"
        // and at 6, its end, for the whole path.
        if (at < dos_path.size() && dos_path[at] != '\\' && dos_path[at] != '/') continue;
        std::string folder = dos_path.substr(0, at);
        uint8_t attributes = 0;
        if (dos_get_attributes(folder.c_str(), &attributes) == 0) continue;
        EXPECT_EQ(dos_make_dir(folder.c_str()), 0) << folder;
    }
}

std::vector<std::string> TempMachine::files(const std::string& letter) const {
    std::vector<std::string> out;
    if (!on_image()) {
        std::string top = root_ + "/" + letter.substr(0, 1);
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(top, ec))
            if (!e.is_directory()) out.push_back(e.path().string().substr(top.size() + 1));
        // Directory order is unspecified; sorting here and in the image branch lets tests compare
        // whole lists.
        std::sort(out.begin(), out.end());
        return out;
    }
    ToolRun r = mtools({"mdir", "-/", "-a", "-b", "-i", image(letter), "::"});
    std::istringstream lines(r.out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("::/", 0) == 0 && line.back() != '/') out.push_back(line.substr(3));
    std::sort(out.begin(), out.end());
    return out;
}

ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& input, const std::function<void()>& in_child) {
    ProgramRun run;
    // Standard streams go to files rather than pipes, so a child with much output cannot block
    // while the parent sits in waitpid().
    char in_tmpl[] = "/tmp/kvrun-in-XXXXXX", out_tmpl[] = "/tmp/kvrun-out-XXXXXX",
         err_tmpl[] = "/tmp/kvrun-err-XXXXXX";
    int in_fd = mkstemp(in_tmpl), out_fd = mkstemp(out_tmpl), err_fd = mkstemp(err_tmpl);
    if (write(in_fd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return run;
    // The child's descriptor shares this file offset; without the rewind it would start at the end
    // and read no input.
    lseek(in_fd, 0, SEEK_SET);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        for (const std::string& e : env) {
            size_t eq = e.find('=');
            std::string name = e.substr(0, eq), value = e.substr(eq + 1);
            // An empty value removes the variable: "SOURCE_DATE_EPOCH=" unsets it, while "TZ=UTC"
            // sets TZ. Entries apply in order, so a later one wins.
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        if (in_child) in_child();
        execv(args[0], args.data());
        // Reached only if execv fails. _exit skips the exit handlers and stdio buffers copied from
        // the test process; 127 is the shell's code for a command not found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported as a shell does it: SIGKILL, signal 9, gives 137.
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.out = read_host_file(out_tmpl);
    run.err = read_host_file(err_tmpl);
    close(in_fd);
    close(out_fd);
    close(err_fd);
    unlink(in_tmpl);
    unlink(out_tmpl);
    unlink(err_tmpl);
    return run;
}
