// Editing speed of the text editors. Two uses:
//   bench_editors edit MACHINE FILE   one durable "ModIni" on FILE (a DOS path) of the machine,
//                                     for the side-by-side run of bench/editors.sh
//   bench_editors [benchmark flags]   Google Benchmark runs on generated INI files

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editors/editor_hooks.h"
#include "editors/text_file_editor.h"
#include "installer/settings/install_settings.h"
#include "platform/dos/dos_file.h"
#include "platform/dos/machine.h"

namespace {

// An INI file of about `bytes` bytes: sections of twenty keys, CR LF line ends.
std::string make_ini(size_t bytes) {
    std::string text;
    char line[96];
    for (int section = 0; text.size() < bytes; ++section) {
        std::snprintf(line, sizeof line, "[Section%d]\r\n", section);
        text += line;
        for (int key = 0; key < 20; ++key) {
            std::snprintf(line, sizeof line, "key%02d=value of key %d in section %d\r\n", key, key,
                          section);
            text += line;
        }
        text += "\r\n";
    }
    return text;
}

void edit_once(const char* file) {
    install_settings_reset();
    editors_reset();
    settings_set_text(install_settings().target_dir, "C:\\NET\\");
    // A key of a section that is not there: the whole file is read and copied.
    ini_set_value(file, "Bench", "Edited", "yes");
}

void BM_IniSetValue(benchmark::State& state) {
    char tmpl[] = "/tmp/kvbench-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    if (!dir) {
        state.SkipWithError("no temporary folder");
        return;
    }
    std::string error;
    machine_load_text(std::string("[drives]\nC = ") + dir + "\n", dir, "BENCH.EXE", &error);
    std::string ini = make_ini(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        int h = -1;
        (void)dos_create("C:\\BIG.INI", 0, &h);
        size_t done = 0;
        (void)dos_write(h, ini.data(), ini.size(), &done);
        (void)dos_close(h);
        state.ResumeTiming();
        edit_once("C:\\BIG.INI");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(ini.size()));
    std::string cleanup = std::string("rm -rf ") + dir;
    if (std::system(cleanup.c_str()) != 0) state.SkipWithError("clean-up failed");
}
BENCHMARK(BM_IniSetValue)->Arg(64 << 10)->Arg(1 << 20)->Arg(8 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "edit") == 0) {
        std::string error;
        if (machine_load_file(argv[2], "BENCH.EXE", &error) != 0) {
            std::fprintf(stderr, "bench_editors: %s\n", error.c_str());
            return 1;
        }
        edit_once(argv[3]);
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "make-ini") == 0) {
        std::string ini = make_ini(std::strtoul(argv[2], nullptr, 10));
        std::fwrite(ini.data(), 1, ini.size(), stdout);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
