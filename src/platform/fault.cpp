// Fault injection: one counter over every file operation.

#include "platform/fault.h"

#include "platform/fault_internal.h"

namespace {

// Counts file operations and makes a chosen one fail. fault_arm sets the target count and
// fault_step, asked once per operation, compares against it, fires once and disarms itself. All
// functions share one global state, in which the full-disk mark outlasts the firing until
// fault_reset.
struct FaultState {
    long count = 0;
    long armed_at = 0;  // absolute count at which to fire; 0 = none
    FaultKind kind = FaultKind::error;
    bool fired = false;
    bool disk_full = false;
};

FaultState g_fault;

}  // namespace

void fault_arm(long nth, FaultKind kind) {
    g_fault.fired = false;
    g_fault.kind = kind;
    // The number is relative to the operations already counted: after 10 operations, nth 3 fires
    // on the 13th.
    g_fault.armed_at = nth > 0 ? g_fault.count + nth : 0;
}

void fault_reset() { g_fault = FaultState{}; }

long fault_operation_count() { return g_fault.count; }

bool fault_fired() { return g_fault.fired; }

bool fault_disk_full() { return g_fault.disk_full; }

FaultOutcome fault_step() {
    ++g_fault.count;
    if (g_fault.armed_at == 0 || g_fault.count != g_fault.armed_at) return FaultOutcome::none;
    g_fault.fired = true;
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
