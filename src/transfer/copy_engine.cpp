/*
 * Puts one file in place, either through the disk-swapping queue or directly. The direct way
 * settles the paths, looks for a packed form and clears a read-only target, then expands or copies
 * into a temporary file that is committed over the target. Inside, 0 means done, 1 failed and
 * already reported, -1 stop the whole walk, and k_kept that the user kept a newer file. Each way
 * out must close its handles and the reader, and give back a cleared read-only attribute when the
 * target was not replaced.
 */
#include "transfer/copy_engine.h"

#include <cstring>
#include <memory>
#include <new>

#include "installer/settings/install_settings.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "packed/packed_file_reader.h"
#include "platform/base/ascii.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/dos_path.h"
#include "transfer/copy_questions.h"
#include "transfer/copy_queue.h"
#include "transfer/free_memory.h"
#include "transfer/internal/file_beside.h"
#include "transfer/target_marker.h"
#include "transfer/transfer_state.h"
#include "ui/alert.h"

namespace {

constexpr size_t k_path_size = 256;  // a path of at most 255 characters

// A null path does not fit. 255 characters do, 256 do not, as the terminating zero needs a place.
bool fits(const char* path) {
    return path && std::strlen(path) < k_path_size;
}

// The answer is -1 and not 1 because the files after this one would meet the same full disk.
// Callers remove their temporary file first.
int full_disk() {
    ui_alert(-1, true, 15, 0, 0, msg_installer(IMSG_NOT_ENOUGH_SPACE));
    delete_target_marker();
    return -1;
}

// Expands the packed form (open in the reader) into a temporary file and moves it over the
// target.
int expand_beside(PackedFileReader* r, const char* target, bool target_exists) {
    // The reader arrives open and is given up on every way out. Magic, name and version are
    // checked before the temporary file is made, so a bad packed file leaves nothing to remove;
    // each step runs only if the one before gave 0.
    bool right = false;
    int rc = packed_check_magic(r);
    if (rc == 0) rc = packed_read_name(r);
    if (rc == 0) rc = packed_read_version(r, &right);
    if (rc == 0 && !right) rc = PACKED_WRONG_VERSION;
    if (rc != 0) {
        packed_close(r);
        report_target_error(target, DOS_EACCES);
        return 1;
    }
    char temp[DOS_MAX_PATH];
    int out = -1;
    if (int created = beside_create(target, temp, &out)) {
        packed_close(r);
        report_target_error(target, created);
        return 1;
    }
    try {
        rc = packed_read_size(r);
        if (rc == 0) rc = packed_read_trees(r);
        if (rc == 0) {
            PackedOutput output;
            output.handle = out;
            rc = packed_expand_to(r, &output);
        }
    } catch (const std::bad_alloc&) {
        // Too little memory midway: nothing of the copy stays.
        (void)dos_close(out);
        packed_close(r);
        beside_remove(temp);
        throw;
    }
    // Copied out now because the commit needs them after the reader has been closed.
    uint16_t date = r->file_date, time = r->file_time;
    if (rc == 0) {
        // Nothing here closes the output handle or the reader after packed_finish, so this code
        // relies on it to take over both, also when it fails.
        rc = packed_finish(r, out);
    } else {
        (void)dos_close(out);
        packed_close(r);
    }
    if (rc != 0) {
        beside_remove(temp);
        if (rc == PACKED_WRITE_FAILURE) return full_disk();
        report_target_error(target, DOS_EACCES);
        return 1;
    }
    if (int committed = beside_commit(temp, target, target_exists, date, time)) {
        report_target_error(target, committed);
        return 1;
    }
    return 0;
}

// The copy buffer: up to COPY_BUFFER_SIZE bytes, less when free memory is short.
std::unique_ptr<uint8_t[]> copy_buffer(uint32_t* size) {
    // With 50000 bytes free the first try is 40000; with 200000 free it is capped at 60000. Each
    // refusal takes 1000 off, until a try of 2000 or less fails. With 10000 or less free there is
    // no try and the answer is null.
    uint32_t free = transfer_free_memory();
    uint32_t want = free > COPY_MEMORY_RESERVE ? free - COPY_MEMORY_RESERVE : 0;
    if (want > COPY_BUFFER_SIZE) want = COPY_BUFFER_SIZE;
    while (want > 0) {
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[want]);
        if (buffer) {
            *size = want;
            return buffer;
        }
        if (want <= COPY_BUFFER_SMALLEST) break;
        want = want > COPY_BUFFER_STEP ? want - COPY_BUFFER_STEP : 0;
    }
    return nullptr;
}

// copy_plain's answer when the user chose to keep a newer target: nothing was written.
constexpr int k_kept = 2;

