#!/usr/bin/env bash
# Packed files side by side with gzip, in one run on one file system:
#   - kvkit pack (default level, and level 1) against gzip -9: size and time, on the 64 MiB
#     file and summed over the kit-like set;
#   - kvunpack against gzip -dc of the same content into a file: warm cache, alternating runs,
#     medians and their ratio;
#   - whole-process peak memory of kvunpack on a tiny and on the big file, and of an empty
#     program built the same way;
#   - instructions per output byte under callgrind on a 4 MiB slice (stable on a noisy machine);
#   - the Google Benchmark of the decoder alone beside zlib's inflate, and a hostile file whose
#     codes are all longer than the tables.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bash "$here/packed_corpus.sh" "$build"
python3 - "$build" "$build/bench-data/packed" <<'PY'
import glob, json, os, re, shutil, statistics, subprocess, sys, tempfile, time
build, data = sys.argv[1], sys.argv[2]
kvkit, kvunpack = f"{build}/bin/kvkit", f"{build}/bin/kvunpack"
empty, gbench = f"{build}/bench/bench_packed_empty", f"{build}/bench/bench_packed"
run = os.path.join(data, "run")
shutil.rmtree(run, ignore_errors=True)
os.makedirs(f"{run}/OUT")
os.makedirs(f"{run}/KIT")
env = dict(os.environ, KVDOS_MACHINE=os.path.join(data, "machine.ini"), TZ="UTC")

def fresh(path):
    # Every program writes a new file: truncating an old one would make the host write it
    # back at the close (a cost of the file system, not of the program).
    if os.path.exists(path):
        os.remove(path)
    return open(path, "wb")

def timed(argv, stdout=subprocess.DEVNULL, **kw):
    t = time.perf_counter()
    subprocess.run(argv, stdout=stdout, check=True, **kw)
    return time.perf_counter() - t

def gzip9(src, dst):
    with open(dst, "wb") as f:
        return timed(["gzip", "-9", "-c", src], stdout=f)

def line(what, value):
    print(f"  {what:<58} {value}")

big = os.path.join(data, "BIG.BIN")
size = os.path.getsize(big)
print(f"packed: corpus BIG.BIN {size} bytes, kit-like set {len(glob.glob(data + '/KIT/*.BIN'))} files")

# Packing: size and time against gzip -9.
t_pack = timed([kvkit, "pack", big, "-d", run])
t_gzip = gzip9(big, f"{run}/BIG.BIN.gz")
s_pack, s_gzip = os.path.getsize(f"{run}/BIG.BI_"), os.path.getsize(f"{run}/BIG.BIN.gz")
line("kvkit pack BIG.BIN: bytes / gzip -9 bytes", f"{s_pack} / {s_gzip} = {s_pack / s_gzip:.4f}")
line("kvkit pack BIG.BIN: seconds / gzip -9 seconds", f"{t_pack:.2f} / {t_gzip:.2f} = {t_pack / t_gzip:.3f}")
with tempfile.TemporaryDirectory() as fast_dir:
    t1 = timed([kvkit, "pack", "--level", "1", big, "-d", fast_dir])
    s1 = os.path.getsize(f"{fast_dir}/BIG.BI_")
line("kvkit pack --level 1 BIG.BIN: bytes / gzip -9, seconds / gzip -9", f"{s1 / s_gzip:.4f}, {t1 / t_gzip:.3f}")

kit = sorted(glob.glob(data + "/KIT/*.BIN"))
t_kit = timed([kvkit, "pack", *kit, "-d", f"{run}/KIT"])
sum_pack = sum(os.path.getsize(p) for p in glob.glob(f"{run}/KIT/*.BI_"))
sum_gzip, t_kit_gzip = 0, 0.0
for f in kit:
    t_kit_gzip += gzip9(f, f"{run}/one.gz")
    sum_gzip += os.path.getsize(f"{run}/one.gz")
line("kit-like set: summed bytes / gzip -9", f"{sum_pack} / {sum_gzip} = {sum_pack / sum_gzip:.4f}")
line("kit-like set: seconds / gzip -9 seconds", f"{t_kit:.2f} / {t_kit_gzip:.2f} = {t_kit / t_kit_gzip:.3f}")

# Expansion: kvunpack against gzip -dc of the same content to a file, alternating, medians.
def unpack_big():
    out = f"{run}/OUT/BIG.BIN"
    if os.path.exists(out):
        os.remove(out)
    return timed([kvunpack, "C:\\RUN\\BIG.BI_", "C:\\RUN\\OUT"], env=env)

def gunzip_big():
    with fresh(f"{run}/OUT/big.gunzip") as f:
        return timed(["gzip", "-dc", f"{run}/BIG.BIN.gz"], stdout=f)

unpack_big(), gunzip_big()  # warm the cache
if subprocess.run(["cmp", "-s", big, f"{run}/OUT/BIG.BIN"]).returncode != 0:
    sys.exit("packed: kvunpack's output differs from BIG.BIN")
ours, theirs = [], []
for _ in range(7):
    ours.append(unpack_big())
    theirs.append(gunzip_big())
mo, mt = statistics.median(ours), statistics.median(theirs)
line("kvunpack BIG.BI_: median seconds / gzip -dc median seconds", f"{mo:.3f} / {mt:.3f} = {mo / mt:.3f}")
if shutil.which("libdeflate-gunzip"):
    def libdeflate_big():
        with fresh(f"{run}/OUT/big.libdeflate") as f:
            return timed(["libdeflate-gunzip", "-c", f"{run}/BIG.BIN.gz"], stdout=f)
    libdeflate_big()
    ours, theirs = [], []
    for _ in range(7):
        ours.append(unpack_big())
        theirs.append(libdeflate_big())
    mo, ml = statistics.median(ours), statistics.median(theirs)
    line("kvunpack BIG.BI_: median seconds / libdeflate-gunzip -c median", f"{mo:.3f} / {ml:.3f} = {mo / ml:.3f}")
