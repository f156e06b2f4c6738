#!/usr/bin/env bash
# kvkit kit build side by side with what it does by hand: kvkit pack of the same files (all in
# one command, on every core) plus cp -r of them. A generated kit source of 2,000 files and
# 200 MiB in 10 modules (19 files in 20 text that packs, one in 20 bytes that do not),
# no f[...] or s[...] given, built onto 2.88 MB disks; warm cache, alternating runs, medians and
# their ratio. The goal: within 1.3 times the reference.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
python3 - "$build" "$here/.." <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
build, repo = sys.argv[1], sys.argv[2]
kvkit = f"{build}/bin/kvkit"
data = f"{build}/bench-data/kit_build"
source = f"{data}/source"
FILES, MODULES, TOTAL = 2000, 10, 200 << 20

def make_source():
    shutil.rmtree(data, ignore_errors=True)
    rng = random.Random(32)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9)))
             for _ in range(64)]
    pool = b" ".join(rng.choice(words) for _ in range(400000))
    os.makedirs(f"{source}/messages")
    for name in ("install.msg.src", "panellib.msg.src", "panellib.idx.src"):
        shutil.copy(f"{repo}/kit/messages/{name}", f"{source}/messages/{name}")
    os.makedirs(f"{source}/overlay")
    shutil.copy(f"{repo}/kit/overlay/RUN.ovl.txt", f"{source}/overlay/RUN.ovl.txt")
    average = TOTAL // FILES
    sizes = [rng.randint(average // 5, average * 9 // 5) for _ in range(FILES)]
    sizes = [s * TOTAL // sum(sizes) for s in sizes]
    sizes[-1] += TOTAL - sum(sizes)
    groups = []
    for m in range(MODULES):
        lines = [f"BEGIN_GROUP n[Module{m}]", "    BEGIN_SET n[Files]"]
        for e in range(FILES // MODULES):
            n = m * (FILES // MODULES) + e
            size = sizes[n]
            folder, name = f"D{n % 20:02d}", f"F{n:05d}.DAT"
            if n % 20 == 19:
                body = rng.randbytes(size)
            else:
                at = rng.randrange(0, len(pool) - size) if size < len(pool) else 0
                body = (pool * (size // len(pool) + 1))[at:at + size]
            os.makedirs(f"{source}/files/{folder}", exist_ok=True)
            with open(f"{source}/files/{folder}/{name}", "wb") as f:
                f.write(body)
            lines.append(f"        AN_ENTRY p[{folder}\\{name}] v[1.0]")
        lines += ["    END_SET", "END_GROUP"]
        groups.append("\r\n".join(lines))
    modules = "".join(f"    A_MODULE n[Module{m}] c[Module {m}]\r\n" for m in range(MODULES))
    with open(f"{source}/PACKING.LST", "w", newline="") as f:
        f.write("Benchmark kit.\r\nBEGIN_MODULES\r\n" + modules + "END_MODULES\r\n\r\n" +
                "\r\n\r\n".join(groups) + "\r\n")

if not os.path.exists(f"{source}/PACKING.LST"):
    make_source()
files = sorted(os.path.join(root, f) for root, _, names in os.walk(f"{source}/files") for f in names)
total = sum(os.path.getsize(f) for f in files)
print(f"kit build: {len(files)} files, {total} bytes, onto 2880 KiB disks")

def clean():
    for d in ("out", "packed", "copied"):
        shutil.rmtree(f"{data}/{d}", ignore_errors=True)

def kit_build():
    clean()
    t = time.perf_counter()
    r = subprocess.run([kvkit, "kit", "build", source, "-o", f"{data}/out", "--disk-size", "2880"],
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit("kit build failed:\n" + r.stderr[:2000])
    return elapsed, r.stdout.splitlines()[0]

def by_hand():
    clean()
    os.makedirs(f"{data}/packed")
    t = time.perf_counter()
    subprocess.run([kvkit, "pack", *files, "-d", f"{data}/packed"], stdout=subprocess.DEVNULL, check=True)
    subprocess.run(["cp", "-r", f"{source}/files", f"{data}/copied"], check=True)
    return time.perf_counter() - t

_, summary = kit_build()
print(f"  {summary}")
by_hand()  # the cache warm for both
ours, theirs = [], []
for _ in range(3):
    ours.append(kit_build()[0])
    theirs.append(by_hand())
clean()
mo, mt = statistics.median(ours), statistics.median(theirs)
print(f"  {'kvkit kit build: median seconds / kvkit pack + cp -r median seconds':<68} "
      f"{mo:.2f} / {mt:.2f} = {mo / mt:.2f} (goal: 1.3)")
PY
