#pragma once
// `kvkit disk build` for other commands of kvkit: a folder as a FAT12 floppy image.

#include <string>

// Writes the files of the folder `dir` into a new floppy image `image` of `kib` KiB (360, 720,
// 1200, 1440 or 2880), with their dates and attributes, the folder's UTF-8 names in the names of
// `code_page`: 0, or 1 when they do not fit or the image cannot be written (told on standard
// error; no image is left).
int disk_build_image(const std::string& dir, const std::string& image, int kib, int code_page);
