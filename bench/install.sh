#!/usr/bin/env bash
# An unattended installation of a large kit (FILES files of about 100 KiB, 200 MiB in all, every
# other file packed, in FOLDERS folders, on two disks of one removable drive that autoload swaps)
# against the plain tools doing the same copying: cp -r of the plain files plus kvunpack of the
# packed ones, side by side in one run. FOLDERS=1 puts every file into one folder. Goal: the installation takes at most 1.5 x the reference (stretch 1.2 x),
# and its peak memory stays within 12 MiB of the installer's on a kit with no files.
# Prints the medians of RUNS runs, the ratio and the peak memories.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-3}
files=${FILES:-2000}
folders=${FOLDERS:-20}
total_kib=${TOTAL_KIB:-204800}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-install-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

msgs="$build/kit/disk1"
mkdir -p "$work/disk1" "$work/disk2" "$work/plain" "$work/empty"
for d in disk1 empty; do
    mkdir -p "$work/$d/NLS/ENGLISH"
    cp "$msgs"/NLS/ENGLISH/* "$work/$d/NLS/ENGLISH/"
    cp "$msgs/_RUN.OVL" "$work/$d/"
    touch "$work/$d/DISK1" "$work/$d/Disk1"
done
touch "$work/disk2/Disk2"

# The kit's files: text-like data that packs to about three quarters.
size=$(( total_kib * 1024 / files ))
{
    printf 'BEGIN_GROUP n[Kit]\r\n BEGIN_SET n[Files]\r\n'
    for ((i = 1; i <= files; i++)); do
        printf '  AN_ENTRY f[%d] p[D%02d\\F%04d.DAT] s[%d] \r\n' $(( i <= files / 2 ? 1 : 2 )) \
            $(( (i - 1) % folders + 1 )) "$i" "$size"
    done
    printf ' END_SET\r\nEND_GROUP\r\n'
} > "$work/disk1/PACKING.LST"
printf '[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n\r\n[Header]\r\nComponentCount=1\r\nComp1=Kit\r\n\r\n[Kit]\r\nComponentCount=1\r\nComp1=Files\r\n' > "$work/disk1/DEFAULT.RSP"
printf 'BEGIN_GROUP n[Kit]\r\n BEGIN_SET n[Files]\r\n END_SET\r\nEND_GROUP\r\n' > "$work/empty/PACKING.LST"
cp "$work/disk1/DEFAULT.RSP" "$work/empty/"
python3 - "$work" "$files" "$size" "$folders" <<'PY'
import base64, os, sys
work, files, size, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
pool = base64.encodebytes(os.urandom(size * 3 // 4 + 4096 * 3))
for i in range(1, files + 1):
    disk = 1 if i <= files // 2 else 2
    folder = "D%02d" % ((i - 1) % folders + 1)
    name = os.path.join(folder, "F%04d.DAT" % i)
    start = (i * 7919) % (len(pool) - size)
    data = pool[start:start + size]
    for d in ("plain", "disk%d" % disk):
        os.makedirs(os.path.join(work, d, folder), exist_ok=True)
    with open(os.path.join(work, "plain", name), "wb") as f:
        f.write(data)
    if i % 2 == 0:
        with open(os.path.join(work, "pack%d-%s.list" % (disk, folder)), "a") as f:
            f.write(os.path.join(work, "plain", name) + "\n")
    else:
        with open(os.path.join(work, "disk%d" % disk, name), "wb") as f:
            f.write(data)
PY
for list in "$work"/pack*.list; do
    base=$(basename "$list" .list)
    disk=${base#pack}
    disk=${disk%%-*}
    xargs "$bin/kvkit" pack -d "$work/disk$disk/${base#*-}" < "$list" > /dev/null
done

cat > "$work/install.ini" <<INI
[drives]
A = disk1 | disk2, removable
C = c, free=2000000
[environment]
TEMP = C:\TEMP
[machine]
current = C:\\
program = A:\INSTALL.EXE
clock = 1994-03-05 09:05:00
INI
sed 's/disk1 | disk2/empty/' "$work/install.ini" > "$work/empty.ini"
cat > "$work/reference.ini" <<INI
[drives]
A = disk1
B = disk2
C = c
INI
printf 'Enter\nEnter\n' > "$work/keys"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh_c() { rm -rf "$work/c"; mkdir -p "$work/c/TEMP" "$work/c/REF"; sync; }
# Exit code 1: installed (the hand-off file was written). time's -o file then also holds a line
# about the exit status before the figure.
meter=(/usr/bin/time -f %M -o "$work/rss")
[ -x /usr/bin/time ] || meter=()
install() {
    local code=0
    KVDOS_MACHINE="$work/$1" KVDOS_SCREEN=headless KVDOS_KEYS="$work/keys" KVDOS_DUMP="$work/dump" \
        "${meter[@]}" ${WRAP:-} "$bin/kvinstall" > /dev/null || code=$?
    [ "$code" -eq 1 ]
}
peak_of() { if [ -s "$work/rss" ]; then tail -n 1 "$work/rss"; else echo 0; fi; }

install_times=()
reference_times=()
for ((r = 0; r < runs; r++)); do
    fresh_c
    t0=$(now)
    install install.ini || { echo "install.sh: the installation failed (screens: $work/dump)"; exit 1; }
    t1=$(now)
    install_times+=($(( (t1 - t0) / 1000 )))
    peak=$(peak_of)
    count=$(find "$work/c/NET" -name 'F*.DAT' | wc -l)
    [ "$count" -eq "$files" ] || { echo "install.sh: $count of $files files installed"; exit 1; }
    fresh_c
    t0=$(now)
    cp -r "$work/disk1/." "$work/disk2/." "$work/c/REF/"
    for ((f = 1; f <= folders; f++)); do
        folder=$(printf 'D%02d' "$f")
        for drive in A B; do
            KVDOS_MACHINE="$work/reference.ini" "$bin/kvunpack" "$drive:\\$folder\\*.DA_" \
                "C:\\REF\\$folder" < /dev/null > /dev/null
        done
    done
    t1=$(now)
    reference_times+=($(( (t1 - t0) / 1000 )))
done
fresh_c
install empty.ini || { echo "install.sh: the installation of no files failed"; exit 1; }
empty_peak=$(peak_of)

inst=$(printf '%s\n' "${install_times[@]}" | median)
ref=$(printf '%s\n' "${reference_times[@]}" | median)
printf '%-44s %10s us   (runs: %s)\n' "kvinstall, $files files in $folders folders, $((total_kib / 1024)) MiB" "$inst" "${install_times[*]}"
printf '%-44s %10s us   (runs: %s)\n' "cp -r + kvunpack, same files" "$ref" "${reference_times[*]}"
awk -v i="$inst" -v r="$ref" 'BEGIN { q = i / r; printf "ratio install / (cp -r + kvunpack): %.2f (goal: at most 1.50, stretch 1.20)%s\n", q, q <= 1.5 ? "" : "  OVER THE GOAL" }'
[ ${#meter[@]} -gt 0 ] || { echo "peak memory: /usr/bin/time not found (package time): not measured"; exit 0; }
awk -v p="$peak" -v e="$empty_peak" 'BEGIN { d = (p - e) / 1024; printf "peak memory: %d KiB, with no files %d KiB: %.1f MiB more (goal: at most 12)%s\n", p, e, d, d <= 12 ? "" : "  OVER THE GOAL" }'
