// Fault injection: one counter over every file operation.

#include "platform/dos/fault.h"

#include "platform/dos/internal/fault_internal.h"

namespace {

struct FaultState {
    long count = 0;
    long armed_at = 0;  // absolute count at which to fire; 0 = none
    FaultKind kind = FaultKind::error;
    bool fired = false;
    // Stays set after the one step that raises it, and arming another fault does not clear it;
    // only fault_reset does.
    bool disk_full = false;
    long image_writes = 0;
};

FaultState g_fault;
// Outside FaultState: a reset between the steps of a test keeps them.
FaultWatch g_watch;
bool g_host_flushes = true;

}  // namespace

void fault_arm(long nth, FaultKind kind) {
    g_fault.fired = false;
    g_fault.kind = kind;
    // Turns the relative nth into an absolute count. With 7 operations counted, nth 1 gives 8,
    // which the next fault_step reaches because it counts before it compares. A negative nth
    // disarms just as 0 does.
    g_fault.armed_at = nth > 0 ? g_fault.count + nth : 0;
}

void fault_reset() {
    g_fault = FaultState{};
}

long fault_operation_count() {
    return g_fault.count;
}

bool fault_fired() {
    return g_fault.fired;
}

bool fault_disk_full() {
    return g_fault.disk_full;
}

void fault_watch(const FaultWatch& watch) {
    g_watch = watch;
}

void fault_host_flushes(bool on) {
    g_host_flushes = on;
}

bool fault_host_flushes_on() {
    return g_host_flushes;
}

void fault_flushed(const char* host_path, bool folder) {
    if (g_watch.flushed) g_watch.flushed(host_path, folder);
}

void fault_image_write() {
    // Counted even with no watch set, so the numbers stay right if one is set later.
    ++g_fault.image_writes;
    if (g_watch.image_write) g_watch.image_write(g_fault.image_writes);
}

void fault_image_written(unsigned long long at, const void* bytes, unsigned long size) {
    if (g_watch.image_written) g_watch.image_written(at, bytes, size);
}

void fault_image_synced() {
    if (g_watch.image_synced) g_watch.image_synced();
}

FaultOutcome fault_step() {
    ++g_fault.count;
    // Told before the fault is tested, so the watch also sees the operation that is about to fail.
    if (g_watch.operation) g_watch.operation(g_fault.count);
    if (g_fault.armed_at == 0 || g_fault.count != g_fault.armed_at) return FaultOutcome::none;
    g_fault.fired = true;
    // Fires once: later steps return none, and a full disk lasts only through the flag set below.
    g_fault.armed_at = 0;
    switch (g_fault.kind) {
        case FaultKind::error:
            return FaultOutcome::fail;
        case FaultKind::short_write:
            return FaultOutcome::short_write;
        case FaultKind::disk_full:
            g_fault.disk_full = true;
            return FaultOutcome::disk_full;
    }
    return FaultOutcome::fail;
}
