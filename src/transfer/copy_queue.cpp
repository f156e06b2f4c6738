/*
 * Gathers source files in one memory buffer and writes them out in batches, so that source and
 * target disks can share a drive. queue_file reads a file into the buffer and flushes when room
 * runs low; flush_queue checks for the target disk and has write_entry write each held piece to a
 * temporary file, committed once the last piece is in. A file larger than the free room goes
 * through several rounds of read and flush. The table, buffer and counters live in the transfer
 * state, and queue_first marks where the next flush starts.
 */
#include "transfer/copy_queue.h"

#include <cstring>
#include <new>

#include "installer/settings/install_settings.h"
#include "messages/installer_messages.h"
#include "messages/message_file.h"
#include "platform/base/exit.h"
#include "platform/dos/dos_file.h"
#include "transfer/copy_questions.h"
#include "transfer/disk_checks.h"
#include "transfer/free_memory.h"
#include "transfer/internal/file_beside.h"
#include "transfer/target_marker.h"
#include "transfer/transfer_state.h"
#include "ui/alert.h"
#include "ui/ui_start.h"

namespace {

void clear_entry(QueueEntry* e) {
    *e = QueueEntry{};
}

// An empty target name marks a free entry, so clearing an entry is enough to release it.
bool held(const QueueEntry& e) {
    return e.target[0] != 0;
}

// Reads `count` bytes in pieces of at most QUEUE_IO_PIECE: 0, or the error (a short read too).
int read_all(int handle, uint8_t* at, uint32_t count) {
    while (count > 0) {
        size_t want = count > QUEUE_IO_PIECE ? QUEUE_IO_PIECE : count;
        size_t got = 0;
        if (int rc = dos_read(handle, at, want, &got)) return rc;
        // The count comes from the measured size, so a short read means the file ended early.
        if (got != want) return DOS_EGENERAL;
        at += got;
        count -= static_cast<uint32_t>(got);
    }
    return 0;
}

int write_all(int handle, const uint8_t* at, uint32_t count) {
    while (count > 0) {
        size_t want = count > QUEUE_IO_PIECE ? QUEUE_IO_PIECE : count;
        size_t put = 0;
        if (int rc = dos_write(handle, at, want, &put)) return rc;
        if (put != want) return DOS_EGENERAL;
        at += put;
        count -= static_cast<uint32_t>(put);
    }
    return 0;
}

// The target disk is full or failing: nothing more can be written. The old file stays.
[[noreturn]] void write_failed(QueueEntry* e, int handle) {
    (void)dos_close(handle);
    beside_remove(e->temp.data());
    if (e->read_only) {
        // Rebuilt from the entry, because the attribute may have been cleared in an earlier flush.
        ReadOnlyTarget ro{true, e->attributes};
        read_only_give_back(e->target.data(), &ro);
    }
    delete_target_marker();
    ui_alert(-1, true, 19, 0, 0, msg_installer(IMSG_TARGET_WRITE_FAILED));
    ui_stop();
    platform_exit(1);
}

// A target that cannot be made: reported, its temporary removed, its entry cleared.
void target_failed(QueueEntry* e, int error) {
    beside_remove(e->temp.data());
    if (e->read_only) {
        ReadOnlyTarget ro{true, e->attributes};
        read_only_give_back(e->target.data(), &ro);
    }
    // Reported and noted before the entry is cleared, since the path is stored in the entry
    // itself.
    report_target_error(e->target.data(), error);
    transfer_state().queue_lost.emplace_back(e->target.data());
    clear_entry(e);
}

// Writes the piece of one entry: false when its target failed (reported).
bool write_entry(QueueEntry* e, const uint8_t* buffer) {
    int handle = -1;
    // The first piece: the questions are asked and the temporary file is made. Later pieces reopen
    // that file and go on at the written count, so the user is asked only once for each file.
    if (e->written == 0 && e->temp[0] == 0) {
        ReadOnlyTarget ro;
        int answer = read_only_allow(e->target.data(), &ro);
        if (answer == READ_ONLY_DECLINED) {
            clear_entry(e);
            return true;
        }
        if (answer == READ_ONLY_FAILED) {
            transfer_state().queue_lost.emplace_back(e->target.data());
            clear_entry(e);
            return false;
        }
        // Kept in the entry so that a failure in a later flush can still give the attribute back.
        e->read_only = ro.cleared;
        e->attributes = ro.attributes;
        if (target_is_newer(e->target.data(), e->date, e->time) &&
            ask_overwrite_newer(e->target.data()) == 0) {
            read_only_give_back(e->target.data(), &ro);
            clear_entry(e);
            return true;
        }
        if (int rc = beside_create(e->target.data(), e->temp.data(), &handle)) {
            e->temp[0] = 0;
            target_failed(e, rc);
            return false;
        }
    } else {
        int rc = dos_open(e->temp.data(), DOS_WRITE, &handle);
        uint32_t at = 0;
        if (rc == 0) rc = dos_seek(handle, e->written, DOS_SEEK_SET, &at);
        if (rc != 0) {
            if (handle >= 0) (void)dos_close(handle);
            target_failed(e, rc);
            return false;
        }
    }
    if (write_all(handle, buffer + e->piece_offset, e->piece_length) != 0) write_failed(e, handle);
    e->written += e->piece_length;
    // Must drop to 0 once the piece counts as written, or queue_file would subtract it twice from
    // what remains.
    e->piece_length = 0;
    // The handle is closed between pieces, because disks may be changed before the next one.
    if (e->written < e->size) {
        if (int rc = dos_close(handle)) {
            target_failed(e, rc);
            return false;
        }
        return true;
    }
    int rc = dos_set_file_time(handle, e->date, e->time);
    int closed = dos_close(handle);
    if (rc == 0) rc = closed;
    if (rc == 0) rc = beside_commit(e->temp.data(), e->target.data(), true, e->date, e->time);
    if (rc != 0) {
        target_failed(e, rc);
        return false;
    }
    clear_entry(e);
    return true;
}

int held_count(int first) {
    int n = 0;
    for (int i = first; i < QUEUE_ENTRIES; ++i)
        if (held(transfer_state().queue[i]) && !transfer_state().queue[i].dropped) ++n;
    return n;
}

int allocate_buffer(TransferState& t) {
    uint32_t free = transfer_free_memory();
    if (free <= QUEUE_MEMORY_RESERVE) return -1;
    uint32_t size = free - QUEUE_MEMORY_RESERVE;
    for (;;) {
        // The reset frees any old buffer, and a refusal gives null rather than an exception. The
        // step test below keeps the unsigned size from wrapping under zero.
        t.queue_buffer.reset(new (std::nothrow) uint8_t[size]);
        if (t.queue_buffer) break;
        if (size <= QUEUE_BUFFER_STEP) return -1;
        size -= QUEUE_BUFFER_STEP;
        if (size <= QUEUE_LOW_WATER) {
            ui_notice("Not enough memory %ld", static_cast<long>(size));
            return -1;
        }
    }
    t.queue_need_buffer = 0;
    t.queue_size = t.queue_free = size;
    t.queue_fill = 0;
    return 0;
}

// Flushes what the queue holds and starts its table anew: 0, or -1 when the target disk was not
// confirmed (the files stay held).
int flush_held(TransferState& t) {
    if (flush_queue(t.queue_first) == QUEUE_DISK_MISSING) return -1;
    // A file still being read sits at queue_count, not yet counted, so the next flush starts with
    // it. Target failures do not stop this: their entries are already cleared and listed as lost.
    t.queue_first = t.queue_count;
    return 0;
}

}  // namespace

