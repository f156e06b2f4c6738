// A form of 30 fields on the headless screen (labels, path fields, numbers, choices and Yes/No
// fields, as the installer's main screen has them), driven by typed keys: the time per key
// moving between fields, and per key typed into a path field (the editor redraws the field
// each time). Beside them the reference of the same run: saving and restoring the whole
// 25 x 80 screen once. Goal: a key well below one frame of a display (16.7 ms), so that a
// 30-field form responds without visible delay.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "messages/message_file.h"
#include "platform/screen/screen.h"
#include "platform/screen/screen_headless.h"
#include "screen_reference.h"
#include "ui/form.h"
#include "ui/list.h"
#include "ui/portal.h"
#include "ui/screen.h"

namespace {

constexpr int k_fields = 30;
constexpr int k_keys = 200;

void start() {
    start_headless_screen();
    msg_set_variable(-2, "COM1");
    msg_set_variable(-3, "COM2");
    msg_set_variable(-4, "Yes");
    msg_set_variable(-5, "No");
}

struct Values {
    char paths[k_fields][65] = {};
    int16_t numbers[k_fields] = {};
    int16_t choices[k_fields] = {};
    int16_t ports[2] = {1, 2};
};

// 30 focusable fields in two columns, each with its label.
void build(Values& v) {
    frm_begin();
    for (int i = 0; i < k_fields; ++i) {
        int row = i % 15, column = i < 15 ? 0 : 38;
        char label[16];
        std::snprintf(label, sizeof label, "Field %02d:", i + 1);
        fld_label(row, column + 1, label);
        switch (i % 3) {
            case 0:
                std::snprintf(v.paths[i], sizeof v.paths[i], "C:\\NET\\DIRECTORY%02d", i);
                fld_text_limited(row, column + 12, 24, 0, v.paths[i], 64, "A..Z0..9:\\._");
                break;
            case 1:
                v.numbers[i] = static_cast<int16_t>(i % 16);
                fld_number(row, column + 12, 0, &v.numbers[i], 0, 15);
                break;
            default: {
                v.choices[i] = 1;
                if (i % 2) {
                    ChoiceList* c = choice_new(-1, 0, 0, 0, 0, 0, &v.choices[i]);
                    choice_add(c, -2, &v.ports[0]);
                    choice_add(c, -3, &v.ports[1]);
                    fld_choice(row, column + 12, 0, c);
                } else {
                    fld_yes_no(row, column + 12, 0, &v.choices[i], -4, -5);
                }
            }
        }
    }
}

std::string repeat(const std::string& bytes, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += bytes;
    return out;
}

void run_form() {
    frm_run(-1, 3, 1, 19, 78, 15, 76, false, false, -1, 0);
}

void FormMoveBetweenFieldsPerKey(benchmark::State& state) {
    start();
    Values v;
    build(v);
    const std::string keys = repeat(std::string("\x00\x50", 2), k_keys - 1) + "\x1B";
    for (auto _ : state) {
        screen_headless_type(keys);
        run_form();
    }
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * k_keys,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frm_end();
    lst_reset();
    screen_reset();
}
BENCHMARK(FormMoveBetweenFieldsPerKey)->Unit(benchmark::kMicrosecond);

void FormTypingIntoAPathFieldPerKey(benchmark::State& state) {
    start();
    Values v;
    build(v);
    // Enter edits the first path, then characters and Backspaces keep it short; Enter, Esc.
    const std::string keys = "\r" + repeat("AB\x08\x08", (k_keys - 3) / 4) + "\r\x1B";
    const int count = static_cast<int>(keys.size());
    for (auto _ : state) {
        screen_headless_type(keys);
        run_form();
    }
    state.counters["per_key"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * count,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    frm_end();
    lst_reset();
    screen_reset();
}
BENCHMARK(FormTypingIntoAPathFieldPerKey)->Unit(benchmark::kMicrosecond);

void ReferenceWholeScreenSaveRestore(benchmark::State& state) {
    start();
    whole_screen_save_restore(state);
    screen_reset();
}
BENCHMARK(ReferenceWholeScreenSaveRestore)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
