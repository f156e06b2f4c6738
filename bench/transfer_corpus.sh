#!/usr/bin/env bash
# Builds the copy benchmark's kit under BUILD/bench-data/transfer (never committed): 2,000
# files in KIT/D00 to KIT/D19, sizes from 100 bytes to 8 MiB (log-uniform, scaled to 200 MiB in
# all), every second one packed with kvkit pack (NAME.BI_), the plain ones also under PLAIN/ as
# hard links; list.txt names each source and target for the copy, machine.ini the DOS machine
# (C: is the folder itself). The same bytes on every run.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
data="$build/bench-data/transfer"
stamp="$data/.stamp"
want=$(sha256sum "$0" "$build/bin/kvkit" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then exit 0; fi
rm -rf "$data" && mkdir -p "$data"
python3 - "$data" <<'PY'
import math, os, sys
data = sys.argv[1]
state = [0x2545F4914F6CDD1D]
def rnd():
    x = state[0]
    x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
    x ^= x >> 7
    x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
    state[0] = x
    return x
count, total = 2000, 200 << 20
low, high = math.log(100), math.log(8 << 20)
raw = [math.exp(low + (high - low) * (rnd() % 1000000) / 1e6) for _ in range(count)]
# Scale the sizes above the smallest so that they add up to the total, none above 8 MiB.
for _ in range(50):
    s = sum(raw)
    raw = [min(8 << 20, max(100, r * total / s)) for r in raw]
sizes = [int(r) for r in raw]
sizes[0] += total - sum(sizes)
words = (b"the a of to and in is it that for on with as was by packed file window tree copy "
         b"install target directory client network module disk source drive message").split()
pool = bytearray()
while len(pool) < (9 << 20):
    r = rnd()
    if r % 5 == 0:
        pool += bytes((rnd() >> s) & 0xFF for s in range(0, 64, 8))
    else:
        pool += words[r % len(words)] + b" "
for d in range(20):
    os.makedirs(f"{data}/KIT/D{d:02d}", exist_ok=True)
    os.makedirs(f"{data}/PLAIN/D{d:02d}", exist_ok=True)
with open(f"{data}/list.txt", "w") as lst, open(f"{data}/topack.txt", "w") as tp:
    for i, size in enumerate(sizes):
        d, name = i % 20, f"F{i:04d}.BIN"
        start = rnd() % (len(pool) - size)
        path = f"{data}/KIT/D{d:02d}/{name}"
        with open(path, "wb") as f:
            f.write(pool[start:start + size])
        if i % 2:
            tp.write(f"{d:02d} {path}\n")
        else:
            os.link(path, f"{data}/PLAIN/D{d:02d}/{name}")
        lst.write(f"C:\\KIT\\D{d:02d}\\{name} C:\\OUT\\D{d:02d}\\{name}\n")
with open(f"{data}/machine.ini", "w") as m:
    m.write("[drives]\nC = .\n[machine]\ncurrent = C:\\\n")
PY
# Pack every second file beside itself, one kvkit run per folder, then drop its plain form.
for d in $(cut -d' ' -f1 "$data/topack.txt" | sort -u); do
    grep "^$d " "$data/topack.txt" | cut -d' ' -f2 | xargs "$build/bin/kvkit" pack -d "$data/KIT/D$d" >/dev/null
done
cut -d' ' -f2 "$data/topack.txt" | xargs rm -f
rm -f "$data/topack.txt"
echo "$want" >"$stamp"