int queue_file(const char* source, const char* target) {
    TransferState& t = transfer_state();
    // This name is a signal, not a file: it writes out what is left. A failed target also gives -1
    // here.
    if (std::strcmp(source, QUEUE_LAST_FILE) == 0) {
        int rc = flush_queue(t.queue_first);
        if (rc != QUEUE_DISK_MISSING) t.queue_first = t.queue_count;
        return rc == 0 ? 0 : -1;
    }
    // A buffer that a failed flush left full, or a full table, is written out first.
    if (!t.queue_need_buffer && (t.queue_free < QUEUE_LOW_WATER || t.queue_count >= QUEUE_ENTRIES))
        if (flush_held(t) != 0) return -1;
    // Everything has been flushed, so the table starts again at 0. This also makes a free slot
    // after a full table was written out.
    if (t.queue_first == t.queue_count && t.queue_count > 0) {
        for (QueueEntry& e : t.queue) clear_entry(&e);
        t.queue_first = t.queue_count = 0;
    }
    if (t.queue_need_buffer && allocate_buffer(t) != 0) return -1;
    if (std::strlen(target) >= QUEUE_TARGET_SIZE) {
        ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_PATH_TOO_LONG),
                 target);  // kvmsg installer 238: s
        return 1;
    }
    int in = -1;
    if (int rc = dos_open(source, DOS_READ, &in)) {
        char packed[256];
        int probe = -1;
        // The queue only copies bytes and cannot expand, so a source found only in packed form
        // gets its own message.
        if (packed_source_name(source, packed, sizeof packed) == 0 &&
            dos_open(packed, DOS_READ, &probe) == 0) {
            (void)dos_close(probe);
            ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_PACKED_ON_SHARED_DRIVE),
                     source);  // kvmsg installer 234: s
        } else {
            report_source_error(source, rc);
        }
        return 1;
    }
    QueueEntry& e = t.queue[t.queue_count];
    clear_entry(&e);
    uint32_t size = 0, start = 0;
    int rc = dos_seek(in, 0, DOS_SEEK_END, &size);
    if (rc == 0) rc = dos_seek(in, 0, DOS_SEEK_SET, &start);
    uint16_t date = 0, time = 0;
    if (rc == 0) rc = dos_get_file_time(in, &date, &time);
    e.size = size;
    for (;;) {
        if (rc != 0) {
            // The file cannot be read to its end: what was held of it is dropped.
            (void)dos_close(in);
            // Earlier pieces are already in a temporary file on the target disk, which may not be
            // in the drive now. The entry is kept as dropped so that the next flush removes that
            // file; with nothing written it is simply cleared.
            if (e.written > 0 || e.temp[0]) {
                e.dropped = true;
                e.piece_length = 0;
                e.more = 0;
                ++t.queue_count;
            } else {
                clear_entry(&e);
            }
            ui_alert(-1, true, COPY_REPORT_ROW, 0, 0, msg_installer(IMSG_SOURCE_CUT_SHORT),
                     source);  // kvmsg installer 230: s
            return 1;
        }
        // A file of 100000 with 60000 free gives a piece of 60000 and sets more. After the flush
        // 60000 are written and the piece length is 0, so 40000 remain and fit. An empty file
        // gives a piece of 0 and is still held, so it gets created.
        uint32_t remaining = e.size - e.written - e.piece_length;
        uint32_t piece = remaining;
        e.more = 0;
        if (remaining > t.queue_free) {
            e.more = 1;
            piece = t.queue_free;
        }
        rc = read_all(in, t.queue_buffer.get() + t.queue_fill, piece);
        // Goes back to the top of the loop, where the error is handled.
        if (rc != 0) continue;
        // Taken before the free count shrinks, so it is where this piece begins in the buffer.
        e.piece_offset = t.queue_size - t.queue_free;
        t.queue_fill += piece;
        t.queue_free -= piece;
        std::memcpy(e.target.data(), target, std::strlen(target) + 1);
        e.piece_length = piece;
        e.date = date;
        e.time = time;
        if (t.queue_free < QUEUE_LOW_WATER) {
            if (flush_held(t) != 0) {
                // The target disk did not come: the rest of a file in pieces cannot be read.
                (void)dos_close(in);
                if (e.more) e.dropped = true;
                ++t.queue_count;
                return -1;
            }
        }
        // An entry no longer held was finished, declined or failed during the flush, so there is
        // nothing more to read. A failed target still gives 0 here and shows up in queue_lost.
        if (!e.more || !held(e)) break;
    }
    (void)dos_close(in);
    if (held(e)) ++t.queue_count;
    return 0;
}

