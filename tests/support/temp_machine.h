#pragma once
// A temporary DOS machine for tests: host folders (or FAT disk images) under a fresh temporary
// directory, a description file, and the machine loaded from it.
//
//   TempMachine m({"C", "A"});                 // drives C: and A: (fixed), current C:\ .
//   m.write("C:\\CONFIG.SYS", "FILES=30\r\n");  // files by DOS path, bytes as given
//   m.load("[machine]\nboot = C\n");            // extra description lines, then reload
//
// The same cases run on both kinds of drive with a suite over Backend:
//
//   class Files : public OnBothBackends {};
//   TEST_P(Files, X) { TempMachine m({"C"}, "", GetParam()); ... }
//   INSTANTIATE_ON_BOTH_BACKENDS(Files);

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// What holds a TempMachine's drives: a host folder <root>/<letter>, or a FAT disk image
// <root>/<letter>.img (FAT12 floppies for A: and B:, FAT16 for the others; KVTEST_FAT=12 or 32
// in the environment gives the others that file system instead).
enum class Backend { folder, image };

// A file read whole through the DOS services, as a program reads it (path lookups, text mode
// when `mode` asks for it), `chunk` bytes a call; `missing` when DOS cannot open it.
std::string read_through_dos(const std::string& dos_path, int mode, const std::string& missing,
                             size_t chunk = 256);

class OnBothBackends : public ::testing::TestWithParam<Backend> {};
std::string backend_name(const ::testing::TestParamInfo<Backend>& info);
#define INSTANTIATE_ON_BOTH_BACKENDS(suite)                                                   \
    INSTANTIATE_TEST_SUITE_P(Both, suite, ::testing::Values(Backend::folder, Backend::image), \
                             backend_name)

class TempMachine {
  public:
    // Drives by letter; each gets the folder <root>/<letter> (or its image). Extra description
    // text may follow.
    explicit TempMachine(std::vector<std::string> drives = {"C"}, const std::string& extra = "",
                         Backend backend = Backend::folder);
    // On an image machine every image must end as fsck.fat finds nothing to fix.
    ~TempMachine();
    TempMachine(const TempMachine&) = delete;
    TempMachine& operator=(const TempMachine&) = delete;

    // Rewrites the description as the drive lines plus `extra`, and loads it (making the folder
    // that a `current =` line of `extra` names). Fails the test on a bad description.
    void load(const std::string& extra);
    // Loads a whole description as given (relative folders from root()); returns the error.
    std::string load_raw(const std::string& description);

    const std::string& root() const { return root_; }
    Backend backend() const { return backend_; }
    bool on_image() const { return backend_ == Backend::image; }
    // The medium of a drive letter as a description names it: "C", or "C.img" on images.
    std::string medium(const std::string& letter) const;
    // Host path of a drive's image ("" on folders).
    std::string image(const std::string& letter) const;

    // Host path of a DOS path's file ("C:\\A\\B" -> <root>/C/A/B), for checks behind DOS's back
    // (folders only: an image has no host file per DOS file).
    std::string host(const std::string& dos_path) const;
    // Writes a file by DOS path, creating folders; returns its host path (folders) or the
    // image's path. An image's files are written through the DOS services, as a DOS program
    // puts them there.
    std::string write(const std::string& dos_path, const std::string& bytes) const;
    // Reads a file by DOS path ("" when missing); exists() tells whether it is there. On an
    // image these read it with mtools, a reader we did not write.
    std::string read(const std::string& dos_path) const;
    bool exists(const std::string& dos_path) const;
    void mkdir(const std::string& dos_path) const;
    // Every file (not folder) below a drive's root, as paths from it ("D/TMP1.$$$"): the host's
    // entries on folders, mtools' on images.
    std::vector<std::string> files(const std::string& letter) const;
    // Makes an empty FAT12 floppy image <root>/<name> for a media list of a description (a
    // medium besides the drives' own); it too is checked with fsck.fat at the end.
    std::string add_floppy(const std::string& name);
    // The description file's path (for KVDOS_MACHINE of a child program).
    const std::string& description_path() const { return description_; }

  private:
    std::string drive_lines() const;
    std::string root_;
    std::string description_;
    std::vector<std::string> drives_;
    std::vector<std::string> floppies_;
    Backend backend_ = Backend::folder;
};

// The whole of a host file, or "" when it cannot be read.
std::string read_host_file(const std::string& path);
void write_host_file(const std::string& path, const std::string& bytes);

// Runs a program (argv[0] is its path) with extra environment entries and standard input;
// returns its exit code and fills standard output and standard error. `in_child` runs in the
// child just before the program starts (a limit to set, a signal to reset).
struct ProgramRun {
    int exit_code = -1;
    std::string out;
    std::string err;
};
ProgramRun run_program(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                       const std::string& input = "", const std::function<void()>& in_child = {});
