// The guard around the drives' backends: fault injection's step and full disk, and the change
// hook, in one place.

#include "platform/dos/internal/drive_guard.h"

#include "platform/dos/internal/change_hook_calls.h"

FaultOutcome guard_step(DriveOp) {
    return fault_step();
}

DosError guard_check(DriveOp op) {
    if (guard_step(op) == FaultOutcome::none) return DOS_OK;
    switch (op) {
        case DriveOp::find_first:
            return DOS_ENOPATH;
        case DriveOp::find_next:
            return DOS_ENMFILE;
        case DriveOp::create:
        case DriveOp::remove:
        case DriveOp::rename:
        case DriveOp::make_dir:
        case DriveOp::remove_dir:
        case DriveOp::get_attributes:
        case DriveOp::set_attributes:
        case DriveOp::replace:
            return DOS_EACCES;
        case DriveOp::open:
        case DriveOp::read:
        case DriveOp::read_line:
        case DriveOp::write:
        case DriveOp::seek:
        case DriveOp::truncate:
        case DriveOp::commit:
        case DriveOp::get_time:
        case DriveOp::set_time:
        case DriveOp::close:
        case DriveOp::flush_folder:
            break;
    }
    return DOS_EGENERAL;
}

bool guard_disk_full() {
    return fault_disk_full();
}

ChangeScope::ChangeScope(const HostPath& r, const std::string& host, const char* what, bool changes)
    : recording_(g_change_recording) {
    if (changes) also(r, host, what);
}

void ChangeScope::also(const HostPath& r, const std::string& host, const char* what) {
    if (!recording_) return;
    paths_[count_++] = {&r, host};
    if (r.image)
        change_image_before(r.dos, what);
    else
        change_before(r.dos, host, what, &r);
}

void ChangeScope::done() {
    for (int i = 0; i < count_; ++i) {
        const HostPath& r = *paths_[i].r;
        if (r.image)
            change_image_after(r.dos);
        else
            change_after(r.dos, paths_[i].host, &r);
    }
    count_ = 0;
}

void guard_record_open(const ChangeScope& scope, const HostPath& r, bool changes,
                       HandleRecord* out) {
    out->on_image = r.image;
    out->host = r.host;
    if (scope.recorded()) (changes ? out->dos : out->read_dos) = r.dos;
}

bool guard_dated(const HandleRecord& h, bool time_set) {
    return time_set && !h.read_dos.empty() && !change_hook_plan_active();
}

bool guard_close_before(const HandleRecord& h, const HostPath* found, bool time_set, bool read_only,
                        bool dated) {
    if (!time_set) return false;
    if (!h.on_image && g_change_recording && read_only && change_hook_plan_active()) {
        change_before(h.host, h.host, "date");
        return true;
    }
    if (dated) {
        if (h.on_image)
            change_image_before(h.read_dos, "date");
        else
            change_before(h.read_dos, h.host, "date", found);
    }
    return false;
}

void guard_close_after(const HandleRecord& h, const HostPath* found, bool dated) {
    if (h.on_image) {
        if (!h.dos.empty()) change_image_after(h.dos);
        if (dated) change_image_after(h.read_dos);
    } else {
        if (!h.dos.empty()) change_after(h.dos, h.host, found);
        if (dated) change_after(h.read_dos, h.host, found);
    }
}

void guard_write_open(int fd, const struct stat& st) {
    if (g_change_recording) change_write_open(fd, st);
}

void guard_written(int fd, const void* bytes, size_t count) {
    if (g_change_recording) change_written(fd, bytes, count);
}

void guard_write_moved(int fd, int64_t at) {
    if (g_change_recording) change_write_moved(fd, at);
}

void guard_write_cut(int fd, int64_t at) {
    if (g_change_recording) change_write_cut(fd, at);
}

void guard_write_closed(int fd) {
    if (g_change_recording) change_write_closed(fd);
}

void guard_fill(const std::string& folder) {
    if (g_plan_unfilled) change_hook_fill(folder);
}

void guard_look(const std::string& folder, const std::string& upper) {
    if (g_plan_unfilled) change_hook_look(folder, upper);
}

const std::string& guard_original(const std::string& folder) {
    return change_hook_original(folder);
}

bool guard_plan_active() {
    return change_hook_plan_active();
}

bool guard_image_copy(const std::string& image, int* fd) {
    if (!g_plan_images) return false;
    *fd = change_hook_image_copy(image);
    return true;
}
