#include "transfer/internal/file_beside.h"

#include <cstdio>
#include <cstring>

#include "editors/text_file_editor.h"
#include "locale/characters.h"
#include "platform/dos/dos_directory.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "platform/dos/durable_file.h"
#include "transfer/copy_questions.h"

namespace {

// A free "TMPn.$$$" in the target's folder, noted as new content for the target before it is
// made, so that whatever a stop leaves under it (beside an old file or a new one) is removed by
// the next rewrite in that folder.
int create_noted(const char* target, char* temp, int* handle) {
    int number = 0;
    for (int first = 1;; first = number + 1) {
        if (int rc = durable_temp_name(target, first, temp, DOS_MAX_PATH, &number)) return rc;
        int rc = dos_create_new(temp, DOS_ATTR_NORMAL, handle);
        if (rc == 0) return 0;
        // The name's note goes with it; a name someone took meanwhile gives way to the next.
        durable_drop_file(temp);
        if (rc != DOS_EEXIST) return rc;
    }
}

}  // namespace

int beside_create(const char* target, char* temp, int* handle) {
    int rc = create_noted(target, temp, handle);
    if (rc == 0) return 0;
    int at = find_last_char(target, '\\');
    const char* slash = at < 0 ? nullptr : target + at;
    if (!slash) return rc;
    char dir[DOS_MAX_PATH];
    size_t len = static_cast<size_t>(slash - target);
    if (len >= sizeof dir) return rc;
    std::memcpy(dir, target, len);
    dir[len] = 0;
    make_dir_chain(dir);
    return create_noted(target, temp, handle);
}

void beside_remove(const char* path) {
    // The temporary file's note goes too, so that no rewrite takes it for a stopped one.
    durable_drop_file(path);
}

namespace {

// Sets the target's date and time again where the commit did not keep them. The close is where
// a drive writes the date, so its failure counts as much as the setting's: 0, or the DosError.
DosError keep_time(const char* target, uint16_t date, uint16_t time) {
    DosFind find;
    if (DosError rc = dos_find_first(target, DOS_ATTR_HIDDEN | DOS_ATTR_SYSTEM, &find)) return rc;
    if (find.date == date && find.time == time) return DOS_OK;
    int handle = -1;
    if (DosError rc = dos_open(target, DOS_WRITE, &handle)) return rc;
    DosError rc = dos_set_file_time(handle, date, time);
    DosError closed = dos_close(handle);
    return rc != DOS_OK ? rc : closed;
}

}  // namespace

int beside_commit(const char* temp, const char* target, bool target_exists, uint16_t date,
                  uint16_t time) {
    if (!target_exists && dos_rename(temp, target) == 0) {
        durable_name_taken(temp);
        return 0;
    }
    if (int rc = durable_commit_file(temp, target)) return rc;
    // The new content is in place by now: a date that will not stay is tried once more, then
    // reported, so that the copy does not pass for done with a date that is not the kit's.
    int rc = keep_time(target, date, time);
    if (rc != 0) rc = keep_time(target, date, time);
    return rc;
}

int read_only_allow(const char* target, ReadOnlyTarget* ro) {
    *ro = ReadOnlyTarget{};
    uint8_t attributes = 0;
    if (dos_get_attributes(target, &attributes) != 0) return READ_ONLY_GO_ON;
    ro->exists = true;
    if (!(attributes & DOS_ATTR_READ_ONLY) || (attributes & DOS_ATTR_DIRECTORY))
        return READ_ONLY_GO_ON;
    if (ask_overwrite_read_only(target) != 1) return READ_ONLY_DECLINED;
    uint8_t writable = static_cast<uint8_t>(attributes & ~DOS_ATTR_READ_ONLY);
    int rc = dos_set_attributes(target, writable);
    if (rc != 0) rc = dos_set_attributes(target, writable);
    if (rc != 0) {
        report_target_error(target, rc);
        return READ_ONLY_FAILED;
    }
    ro->cleared = true;
    ro->attributes = attributes;
    return READ_ONLY_GO_ON;
}

void read_only_give_back(const char* target, ReadOnlyTarget* ro) {
    if (!ro->cleared) return;
    if (dos_set_attributes(target, ro->attributes) != 0)
        (void)dos_set_attributes(target, ro->attributes);
    ro->cleared = false;
}
