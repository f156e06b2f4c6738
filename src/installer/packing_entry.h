#pragma once
// One file entry of the packing list put in its place: the source disk, the source and target
// paths, the status box, the replace rule and the copy. Both the interactive driver and the
// unattended run copy their entries with it.
//
//   AN_ENTRY f[2] p[windows\KVNET.DRV] s[20480] v[5.1.14]
//
// " f[" names the source disk (its marker file "Disk" + the value in the source directory),
// " p[" the path under the source directory and the target ("windows\..." and "kvclient\..."
// in the Windows and client directories).

// How the source disk is found when its marker is missing.
enum class DiskRequest {
    ask,       // the disk prompt, until the disk is there (the interactive path)
    autoload,  // only a medium of the drive that holds the marker; else the entry fails
};

// Copies one entry line (its tokens are cut in place). Closes the status box *box, opens one
// naming the file and stores it in *box. 1 when the file was left as it is, or its copy failed
// (reported; counted in installer_run().copies_failed, and in memory_failures when memory ran
// short: the target is then as it was); 0 copied; -1 when no file of the walk can be copied any
// more (no copy buffer, a write failed: the walk stops).
int install_packing_entry(char* line, int* box, DiskRequest request = DiskRequest::ask);

// An entry line that is not copied because its walk stopped at a copy that could not be written:
// it counts as a file not installed (installer_run().copies_failed) and is noted for the run's
// record.
void entry_skipped(const char* line);

// Finds the disk whose marker is `disk_name` in the source directory without asking anyone:
// 1 when it is there, perhaps after inserting the medium of the drive that holds it.
int find_disk_unattended(const char* disk_name);
