// kvdosdir: shows the DOS machine that KVDOS_MACHINE describes, as its programs see it: each
// drive with its kind, free space and current directory, then a listing of the path given
// (default: the current directory), in DOS DIR style.
//
//   kvdosdir [HOST-OPTION...] [DOS-PATH]

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/host_options.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_drive.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/dos_system.h"
#include "platform/dos/machine.h"

namespace {

// Starts the described DOS machine and prints its system data, its drives, its environment and one
// directory listing. main takes the host options first, then starts the machine, which has to
// happen before any DOS service is asked. listing_pattern turns the argument into a search pattern
// before the report begins, so a bad path yields only an error on stderr and exit code 1. list
// then runs that pattern as the last step.
const char k_usage[] = "Usage: kvdosdir [HOST-OPTION...] [DOS-PATH]\n";

const char k_help[] =
    "Usage: kvdosdir [HOST-OPTION...] [DOS-PATH]\n"
    "Shows the DOS machine that the file named by KVDOS_MACHINE describes, as the kit's programs\n"
    "see it: the DOS version, boot drive, free memory and program path, every drive with its\n"
    "kind, free space and current directory, the DOS environment, and a listing of DOS-PATH (a\n"
    "folder, a file or a pattern with wildcards; default: the current directory). Quote DOS\n"
    "paths for the shell: kvdosdir 'C:\\DOS'\n"
    "\n"
    "Host options, before the DOS path:\n"
    "  --help       show this text and end\n"
    "  --version    show the version and end\n"
    "\n"
    "Exit code: 0, or 1 for a path that is not there, a usage error or a refused machine\n"
    "description.\n";

// Takes a drive counted from 0 for A:, while the ioctl call counts from 1. The network, subst and
// joined flags are tested first and win over the medium. An answer of 0 means removable; a failed
// query falls through to "fixed".
const char* kind_name(int drive) {
    unsigned flags = dos_drive_flags(drive);
    if (flags & DOS_CDS_NETWORK) return "network";
    if (flags & DOS_CDS_SUBST) return "subst";
    if (flags & DOS_CDS_JOINED) return "joined";
    int answer = 0;
    if (dos_ioctl_removable(drive + 1, &answer) == 0 && answer == 0) return "removable";
    return "fixed";
}

// The search pattern of a path as DIR takes it: a folder (a drive's root among them) lists its
// entries, anything else is a file name or a pattern. False, with the reason, when the path
// leads nowhere.
bool listing_pattern(const char* path, std::string* absolute_out, std::string* pattern_out,
                     std::string* error) {
    // Holds the full path that DOS makes of the argument. Errors name the user's own spelling if
    // this step fails and the full path if the later search does.
    char absolute[DOS_MAX_PATH];
    if (int rc = dos_truename(path, absolute, sizeof absolute)) {
        *error =
            std::string(path) + (rc == DOS_EDRIVE ? ": no such drive" : ": not a usable DOS path");
        return false;
    }
    std::string pattern = absolute;
    uint8_t attributes = 0;
    if (pattern.size() == 3 ||
        (dos_get_attributes(absolute, &attributes) == 0 && (attributes & DOS_ATTR_DIRECTORY)))
        pattern += pattern.back() == '\\' ? "*.*" : "\\*.*";
    // A folder lists its entries, even none; a name or a pattern must match something.
    bool folder = pattern != absolute;
    DosFind find;
    // Searches once merely to learn whether something matches. The attribute bits let hidden and
    // system entries and folders count as matches, the same set that list asks for.
    if (!folder && dos_find_first(absolute, DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
                                  &find) != 0) {
        *error = std::string(absolute) +
                 (std::strpbrk(absolute, "*?") ? ": no file matches" : ": no such file or folder");
        return false;
    }
    *absolute_out = absolute;
    *pattern_out = pattern;
    return true;
}

// Prints one line for each match and a total. A search that finds nothing still prints the heading
// and "0 file(s)", as for an empty folder.
void list(const std::string& absolute, const std::string& pattern) {
    std::printf("\n Directory of %s\n\n", absolute.c_str());
    DosFind find;
    int files = 0;
    int rc = dos_find_first(pattern.c_str(), DOS_ATTR_DIRECTORY | DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM,
                            &find);
    // The count rises for folders as well as files, and any nonzero result ends the listing.
    for (; rc == 0; rc = dos_find_next(&find), ++files) {
        // An unsigned 32-bit size has at most 10 digits, so it fits with its terminator.
        char size[16];
        if (find.attributes & DOS_ATTR_DIRECTORY)
            std::snprintf(size, sizeof size, "<DIR>");
        else
            std::snprintf(size, sizeof size, "%u", find.size);
        std::printf("%-14s %10s  %02d-%02d-%04d  %2d:%02d\n", find.name, size,
                    dos_date_month(find.date), dos_date_day(find.date), dos_date_year(find.date),
                    dos_time_hour(find.time), dos_time_minute(find.time));
    }
    std::printf("%9d file(s)\n", files);
}

}  // namespace

int main(int argc, char** argv) {
    // The options are removed from argv here, so afterwards argv[1] can only be the DOS path. Any
    // result other than HOST_OPTIONS_GO_ON is already the exit code.
    int rc = host_options_take(&argc, argv, "kvdosdir", k_help, nullptr, 0, 1);
    if (rc != HOST_OPTIONS_GO_ON) return rc;
    if (argc > 2) {
        std::fprintf(stderr, "kvdosdir: one DOS path at most\n%s", k_usage);
        return 1;
    }
    std::string error;
    if (machine_start("KVDOSDIR.EXE", &error) != 0) {
        std::fprintf(stderr, "kvdosdir: %s\n", error.c_str());
        return 1;
    }
    std::string absolute, pattern;
    if (!listing_pattern(argc > 1 ? argv[1] : ".", &absolute, &pattern, &error)) {
        std::fprintf(stderr, "kvdosdir: %s\n", error.c_str());
        return 1;
    }
    // The boot drive counts from 1, so 3 gives C. A paragraph is 16 bytes and 64 of them make a
    // KiB: 40960 paragraphs print as 640.
    std::printf("DOS %d.%02d, boot drive %c:, %u KiB free memory, program %s\n",
                dos_version_major(), dos_version_minor(), 'A' + dos_boot_drive() - 1,
                dos_memory_paragraphs() / 64, dos_program_path());
    for (int d = 0; d < 26; ++d) {
        if (!dos_drive_flags(d)) continue;
        // Zeroed because the result of the query is ignored: if nothing is filled in, the drive
        // shows 0 KiB free. The flags call above takes d itself, but this query and the next one
        // count drives from 1.
        DosDiskFree free{};
        (void)dos_disk_free(d + 1, &free);
        char cur[DOS_MAX_PATH] = "";
        dos_get_current_dir(d + 1, cur, sizeof cur);
        // Halving turns 512-byte sectors into KiB: 1000 free clusters of 4 sectors give 2000. The
        // cast comes first so that the product is formed in the wider type.
        unsigned long kib =
            static_cast<unsigned long>(free.free_clusters) * free.sectors_per_cluster / 2;
        std::printf("  %c: %-9s %8lu KiB free  current %c:\\%s\n", 'A' + d, kind_name(d), kib,
                    'A' + d, cur);
    }
    for (const std::string& e : dos_environment()) std::printf("  %s\n", e.c_str());
    list(absolute, pattern);
    return 0;
}
