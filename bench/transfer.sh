#!/usr/bin/env bash
# The copy engine side by side with cp and kvunpack, in one run on one file system: a kit of
# 2,000 files (200 MiB in all, half of them packed, sizes from 100 bytes to 8 MiB, in 20
# folders) copied into an empty target through copy_file, against `cp -r` of the plain files
# plus kvunpack of the packed ones into another empty target. Warm cache, alternating runs,
# medians and their ratio; whole-process peak memory of the copy against the same program that
# only starts. Goal: at most 1.5 x the reference in time, peak memory within 4 MiB of the floor.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/transfer_corpus.sh" "$build"
python3 - "$build" "$build/bench-data/transfer" <<'PY'
import glob, os, shutil, statistics, subprocess, sys, time
build, data = sys.argv[1], sys.argv[2]
kvunpack, copier = f"{build}/bin/kvunpack", f"{build}/bench/bench_transfer_copy"
env = dict(os.environ, KVDOS_MACHINE=os.path.join(data, "machine.ini"), TZ="UTC")
folders = sorted(os.path.basename(d) for d in glob.glob(f"{data}/KIT/D*"))

def line(what, value):
    print(f"  {what:<58} {value}")

def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)

def ours():
    fresh(f"{data}/OUT")
    t = time.perf_counter()
    subprocess.run([copier, f"{data}/list.txt"], env=env, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

def reference():
    fresh(f"{data}/REF")
    t = time.perf_counter()
    subprocess.run(["cp", "-r", f"{data}/PLAIN/.", f"{data}/REF/"], check=True)
    for d in folders:
        subprocess.run([kvunpack, f"C:\\KIT\\{d}\\*.??_", f"C:\\REF\\{d}"], env=env,
                       stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

ours(), reference()  # warm the cache
if subprocess.run(["diff", "-r", "-q", f"{data}/OUT", f"{data}/REF"]).returncode != 0:
    sys.exit("transfer: the copy differs from the reference")
a, b = [], []
for _ in range(5):
    a.append(ours())
    b.append(reference())
ma, mb = statistics.median(a), statistics.median(b)
n = len(open(f"{data}/list.txt").read().split("\n")) - 1
size = sum(os.path.getsize(p) for p in glob.glob(f"{data}/OUT/*/*"))
print(f"transfer: {n} files, {size} bytes copied")
line("copy_file kit: median seconds / cp -r + kvunpack median", f"{ma:.3f} / {mb:.3f} = {ma / mb:.3f}")

def peak_kib(argv):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])

fresh(f"{data}/OUT")
if os.path.exists("/usr/bin/time"):
    copy_peak = peak_kib([copier, f"{data}/list.txt"])
    floor = peak_kib([copier])
    line("peak KiB: copy of the kit / the program that only starts", f"{copy_peak} / {floor}")
    line("peak KiB above the floor", f"{copy_peak - floor}")
else:
    line("peak KiB", "/usr/bin/time not found (package time): not measured")
shutil.rmtree(f"{data}/OUT", ignore_errors=True)
shutil.rmtree(f"{data}/REF", ignore_errors=True)
PY
