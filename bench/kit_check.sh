#!/usr/bin/env bash
# kvkit kit check side by side with reading every file of the kit once (cat to /dev/null), on a
# generated kit of three disks and 2,000 entries (a third of the files packed), warm cache,
# alternating runs, medians and their ratio. The goal: within 3 times the reading.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
python3 - "$build" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time
build = sys.argv[1]
kvkit = f"{build}/bin/kvkit"
data = f"{build}/bench-data/kit_check"
disks = [f"{data}/disk{n}" for n in (1, 2, 3)]
ENTRIES, MODULES = 2000, 10

def make_kit():
    shutil.rmtree(data, ignore_errors=True)
    rng = random.Random(15)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz ") for _ in range(rng.randint(3, 9)))
             for _ in range(400)]
    for d in disks:
        os.makedirs(d)
    open(f"{disks[0]}/DISK1", "w").close()
    open(f"{disks[1]}/Disk2", "w").close()
    open(f"{disks[2]}/Disk3", "w").close()
    to_pack = {1: [], 2: [], 3: []}
    groups = []
    for m in range(MODULES):
        lines = [f"BEGIN_GROUP n[Module{m}]"]
        for s in range(2):
            lines.append(f"    BEGIN_SET n[Set{s}]")
            lines.append(f"        A_RULE r[CreateDir] f[DIR{m}{s}]")
            lines.append(f"        A_RULE r[ModIni] f[windows\\WIN.INI] s[kv{m}] k[set{s}] v[on]")
            for e in range(ENTRIES // MODULES // 2):
                n = (m * 2 + s) * (ENTRIES // MODULES // 2) + e
                disk = 1 + n % 3
                folder = f"D{n % 20:02d}"
                name = f"F{n:05d}.DAT"
                size = rng.randint(1000, 30000)
                body = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
                os.makedirs(f"{disks[disk - 1]}/{folder}", exist_ok=True)
                path = f"{disks[disk - 1]}/{folder}/{name}"
                with open(path, "wb") as f:
                    f.write(body)
                if n % 3 == 0:
                    to_pack[disk].append(path)
                lines.append(f"        AN_ENTRY f[{disk}] p[{folder}\\{name}] s[{size}] v[1.0]")
            lines.append("    END_SET")
        lines.append("END_GROUP")
        groups.append("\r\n".join(lines))
    modules = "".join(f"    A_MODULE n[Module{m}] c[Module {m}]\r\n" for m in range(MODULES))
    with open(f"{disks[0]}/PACKING.LST", "w", newline="") as f:
        f.write("Benchmark kit.\r\nBEGIN_MODULES\r\n" + modules + "END_MODULES\r\n\r\n" +
                "\r\n\r\n".join(groups) + "\r\n")
    header = "".join(f"Comp{m + 1}=Module{m}\r\n" for m in range(MODULES))
    sections = "".join(f"[Module{m}]\r\nComponentCount=2\r\nComp1=Set0\r\nComp2=Set1\r\n\r\n"
                       for m in range(MODULES))
    with open(f"{disks[0]}/DEFAULT.RSP", "w", newline="") as f:
        f.write(f"[Install Switches]\r\nDestinationDir=C:\\NET\r\n\r\n[Header]\r\n"
                f"ComponentCount={MODULES}\r\n{header}\r\n{sections}")
    for disk, paths in to_pack.items():
        by_folder = {}
        for p in paths:
            by_folder.setdefault(os.path.dirname(p), []).append(p)
        for folder, files in by_folder.items():
            subprocess.run([kvkit, "pack", *files, "-d", folder], stdout=subprocess.DEVNULL, check=True)
            for p in files:
                os.remove(p)

if not os.path.exists(f"{disks[0]}/PACKING.LST"):
    make_kit()
files = sorted(os.path.join(root, f) for d in disks for root, _, names in os.walk(d) for f in names)
total = sum(os.path.getsize(f) for f in files)
print(f"kit check: {ENTRIES} entries, {len(files)} files, {total} bytes on three disks")

def check():
    t = time.perf_counter()
    r = subprocess.run([kvkit, "kit", "check", *disks], stdout=subprocess.PIPE, text=True)
    elapsed = time.perf_counter() - t
    if r.returncode != 0:
        sys.exit("kit check: the benchmark kit is not clean:\n" + r.stdout[:2000])
    return elapsed

def cat_all():
    t = time.perf_counter()
    subprocess.run(["xargs", "-0", "cat"], input="\0".join(files).encode(),
                   stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t

check(), cat_all()  # warm the cache
ours, theirs = [], []
for _ in range(7):
    ours.append(check())
    theirs.append(cat_all())
mo, mt = statistics.median(ours), statistics.median(theirs)
print(f"  {'kvkit kit check: median seconds / cat of every file median seconds':<68} "
      f"{mo:.3f} / {mt:.3f} = {mo / mt:.2f} (goal: 3)")
PY
