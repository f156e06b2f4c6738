#!/usr/bin/env bash
# Link-time and profile-guided optimisation beside the everyday build (-O2), in one run:
#   - kvunpack on the 64 MiB file: user cycles (perf; wall time without it or without hardware
#     counters, said in one line), best and median of interleaved runs;
#   - the decoder from memory (bench_packed): best MB/s of interleaved runs.
# Each variant builds only kvunpack and bench_packed, with g++, under BUILD/options/<name>; the
# profile is trained by kvunpack on the bench corpus (packed_corpus.sh), nothing else.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
bash "$here/packed_corpus.sh" "$build"
data="$build/bench-data/packed"
run="$build/options/run"
rm -rf "$run" && mkdir -p "$run/OUT"
"$build/bin/kvkit" pack "$data/BIG.BIN" "$data/SLICE4M.BIN" "$data/KIT"/*.BIN -d "$run" >/dev/null
gzip -9 -c "$data/SLICE4M.BIN" >"$run/SLICE4M.BIN.gz"
printf '[drives]\nC = .\n[machine]\ncurrent = C:\\\n' >"$run/machine.ini"

variant() {
    local name=$1
    shift
    CC=gcc CXX=g++ cmake -S "$source_dir" -B "$build/options/$name" -G Ninja \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BENCH=ON "$@" >/dev/null
    cmake --build "$build/options/$name" -j "${JOBS:-6}" --target kvunpack bench_packed >/dev/null
}
train() {
    rm -f "$run/OUT"/*
    KVDOS_MACHINE="$run/machine.ini" TZ=UTC "$1/bin/kvunpack" 'C:\*.BI_' 'C:\OUT' >/dev/null
}

variant o2
variant lto -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
variant pgo "-DCMAKE_CXX_FLAGS=-fprofile-generate -fprofile-update=atomic" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-generate
find "$build/options/pgo" -name '*.gcda' -delete
train "$build/options/pgo"
variant pgo "-DCMAKE_CXX_FLAGS=-fprofile-use -fprofile-partial-training -Wno-missing-profile" \
    -DCMAKE_EXE_LINKER_FLAGS=

python3 - "$build/options" "$run" <<'PY'
import json, os, shutil, statistics, subprocess, sys, time
root, run = sys.argv[1], sys.argv[2]
names = ["o2", "lto", "pgo"]
env = dict(os.environ, KVDOS_MACHINE=os.path.join(run, "machine.ini"), TZ="UTC")

def cycles_of(stderr):
    """The cycles:u count of perf stat -x, output, or None when perf could not count them (a
    machine without hardware counters says "<not supported>" and still exits 0)."""
    for l in stderr.splitlines():
        fields = l.split(",")
        if len(fields) > 2 and fields[2].startswith("cycles"):
            try:
                return float(fields[0])
            except ValueError:
                return None
    return None

perf = bool(shutil.which("perf"))
if perf:
    probe = subprocess.run(["perf", "stat", "-x,", "-e", "cycles:u", "true"], capture_output=True, text=True)
    perf = probe.returncode == 0 and cycles_of(probe.stderr) is not None
    why = "perf counts no cycles here (no hardware counters)"
else:
    why = "perf not found"
if not perf:
    print(f"  kvunpack measured in wall time: {why}")

def unpack(name):
    out = os.path.join(run, "OUT", "BIG.BIN")
    if os.path.exists(out):
        os.remove(out)
    argv = [f"{root}/{name}/bin/kvunpack", "C:\\BIG.BI_", "C:\\OUT"]
    if not perf:
        t = time.perf_counter()
        subprocess.run(argv, env=env, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - t
    r = subprocess.run(["perf", "stat", "-x,", "-e", "cycles:u", *argv], env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, check=True)
    cycles = cycles_of(r.stderr)
    if cycles is None:
        sys.exit("build_options: perf stopped counting cycles during the run")
    return cycles / 1e6

def decoder(name):
    r = subprocess.run([f"{root}/{name}/bench/bench_packed", "--benchmark_filter=fast$",
                        "--benchmark_min_time=0.2", "--benchmark_format=json"],
                       env=dict(env, PACKED_BENCH_DIR=run), stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True, check=True)
    return json.loads(r.stdout)["benchmarks"][0]["bytes_per_second"] / 1e6

cost = {n: [] for n in names}
speed = {n: [] for n in names}
for n in names:
    unpack(n)
for _ in range(9):
    for n in names:
        cost[n].append(unpack(n))
for _ in range(3):
    for n in names:
        speed[n].append(decoder(n))
unit, form = ("M user cycles", "{:.0f}") if perf else ("seconds", "{:.3f}")
def line(what, value):
    print(f"  {what:<58} {value}")
for n in names:
    best, med = min(cost[n]), statistics.median(cost[n])
    line(f"kvunpack BIG.BI_ {n}: {unit} best / median (best / o2)",
         f"{form.format(best)} / {form.format(med)} ({best / min(cost['o2']):.3f})")
for n in names:
    line(f"decoder {n}: best MB/s out (/ o2)", f"{max(speed[n]):.0f} ({max(speed[n]) / max(speed['o2']):.3f})")
PY
rm -rf "$run"
