#pragma once
// What the interface benchmarks share: the headless screen they start on, and the reference
// they are read against, saving and restoring the whole 25 × 80 screen once.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "messages/message_file.h"
#include "platform/screen/screen_headless.h"
#include "ui/portal.h"
#include "ui/screen.h"
#include "ui/ui_reset.h"

// A fresh interface on the headless screen, with the portal reserves the installer uses.
inline void start_headless_screen() {
    ui_state_reset();
    msg_reset();
    screen_headless_start("");
    scr_take_over();
    scr_open();
    scr_init();
    ptl_set_reserves(1, 3);
}

inline void whole_screen_save_restore(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(scr_save_size(25, 80)));
    for (auto _ : state) {
        scr_save(0, 0, 25, 80, buffer.data());
        scr_restore(0, 0, 25, 80, buffer.data());
        scr_flush();
    }
}
