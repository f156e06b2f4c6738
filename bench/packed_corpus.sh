#!/usr/bin/env bash
# Builds the packed-file benchmark corpus under BUILD/bench-data/packed (never committed):
#   BIG.BIN      the files of bench/packed_manifest.txt, then generated text, runs and random
#                data (at least 64 MiB), the same bytes on every run on this machine image
#   KIT/*.BIN    a kit-like set: 21 slices of BIG.BIN from 1 KiB to 1 MiB
#   SLICE4M.BIN  4 MiB from the middle of BIG.BIN; TINY.TXT a few bytes
# Files of the manifest that are missing or changed are left out with a warning.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
data="$build/bench-data/packed"
mkdir -p "$data"
stamp="$data/.manifest.sha256"
want=$(sha256sum "$here/packed_manifest.txt" "$0" | sha256sum | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -f "$data/BIG.BIN" ]; then exit 0; fi
rm -rf "$data" && mkdir -p "$data/KIT"
python3 - "$here/packed_manifest.txt" "$data" <<'PY'
import hashlib, os, sys
manifest, data = sys.argv[1], sys.argv[2]
parts, missing = [], 0
for line in open(manifest):
    if line.startswith('#') or not line.strip():
        continue
    path, size, digest = line.split()
    try:
        b = open(path, 'rb').read()
    except OSError:
        b = None
    if b is None or len(b) != int(size) or hashlib.sha256(b).hexdigest() != digest:
        missing += 1
        continue
    parts.append(b)
if missing:
    print(f"packed_corpus: {missing} manifest files missing or changed, left out", file=sys.stderr)

# A small xorshift generator: the same numbers on every Python.
state = [0x9E3779B97F4A7C15]
def rnd():
    x = state[0]
    x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
    x ^= x >> 7
    x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
    state[0] = x
    return x

words = ("the a of to and in is it that for on with as was by packed file window tree copy "
         "install target directory client network module disk source drive message screen "
         "portal driver version stamp response packing list entry rule set section line").split()
text, size = [], 0
while size < 12 << 20:
    n = 5 + rnd() % 12
    line = " ".join(words[rnd() % len(words)] for _ in range(n)).capitalize() + ".\r\n"
    text.append(line)
    size += len(line)
parts.append("".join(text).encode())
runs = bytearray()
while len(runs) < 3 << 20:
    runs += bytes([rnd() % 256]) * (1 + rnd() % 3000)
parts.append(bytes(runs))
parts.append(b"".join(rnd().to_bytes(8, "little") for _ in range((1 << 20) // 8)))
big = b"".join(parts)
if len(big) < 64 << 20:
    big += bytes(range(256)) * (((64 << 20) - len(big)) // 256 + 1)
open(os.path.join(data, "BIG.BIN"), "wb").write(big)
mid = len(big) // 2
open(os.path.join(data, "SLICE4M.BIN"), "wb").write(big[mid:mid + (4 << 20)])
open(os.path.join(data, "TINY.TXT"), "wb").write(b"tiny\r\n")
for k in range(21):
    n = int(1024 * 2 ** (k / 2))
    at = (k * 2654435761) % (len(big) - n)
    open(os.path.join(data, "KIT", "KIT%02d.BIN" % k), "wb").write(big[at:at + n])
print(f"packed_corpus: BIG.BIN {len(big)} bytes, {len(parts) - 3} machine files", file=sys.stderr)
PY
printf '[drives]\nC = .\n[machine]\ncurrent = C:\\\n' > "$data/machine.ini"
echo "$want" > "$stamp"
