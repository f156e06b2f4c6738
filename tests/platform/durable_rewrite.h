#pragma once
// The two ways the programs replace a file durably, as the platform tests drive them.

#include <string>

#include "platform/dos/dos_error.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/durable_file.h"

// The editors' way: new content written through a DurableFile, in two writes so that a failure
// can fall between them.
inline int durable_rewrite(const char* path, const std::string& bytes) {
    DurableFile f;
    if (int rc = durable_begin(&f, path, 0)) return rc;
    (void)durable_write(&f, bytes.data(), bytes.size() / 2);
    (void)durable_write(&f, bytes.data() + bytes.size() / 2, bytes.size() - bytes.size() / 2);
    return durable_commit(&f);
}

// The copy engine's way: the whole new file is written and closed under a temporary name first.
inline int durable_rewrite_from_file(const char* path, const std::string& bytes) {
    char temp[DOS_MAX_PATH];
    int number = 0;
    if (int rc = durable_temp_name(path, 1, temp, sizeof temp, &number)) return rc;
    int h = -1;
    int rc = dos_create_new(temp, DOS_ATTR_NORMAL, &h);
    if (rc == 0) {
        size_t done = 0;
        rc = dos_write(h, bytes.data(), bytes.size(), &done);
        int closed = dos_close(h);
        if (rc == 0 && done != bytes.size()) rc = DOS_EGENERAL;
        if (rc == 0) rc = closed;
    }
    if (rc) {
        durable_drop_file(temp);
        return rc;
    }
    return durable_commit_file(temp, path);
}
