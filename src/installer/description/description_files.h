#pragma once
// Finding the kit's description files: PACKING.LST and a response file (USER.RSP, which an
// administrator writes, before DEFAULT.RSP, which the kit ships) in the source directory.

// At start-up (copy 0): packing_list_path and, when a response file is there,
// response_file_path and have_response_file are set from the source directory.
// When the installation starts (copy 1): both streams are closed, PACKING.LST and the response
// file (chosen again: USER.RSP before DEFAULT.RSP; when neither is left the old path stays) are
// copied into target_dir + "INSTALL\" with copy_file, and from then on read from there. A copy
// that fails leaves that file to be read from the source directory.
// Either way: 0 when PACKING.LST is missing in the source directory, else 1.
int locate_description_files(int copy);

// True when `path` names a file (found also when it is read-only, hidden or system).
bool description_file_exists(const char* path);
