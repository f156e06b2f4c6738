#!/usr/bin/env bash
# A fleet of machines installed side by side, as a provisioning script runs it: COUNT (32)
# unattended installations of the demo kit, each onto its own FAT16 hard-disk image (drive C:, a
# partitioned image holding the demo's DOS tree), PARALLEL at a time (default: the cores, as
# xargs -P would run them), against cp of the same kit files onto COUNT host folders holding the
# same DOS tree, as many at a time. Goal: the fleet takes at most 2.0 x the reference.
# Prints the medians of RUNS rounds (alternating), the ratio, and the peak memory per run. The
# images take COUNT x 41 MiB under TMPDIR.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
count=${COUNT:-32}
parallel=${PARALLEL:-$(nproc)}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-fleet-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
[ -x "$mkfs" ] || { echo "fleet.sh: mkfs.fat is missing (dosfstools): nothing measured"; exit 0; }

# The kit's disks, with the shipped answers and NoInterface=True (as make demo-unattended).
mkdir -p "$work/kit"
cp -rp "$build/kit/disk1" "$build/kit/disk2" "$build/kit/disk3" "$work/kit/"
sed 's/^\[Install Switches\]\r$/&\nNoInterface=True\r/' "$work/kit/disk1/DEFAULT.RSP" > "$work/kit/disk1/USER.RSP"

