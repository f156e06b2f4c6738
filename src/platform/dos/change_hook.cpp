// The change hook's switches and the hook they lead to.

#include "platform/dos/change_hook.h"

#include "platform/dos/internal/change_hook_calls.h"

bool g_change_recording = false;
bool g_plan_unfilled = false;
bool g_plan_images = false;
bool g_change_plan = false;

namespace {

void no_before(const std::string&, const std::string&, const char*, const HostPath*) {}
void no_after(const std::string&, const std::string&, const HostPath*) {}
void no_image_before(const std::string&, const char*) {}
void no_image_after(const std::string&) {}
void no_write_open(int, const struct stat&) {}
void no_written(int, const void*, size_t) {}
void no_write_move(int, int64_t) {}
void no_write_closed(int) {}
void no_fill(const std::string&) {}
void no_look(const std::string&, const std::string&) {}
// Refuses the change: 0 would pass for a real descriptor.
int no_image_copy(const std::string&) {
    return -1;
}
// Returns the caller's own reference, so the result lives no longer than the argument.
const std::string& same_folder(const std::string& folder) {
    return folder;
}

}  // namespace

// Filled by position, in ChangeHook's member order; no_write_move serves both write_moved and
// write_cut.
ChangeHook g_change_hook = {no_before,       no_after,   no_image_before, no_image_after,
                            no_write_open,   no_written, no_write_move,   no_write_move,
                            no_write_closed, no_fill,    no_look,         no_image_copy,
                            same_folder};

void change_hook_register(const ChangeHook& hook) {
    g_change_hook = hook;
}

void change_hook_recording(bool on) {
    g_change_recording = on;
}

void change_hook_fill_pending(bool on) {
    g_plan_unfilled = on;
}

void change_hook_copy_images(bool on) {
    g_plan_images = on;
}

void change_hook_plan(bool on) {
    g_change_plan = on;
}