int flush_queue(int first) {
    TransferState& t = transfer_state();
    InstallSettings& s = install_settings();
    // Checked before anything is touched: without the target disk all entries stay held for
    // another try.
    if (check_disk(DISK_TARGET) != 0) {
        int count = held_count(first);
        ui_alert(-1, true, 19, 0, 0, msg_installer(IMSG_TARGET_DISK_GONE),
                 count);  // kvmsg installer 233: d
        return QUEUE_DISK_MISSING;
    }
    ui_wait_box(0, 0);
    bool failed = false;
    // Runs to the end of the table and not to queue_count, because a file in pieces is not counted
    // yet.
    for (int i = first; i < QUEUE_ENTRIES; ++i) {
        QueueEntry& e = t.queue[i];
        if (!held(e)) continue;
        if (e.dropped) {
            if (e.temp[0]) beside_remove(e.temp.data());
            if (e.read_only) {
                ReadOnlyTarget ro{true, e.attributes};
                read_only_give_back(e.target.data(), &ro);
            }
            clear_entry(&e);
            continue;
        }
        if (!write_entry(&e, t.queue_buffer.get())) failed = true;
    }
    ui_wait_box_close();
    // Every held piece has been dealt with, so the whole buffer is free again.
    t.queue_free = t.queue_size;
    t.queue_fill = 0;
    if (!t.queue_final) {
        check_disk(s.swap_check_kind);
    } else {
        delete_target_marker();
        t.queue_buffer.reset();
        t.queue_size = t.queue_free = 0;
        // Makes a later queue_file allocate a new buffer, since this one has just been freed.
        t.queue_need_buffer = 1;
        ui_wait_box(0, 0);
    }
    return failed ? QUEUE_TARGET_FAILED : 0;
}

std::vector<std::string> queue_not_written() {
    const TransferState& t = transfer_state();
    // Failed targets come first, then files still waiting in the table. Dropped entries are left
    // out.
    std::vector<std::string> targets = t.queue_lost;
    for (const QueueEntry& e : t.queue)
        if (held(e) && !e.dropped) targets.emplace_back(e.target.data());
    return targets;
}