int copy_plain(const char* source, const char* target, bool target_exists) {
    int in = -1;
    if (int rc = dos_open(source, DOS_READ, &in)) {
        report_source_error(source, rc);
        return 1;
    }
    // Without the source's date the copy would get the 0 date and take every target for newer.
    uint16_t date = 0, time = 0;
    if (dos_get_file_time(in, &date, &time) != 0) {
        (void)dos_close(in);
        ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_SOURCE_CUT_SHORT),
                 source);  // kvmsg installer 230: s
        return 1;
    }
    // Asked before the temporary file is made, so that declining leaves only the source to close.
    if (target_exists && target_is_newer(target, date, time) && ask_overwrite_newer(target) == 0) {
        (void)dos_close(in);
        return k_kept;
    }
    char temp[DOS_MAX_PATH];
    int out = -1;
    if (int rc = beside_create(target, temp, &out)) {
        report_target_error(target, rc);
        (void)dos_close(in);
        return 1;
    }
    // Resets the handles and the name after use, so a second call does nothing. That happens when
    // a report inside the try block runs out of memory after abandon has already run.
    auto abandon = [&]() {
        if (out >= 0) (void)dos_close(out);
        if (in >= 0) (void)dos_close(in);
        if (temp[0]) beside_remove(temp);
        out = in = -1;
        temp[0] = 0;
    };
    uint32_t size = 0;
    std::unique_ptr<uint8_t[]> buffer = copy_buffer(&size);
    if (!buffer) {
        abandon();
        ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_NO_MEMORY_TO_COPY));
        return -1;
    }
    try {
        for (;;) {
            size_t got = 0;
            if (dos_read(in, buffer.get(), size, &got) != 0) {
                abandon();
                ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_SOURCE_CUT_SHORT),
                         source);  // kvmsg installer 230: s
                return 1;
            }
            if (got > 0) {
                size_t put = 0;
                int rc = dos_write(out, buffer.get(), got, &put);
                // DOS signals a full disk by a short count without an error, so both are tested.
                if (rc != 0 || put < got) {
                    abandon();
                    return full_disk();
                }
            }
            // A short read marks the end. With a buffer of 60000, a file of 130000 ends at the
            // third read with 10000 bytes, and one of 120000 at a third read with none.
            if (got < size) break;
        }
    } catch (const std::bad_alloc&) {
        // Too little memory midway (a report among them): nothing of the copy stays.
        abandon();
        throw;
    }
    buffer.reset();
    // The date must be set while the handle is open. The close is done even if that failed, and
    // the first of the two errors is the one reported.
    int rc = dos_set_file_time(out, date, time);
    int closed = dos_close(out);
    (void)dos_close(in);
    if (rc == 0) rc = closed;
    if (rc != 0) {
        beside_remove(temp);
        report_target_error(target, rc);
        return 1;
    }
    if ((rc = beside_commit(temp, target, target_exists, date, time)) != 0) {
        report_target_error(target, rc);
        return 1;
    }
    return 0;
}

int copy_unqueued(const char* source, const char* target) {
    if (ascii_equal(source, target)) return 0;
    if (!fits(source) || !fits(target)) {
        ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_PATH_TOO_LONG),
                 fits(source) ? target : source);  // kvmsg installer 238: s
        return 1;
    }
    char packed[k_path_size];
    if (packed_source_name(source, packed, sizeof packed) != 0) {
        ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_PATH_TOO_LONG),
                 source);  // kvmsg installer 238: s
        return 1;
    }
    // The packed form is looked for by opening it in the reader that then expands it.
    std::unique_ptr<PackedFileReader> reader(new (std::nothrow) PackedFileReader);
    bool is_packed = false;
    // Without memory for a reader the packed form is only probed, since a plain copy can go on
    // without one.
    if (reader) {
        is_packed = packed_open(reader.get(), packed) == PACKED_OK;
    } else {
        int probe = -1;
        is_packed = dos_open(packed, DOS_READ, &probe) == 0;
        if (is_packed) (void)dos_close(probe);
    }
    ReadOnlyTarget ro;
    int answer = read_only_allow(target, &ro);
    // Going on with a packed file but no reader ends here too: the attribute is given back and the
    // walk stops. A declined read-only target counts as done, a failed one as 1.
    if (answer != READ_ONLY_GO_ON || (is_packed && !reader)) {
        if (is_packed && reader) packed_close(reader.get());
        if (answer == READ_ONLY_GO_ON) {
            ui_alert(-1, true, 0, 0, 0, msg_installer(IMSG_NO_MEMORY_TO_COPY));
            read_only_give_back(target, &ro);
            return -1;
        }
        return answer == READ_ONLY_DECLINED ? 0 : 1;
    }
    int result = is_packed ? expand_beside(reader.get(), target, ro.exists)
                           : copy_plain(source, target, ro.exists);
    // A read-only target that was kept after all (a newer one the user declined) stays read-only.
    if (result != 0) read_only_give_back(target, &ro);
    return result == k_kept ? 0 : result;
}

}  // namespace

CopyResult copy_file(const char* source, const char* target, const char* display_name) {
    (void)display_name;
    int result = install_settings().same_drive_swap ? queue_file(source, target)
                                                    : copy_unqueued(source, target);
    if (result == 0) return COPY_DONE;
    ++transfer_state().copy_failures;
    // The sign decides: 1 lets the walk go on to the next file, -1 ends it.
    return result > 0 ? COPY_FAILED : COPY_STOPPED;
}
