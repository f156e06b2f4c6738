/*
 * Holds the single state object the transfer shares; assigning a fresh one also frees the queue
 * buffer.
 */
#include "transfer/transfer_state.h"

namespace {
TransferState g_state;
}

TransferState& transfer_state() {
    return g_state;
}

void transfer_reset() {
    g_state = TransferState();
}
