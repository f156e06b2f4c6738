// Opening and closing an alert on the headless screen: layout search, portal with its screen
// save, frame, text, show, and the screen put back. Beside it the reference of the same run:
// saving and restoring the whole 25 x 80 screen once. Goal: far below one frame of a display
// (16.7 ms), so that a box costs no visible time.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "messages/message_file.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "screen_reference.h"
#include "ui/alert.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

const char* k_text =
    "The file NET.CFG in the client directory could not be changed. The installation goes on, "
    "but the network client may not find its link-support settings; check the file after the "
    "installation and add the lines by hand.";

void AlertOpenClose(benchmark::State& state) {
    start_headless_screen();
    msg_set_variable(-2, k_text);
    for (auto _ : state) {
        int box = ui_alert(-1, false, 0, 0, 2, -2);
        benchmark::DoNotOptimize(box);
        ui_alert_close(box);
    }
    screen_reset();
}
BENCHMARK(AlertOpenClose);

void LayoutSearchAlone(benchmark::State& state) {
    std::string text = std::string(k_text) + "\n";
    for (auto _ : state) benchmark::DoNotOptimize(ui_alert_layout(text.c_str(), 75, 19, 1));
}
BENCHMARK(LayoutSearchAlone);

void ReferenceWholeScreenSaveRestore(benchmark::State& state) {
    start_headless_screen();
    whole_screen_save_restore(state);
    screen_reset();
}
BENCHMARK(ReferenceWholeScreenSaveRestore);

}  // namespace

BENCHMARK_MAIN();