# The template disk: a 40 MiB FAT16 partition at sector 2048 behind a partition table, holding
# the demo's DOS tree.
"$mkfs" -C -F 16 -h 2048 "$work/volume.img" 40960 > /dev/null
python3 - "$work/volume.img" "$work/template.img" <<'PY'
import struct, sys
volume = open(sys.argv[1], "rb").read()
mbr = bytearray(2048 * 512)
mbr[446:462] = struct.pack("<B3sB3sII", 0x80, b"\xfe\xff\xff", 0x06, b"\xfe\xff\xff", 2048, len(volume) // 512)
mbr[510:512] = b"\x55\xaa"
open(sys.argv[2], "wb").write(bytes(mbr) + volume)
PY
for entry in "$build/kit/dos/c"/*; do
    "$bin/kvkit" disk put "$work/template.img" "$entry" / > /dev/null
done

for ((i = 1; i <= count; i++)); do
    cat > "$work/machine$i.ini" <<INI
[drives]
A = kit/disk1 | kit/disk2 | kit/disk3, removable
C = c$i.img
[environment]
PATH = C:\\DOS
TEMP = C:\\TEMP
[machine]
current = C:\\
program = A:\\INSTALL.EXE
boot = C
clock = 1994-03-05 09:05:00
INI
done

python3 - "$work" "$bin" "$count" "$parallel" "$runs" "$build/kit/dos/c" <<'PY'
import concurrent.futures, os, shutil, statistics, subprocess, sys, tempfile, time
work, bin_, count, parallel, runs, tree = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6]), sys.argv[6]
env = dict(os.environ, TZ="UTC")
for name in ("KVLANGUAGE", "windir", "KVDOS_SCREEN", "KVDOS_KEYS"):
    env.pop(name, None)
kit = [f"{work}/kit/disk{d}/." for d in (1, 2, 3)]

# A child's own peak is read by /usr/bin/time: one forked from this Python would count Python's.
meter = os.path.exists("/usr/bin/time")

def run(argv, extra=None):
    """Runs one process to its end: (exit code, peak resident KiB or None)."""
    with tempfile.NamedTemporaryFile("r") as rss:
        wrap = ["/usr/bin/time", "-f", "%M", "-o", rss.name] if meter else []
        code = subprocess.run(wrap + argv, env=dict(env, **(extra or {})), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        lines = rss.read().split()
    return code, int(lines[-1]) if meter and lines else None

def side_by_side(jobs):
    """Every job at once, `parallel` at a time: wall seconds and each job's (code, peak KiB)."""
    t = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        results = list(pool.map(lambda job: run(*job), jobs))
    return time.perf_counter() - t, results

def fresh_images():
    for i in range(1, count + 1):
        shutil.copyfile(f"{work}/template.img", f"{work}/c{i}.img")

def fresh_folders(name):
    for i in range(1, count + 1):
        shutil.rmtree(f"{work}/{name}{i}", ignore_errors=True)
        shutil.copytree(tree, f"{work}/{name}{i}", symlinks=True)

def listing(image, path):
    r = subprocess.run([f"{bin_}/kvkit", "disk", "ls", image, path], capture_output=True, text=True)
    # Names and sizes: folders made during a run are dated by the running clock.
    return [l.split()[-2:] for l in r.stdout.splitlines()[:-1]], r.returncode

def installed(results, onto):
    failed = [i + 1 for i, (code, _) in enumerate(results) if code != 1]
    if failed:
        sys.exit(f"fleet.sh: the installation onto {onto}{failed[0]} and {len(failed) - 1} more did not "
                 f"install (exit code {results[failed[0] - 1][0]})")

fleet_times, folder_times, copy_times, peaks, copy_peaks = [], [], [], [], []
installs = [([f"{bin_}/kvinstall"], {"KVDOS_MACHINE": f"{work}/machine{i}.ini"}) for i in range(1, count + 1)]
on_folders = [([f"{bin_}/kvinstall"], {"KVDOS_MACHINE": f"{work}/folder{i}.ini"}) for i in range(1, count + 1)]
copies = [(["cp", "-r", *kit, f"{work}/host{i}/"],) for i in range(1, count + 1)]
for i in range(1, count + 1):
    with open(f"{work}/machine{i}.ini") as f, open(f"{work}/folder{i}.ini", "w") as out:
        out.write(f.read().replace(f"C = c{i}.img", f"C = folder{i}"))
for r in range(runs):
    fresh_images()
    seconds, results = side_by_side(installs)
    installed(results, "c")
    first = listing(f"{work}/c1.img", "/NET")
    if first[1] != 0 or len(first[0]) < 3:
        sys.exit("fleet.sh: c1.img has no C:\\NET after the installation")
    for i in range(2, count + 1):
        if listing(f"{work}/c{i}.img", "/NET") != first:
            sys.exit(f"fleet.sh: c{i}.img's C:\\NET differs from c1.img's")
    fleet_times.append(seconds)
    peaks += [kib for _, kib in results]
    # The same fleet onto host folders, reported only: what the images' ordered writes cost.
    fresh_folders("folder")
    seconds, results = side_by_side(on_folders)
    installed(results, "folder")
    folder_times.append(seconds)
    fresh_folders("host")
    seconds, results = side_by_side(copies)
    if any(code != 0 for code, _ in results):
        sys.exit("fleet.sh: a cp of the reference failed")
    copy_times.append(seconds)
    copy_peaks += [kib for _, kib in results]

fleet, copy = statistics.median(fleet_times), statistics.median(copy_times)
def line(what, value):
    print(f"  {what:<62} {value}")
line(f"{count} installs onto FAT16 disk images, {parallel} at a time: median s",
     f"{fleet:.3f}   (runs: {' '.join(f'{t:.3f}' for t in fleet_times)})")
line(f"the same installs onto host folders (reported only): median s",
     f"{statistics.median(folder_times):.3f}   (runs: {' '.join(f'{t:.3f}' for t in folder_times)})")
line(f"{count} cp -r of the kit's files onto host folders, {parallel} at a time: median s",
     f"{copy:.3f}   (runs: {' '.join(f'{t:.3f}' for t in copy_times)})")
ratio = fleet / copy
line("ratio fleet / cp (goal: at most 2.0)", f"{ratio:.2f}{'' if ratio <= 2.0 else '  OVER THE GOAL'}")
if meter:
    line("peak KiB per install onto an image: median / largest (cp: median)",
         f"{statistics.median(peaks):.0f} / {max(peaks)} ({statistics.median(copy_peaks):.0f})")
else:
    line("peak memory per run", "not measured: /usr/bin/time not found (package time)")
PY
