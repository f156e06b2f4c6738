// The critical-error path: what a call on a drive without a disk, or a write on a protected
// medium, meets.

#include "platform/dos/critical_error.h"

#include "platform/dos/dos_error.h"
#include "platform/dos/internal/machine_state.h"

namespace {

struct CriticalErrorState {
    DosCriticalHandler handler = nullptr;
    bool inside = false;  // the handler is running
};

CriticalErrorState g_critical;

// The medium a drive letter sees: another letter of a shared device sees its owner's.
const Medium* inserted_medium(int drive) {
    if (!drive_mapped(drive)) return nullptr;
    const DriveState* d = &machine_state().drives[drive];
    if (d->same_as >= 0) d = &machine_state().drives[d->same_as];
    if (d->media.empty()) return nullptr;
    return &d->media[d->inserted];
}

}  // namespace

void dos_set_critical_handler(DosCriticalHandler handler) {
    g_critical.handler = handler;
}

DosCriticalHandler dos_critical_handler() {
    return g_critical.handler;
}

int drive_ready(int drive, bool write) {
    for (;;) {
        const Medium* m = inserted_medium(drive);
        if (!m) return DOS_EDRIVE;
        unsigned code;
        int error;
        if (m->empty) {
            code = DOS_CRITICAL_NOT_READY;
            error = DOS_ENOT_READY;
        } else if (write && m->write_protected) {
            code = DOS_CRITICAL_WRITE_PROTECT;
            error = DOS_EWRITE_PROTECT;
        } else {
            return 0;
        }
        if (!g_critical.handler) return error;
        if (g_critical.inside) return DOS_ENOPATH;
        unsigned device = static_cast<unsigned>(drive) | DOS_CRITICAL_FAIL_ALLOWED |
                          DOS_CRITICAL_RETRY_ALLOWED | (write ? DOS_CRITICAL_WRITE : 0u);
        g_critical.inside = true;
        int answer = g_critical.handler(code, device);
        g_critical.inside = false;
        if (answer != DOS_CRITICAL_RETRY) return DOS_ENOPATH;
    }
}
