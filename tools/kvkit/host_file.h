#pragma once
// The host files kvkit reads: whole, and never a folder taken for an empty file.

#include <string>

// The whole file at `path`; false with the reason ("PATH is a folder", "cannot read PATH: ...").
bool read_host_file(const std::string& path, std::string* bytes, std::string* error);
