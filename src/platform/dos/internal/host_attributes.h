#pragma once
// Private to the platform: DOS attributes of host files.
//
// Kept as emulators and file servers that share DOS trees keep them: the extended attribute
// user.DOSATTRIB holding "0x%x" of the attribute byte; read-only also as the host write
// permission of a file (never of a folder).

#include <sys/stat.h>

#include <cstdint>
#include <string>

uint8_t host_get_attributes(const std::string& host_path);
// The same for a path whose stat (links followed) the caller has already.
uint8_t host_attributes_of(const std::string& host_path, const struct stat& st);
// 0, or a DosError.
int host_set_attributes(const std::string& host_path, uint8_t attributes);
bool host_is_read_only(const std::string& host_path);