else:
    line("kvunpack against libdeflate-gunzip", "libdeflate-gunzip not found (libdeflate-tools): against gzip -dc only")

# The kit-like set: every file of it in one kvunpack run, against gzip -dc of each.
kit_gz = []
for f in kit:
    gz = f"{run}/KIT/{os.path.basename(f)}.gz"
    gzip9(f, gz)
    kit_gz.append(gz)
def unpack_kit():
    for f in glob.glob(f"{run}/OUT/KIT*"):
        os.remove(f)
    return timed([kvunpack, "C:\\RUN\\KIT\\*.BI_", "C:\\RUN\\OUT"], env=env)
def gunzip_kit():
    t = 0.0
    for gz in kit_gz:
        with fresh(f"{run}/OUT/kit.gunzip") as f:
            t += timed(["gzip", "-dc", gz], stdout=f)
    return t
unpack_kit(), gunzip_kit()
# A run of the set takes tens of milliseconds, so a few runs are at the mercy of the machine.
ours, theirs = [], []
for _ in range(15):
    ours.append(unpack_kit())
    theirs.append(gunzip_kit())
mo, mt = statistics.median(ours), statistics.median(theirs)
line("kvunpack kit-like set: median seconds / gzip -dc of each", f"{mo:.4f} / {mt:.4f} = {mo / mt:.3f}")

# Peak memory of whole processes.
def peak_kib(argv):
    r = subprocess.run(["/usr/bin/time", "-f", "%M", *argv], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True, check=True)
    return int(r.stderr.strip().splitlines()[-1])

subprocess.run([kvkit, "pack", os.path.join(data, "TINY.TXT"), "-d", run], stdout=subprocess.DEVNULL, check=True)
for f in glob.glob(f"{run}/OUT/*"):
    os.remove(f)
if os.path.exists("/usr/bin/time"):
    tiny = peak_kib([kvunpack, "C:\\RUN\\TINY.TX_", "C:\\RUN\\OUT"])
    os.remove(f"{run}/OUT/TINY.TXT")
    bigm = peak_kib([kvunpack, "C:\\RUN\\BIG.BI_", "C:\\RUN\\OUT"])
    base = peak_kib([empty])
    line("peak KiB: kvunpack tiny / kvunpack big / empty program", f"{tiny} / {bigm} / {base}")
    line("peak KiB above the empty program: tiny / big", f"{tiny - base} / {bigm - base}")
else:
    line("peak KiB", "/usr/bin/time not found (package time): not measured")

# Instructions per output byte on a 4 MiB slice, under callgrind.
slice_ = os.path.join(data, "SLICE4M.BIN")
subprocess.run([kvkit, "pack", slice_, "-d", run], stdout=subprocess.DEVNULL, check=True)
gzip9(slice_, f"{run}/SLICE4M.BIN.gz")
def instructions(argv, stdout=subprocess.DEVNULL):
    with tempfile.NamedTemporaryFile() as out:
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out.name}", *argv], env=env,
                       stdout=stdout, stderr=subprocess.DEVNULL, check=True)
        text = open(out.name).read()
    return int(re.search(r"^(?:summary|totals): (\d+)", text, re.M).group(1))
if shutil.which("valgrind"):
    n = os.path.getsize(slice_)
    ours_ir = instructions([kvunpack, "C:\\RUN\\SLICE4M.BI_", "C:\\RUN\\OUT"])
    with open(f"{run}/OUT/slice.gunzip", "wb") as f:
        gz_ir = instructions(["gzip", "-dc", f"{run}/SLICE4M.BIN.gz"], stdout=f)
    line("instructions per output byte: kvunpack / gzip -dc", f"{ours_ir / n:.2f} / {gz_ir / n:.2f} = {ours_ir / gz_ir:.3f}")
else:
    line("instructions per output byte", "valgrind not found, skipped")

# The decoder alone, from memory.
r = subprocess.run([gbench, "--benchmark_format=json", "--benchmark_min_time=0.5"],
                   env=dict(env, PACKED_BENCH_DIR=run), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                   text=True, check=True)
bm = {b["name"]: b for b in json.loads(r.stdout)["benchmarks"]}
fast, zlib = bm["BM_expand_fast"], bm["BM_zlib_inflate"]
plain, hostile = bm["BM_expand_plain"], bm["BM_expand_fast_hostile"]
mb = lambda b, k="bytes_per_second": b[k] / 1e6
if "BM_libdeflate" in bm:
    ld = bm["BM_libdeflate"]
    line("decoder MB/s out: fast / libdeflate (throughput ratio)",
         f"{mb(fast):.0f} / {ld['bytes_per_second'] / 1e6:.0f} = {fast['bytes_per_second'] / ld['bytes_per_second']:.3f}")
else:
    line("decoder against libdeflate", "libdeflate-dev not found at build time: against zlib only")
line("decoder MB/s out: fast / zlib inflate (ratio of times)",
     f"{mb(fast):.0f} / {mb(zlib):.0f} = {zlib['bytes_per_second'] / fast['bytes_per_second']:.3f}")
line("decoder MB/s out: plain bit-by-bit (reported only)", f"{mb(plain):.0f}")
line("time per packed byte: hostile / normal (fast decoder)",
     f"{fast['packed_per_second'] / hostile['packed_per_second']:.3f}")
shutil.rmtree(run, ignore_errors=True)
PY
