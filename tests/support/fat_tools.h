#pragma once
// The system's own FAT tools (dosfstools, mtools) as referees of the disk images the tests
// write, and small images made with them.

#include <string>
#include <vector>

// Makes an empty FAT image of `kib` KiB with mkfs.fat (fat_bits 12, 16 or 32; extra mkfs.fat
// arguments may follow). Fails the test when mkfs.fat fails.
void make_fat_image(const std::string& path, int kib, int fat_bits,
                    const std::vector<std::string>& extra = {});
// A hard-disk image: a partition table (MBR) whose primary partitions are the given FAT
// images, in order, each starting on a 1 MiB boundary. The type byte is `types[i]` (0 for 06h).
void make_partitioned_image(const std::string& path, const std::vector<std::string>& partitions,
                            const std::vector<int>& types = {});
// Byte offset of partition i (from 0) in such an image, for mtools' "@@offset".
long long partition_offset(const std::string& image, int index);

struct ToolRun {
    int exit_code = -1;
    std::string out;  // standard output and standard error
};
// fsck.fat -n: exit code 0 and nothing to fix.
ToolRun fsck_check(const std::string& image);
// Whether what fsck.fat -n found is at worst what a kill may leave: lost clusters (clusters in
// use that no file holds, and the end of a chain past its file's size), FAT32's free-space hint
// out of step with them, and FAT copies that differ where a kill fell between the writes of the
// two, as long as fsck finds both intact and takes the first.
bool fsck_only_lost_clusters(const std::string& fsck_out);
// An mtools command on an image (MTOOLS_SKIP_CHECK set): {"mdir", "-i", image, "::"}.
ToolRun mtools(const std::vector<std::string>& argv);
// The bytes of a file on an image as mtype/mcopy reads them ("" with ok false when missing).
std::string mtools_read(const std::string& image, const std::string& path, bool* ok = nullptr);
// One line of mdir's listing of a folder, by its 8.3 name: "NAME     EXT   size date time".
std::string mdir_line(const std::string& image, const std::string& folder, const std::string& name);
// The free bytes mdir reports for an image's file system.
unsigned long long mtools_free_bytes(const std::string& image);
// mattrib's letters for a file ("A", "R", "H", "S" as mattrib shows them, e.g. "A R").
std::string mattrib_letters(const std::string& image, const std::string& path);
