#pragma once
// The installer's one-call form of the expander: prints nothing, returns 0 or 1.
//
// The target is the output file, or a directory (a drive's root, or a path found as a directory
// once a trailing "\" or "/" is dropped) that gets the stored name. An existing output is
// deleted first; missing folders along the target are created. A failed expansion leaves the
// partial output in place.

// 0 on success, 1 on any failure.
int expand_packed_file(const char* packed_path, const char* target_path);
// The same; *result (when given) gets the PackedResult of the failure, PACKED_OK on success.
int expand_packed_file_result(const char* packed_path, const char* target_path, int* result);
