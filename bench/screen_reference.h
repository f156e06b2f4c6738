#pragma once
// The reference the interface benchmarks are read against: saving and restoring the whole
// 25 × 80 screen once, on the screen the benchmark has started.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "ui/screen.h"

inline void whole_screen_save_restore(benchmark::State& state) {
    std::vector<uint8_t> buffer(static_cast<size_t>(scr_save_size(25, 80)));
    for (auto _ : state) {
        scr_save(0, 0, 25, 80, buffer.data());
        scr_restore(0, 0, 25, 80, buffer.data());
        scr_flush();
    }
}
