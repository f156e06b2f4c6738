// The program's one way out from deep inside.

#include "platform/base/exit.h"

#include <cstdio>
#include <cstdlib>

namespace {

struct ExitState {
    ExitHook hooks[8] = {};
    int count = 0;
    ExitHandler handler = nullptr;
    int code = 0;
};

ExitState g_exit;

}  // namespace

void platform_on_exit(ExitHook hook) {
    // A ninth hook is not kept.
    if (g_exit.count < 8) g_exit.hooks[g_exit.count++] = hook;
}

void platform_remove_exit_hook(ExitHook hook) {
    for (int i = 0; i < g_exit.count; ++i) {
        if (g_exit.hooks[i] == hook) {
            // Closing the gap keeps the order of the others. Of a hook registered twice, the
            // earlier entry goes.
            for (int j = i + 1; j < g_exit.count; ++j) g_exit.hooks[j - 1] = g_exit.hooks[j];
            --g_exit.count;
            return;
        }
    }
}

void platform_set_exit_handler(ExitHandler handler) {
    g_exit.handler = handler;
}

int platform_exit_code() {
    return g_exit.code;
}

void platform_exit(int code) {
    // Set before the hooks run, so that they can read it.
    g_exit.code = code;
    while (g_exit.count > 0) {
        // The count drops before the call, so a hook that itself calls platform_exit goes on with
        // the remaining hooks instead of running again.
        ExitHook hook = g_exit.hooks[--g_exit.count];
        hook();
    }
    std::fflush(stdout);
    if (g_exit.handler) g_exit.handler(code);
    std::exit(code);
}
