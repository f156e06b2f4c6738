#!/usr/bin/env bash
# An unattended installation of a large kit (FILES files of about 100 KiB, 200 MiB in all, every
# other file packed, on two disks of one removable drive that autoload swaps) against the plain
# tools doing the same copying: cp -r of the plain files plus kvunpack of the packed ones, side
# by side in one run. Goal: the installation takes at most 1.5 x the reference (stretch 1.2 x),
# and its peak memory stays within 12 MiB of the installer's on a kit with no files.
# Prints the medians of RUNS runs, the ratio and the peak memories.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
here=$(cd "$(dirname "$0")" && pwd)
runs=${RUNS:-3}
files=${FILES:-2000}
total_kib=${TOTAL_KIB:-204800}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-install-XXXXXX")
trap 'rm -rf "$work"' EXIT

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
        printf '  AN_ENTRY f[%d] p[F%04d.DAT] s[%d] \r\n' $(( i <= files / 2 ? 1 : 2 )) "$i" "$size"
    done
    printf ' END_SET\r\nEND_GROUP\r\n'
} > "$work/disk1/PACKING.LST"
printf '[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n\r\n[Header]\r\nComponentCount=1\r\nComp1=Kit\r\n\r\n[Kit]\r\nComponentCount=1\r\nComp1=Files\r\n' > "$work/disk1/DEFAULT.RSP"
printf 'BEGIN_GROUP n[Kit]\r\n BEGIN_SET n[Files]\r\n END_SET\r\nEND_GROUP\r\n' > "$work/empty/PACKING.LST"
cp "$work/disk1/DEFAULT.RSP" "$work/empty/"
head -c $(( total_kib * 1024 * 3 / 4 )) /dev/urandom | base64 -w 76 > "$work/pool"
for ((i = 1; i <= files; i++)); do
    disk=$(( i <= files / 2 ? 1 : 2 ))
    name=$(printf 'F%04d.DAT' "$i")
    tail -c +$(( (i * 7919) % (total_kib * 1024 - size) + 1 )) "$work/pool" | head -c "$size" > "$work/plain/$name"
    if (( i % 2 == 0 )); then
        mkdir -p "$work/pack$disk"
        echo "$work/plain/$name" >> "$work/pack$disk.list"
    else
        cp "$work/plain/$name" "$work/disk$disk/$name"
    fi
done
for disk in 1 2; do
    xargs "$bin/kvkit" pack -d "$work/disk$disk" < "$work/pack$disk.list" > /dev/null
done
rm -f "$work/pool"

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
install() {
    KVDOS_MACHINE="$work/$1" KVDOS_SCREEN=headless KVDOS_KEYS="$work/keys" KVDOS_DUMP=/dev/null \
        /usr/bin/time -f %M -o "$work/rss" "$bin/kvinstall" > /dev/null
}

install_times=()
reference_times=()
for ((r = 0; r < runs; r++)); do
    fresh_c
    t0=$(now)
    install install.ini || { echo "install.sh: the installation failed"; exit 1; }
    t1=$(now)
    install_times+=($(( (t1 - t0) / 1000 )))
    peak=$(cat "$work/rss")
    count=$(ls "$work/c/NET" | grep -c '^F.*\.DAT$' || true)
    [ "$count" -eq "$files" ] || { echo "install.sh: $count of $files files installed"; exit 1; }
    fresh_c
    t0=$(now)
    cp -r "$work/disk1/." "$work/disk2/." "$work/c/REF/"
    KVDOS_MACHINE="$work/reference.ini" "$bin/kvunpack" 'A:\*.DA_' 'C:\REF' < /dev/null > /dev/null
    KVDOS_MACHINE="$work/reference.ini" "$bin/kvunpack" 'B:\*.DA_' 'C:\REF' < /dev/null > /dev/null
    t1=$(now)
    reference_times+=($(( (t1 - t0) / 1000 )))
done
fresh_c
install empty.ini || true
empty_peak=$(cat "$work/rss")

inst=$(printf '%s\n' "${install_times[@]}" | median)
ref=$(printf '%s\n' "${reference_times[@]}" | median)
printf '%-44s %10s us   (runs: %s)\n' "kvinstall, $files files, $((total_kib / 1024)) MiB, 2 disks" "$inst" "${install_times[*]}"
printf '%-44s %10s us   (runs: %s)\n' "cp -r + kvunpack, same files" "$ref" "${reference_times[*]}"
awk -v i="$inst" -v r="$ref" 'BEGIN { q = i / r; printf "ratio install / (cp -r + kvunpack): %.2f (goal: at most 1.50, stretch 1.20)%s\n", q, q <= 1.5 ? "" : "  OVER THE GOAL" }'
awk -v p="$peak" -v e="$empty_peak" 'BEGIN { d = (p - e) / 1024; printf "peak memory: %d KiB, with no files %d KiB: %.1f MiB more (goal: at most 12)%s\n", p, e, d, d <= 12 ? "" : "  OVER THE GOAL" }'
