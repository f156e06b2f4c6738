#!/usr/bin/env bash
# Disk images side by side with folders and with the system's own FAT tools, in one run:
#   kvkit disk put of a 1.44 MB kit disk's files into a FAT16 hard-disk image against mcopy of
#   the same files (goal: at most 1.0 x mcopy's time);
#   kvunpack of the demo kit's packed files from its floppy images onto a hard-disk image against
#   the same from its disk folders onto a folder (goal: within 1.5 x).
# Prints the medians of RUNS runs and the ratios.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
runs=${RUNS:-7}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-image-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
for tool in mkfs.fat mcopy; do
    command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "disk_image.sh: $tool is missing (dosfstools, mtools): nothing measured"; exit 0; }
done
mkfs=$(command -v mkfs.fat || echo /usr/sbin/mkfs.fat)
export MTOOLS_SKIP_CHECK=1

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# A full kit disk: 36 files of 4 to 76 KiB in the root and two folders, 1.4 MB in all.
python3 - "$work/kit" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(18)
total = 0
for i in range(36):
    folder = ["", "KVCLIENT", "BIN"][i % 3]
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    size = rng.randint(4, 76) * 1024
    if total + size > 1400 * 1024:
        break
    total += size
    with open(os.path.join(root, folder, "FILE%02d.DAT" % i), "wb") as f:
        f.write(bytes(rng.getrandbits(8) for _ in range(size)))
PY
"$mkfs" -C -F 16 "$work/pristine.img" 65536 >/dev/null

put_times=()
mcopy_times=()
for ((r = 0; r < runs; r++)); do
    cp "$work/pristine.img" "$work/a.img"
    cp "$work/pristine.img" "$work/b.img"
    sync
    t0=$(now)
    "$bin/kvkit" disk put "$work/a.img" "$work/kit" /KIT >/dev/null
    t1=$(now)
    put_times+=($(( (t1 - t0) / 1000 )))
    t0=$(now)
    mcopy -s -i "$work/b.img" "$work/kit" ::KIT
    t1=$(now)
    mcopy_times+=($(( (t1 - t0) / 1000 )))
done
put=$(printf '%s\n' "${put_times[@]}" | median)
ref=$(printf '%s\n' "${mcopy_times[@]}" | median)
printf '%-52s %10s us   (runs: %s)\n' "kvkit disk put, a 1.44 MB disk's files, FAT16 image" "$put" "${put_times[*]}"
printf '%-52s %10s us   (runs: %s)\n' "mcopy -s, the same files" "$ref" "${mcopy_times[*]}"
awk -v i="$put" -v r="$ref" 'BEGIN { q = i / r; printf "ratio kvkit disk put / mcopy: %.2f (goal: at most 1.00)%s\n", q, q <= 1.0 ? "" : "  OVER THE GOAL" }'

# The demo kit's packed files, from its disks onto drive C:.
kit="$build/kit"
cat > "$work/images.ini" <<INI
[drives]
A = $kit/disk1.img
B = $kit/disk2.img
D = $kit/disk3.img
C = $work/c.img
INI
cat > "$work/folders.ini" <<INI
[drives]
A = $kit/disk1
B = $kit/disk2
D = $kit/disk3
C = $work/c
INI
"$mkfs" -C -F 16 "$work/pristine-c.img" 32768 >/dev/null
unpack_all() {
    for rep in 1 2 3 4 5; do
        for src in 'A:\KVCLIENT\*.*_' 'A:\BIN\*.*_' 'B:\WINDOWS\*.*_' 'B:\KVCLIENT\*.*_' 'D:\BIN\*.*_'; do
            KVDOS_MACHINE="$work/$1" "$bin/kvunpack" "$src" 'C:\' < /dev/null > /dev/null
        done
    done
}
image_times=()
folder_times=()
for ((r = 0; r < runs; r++)); do
    cp "$work/pristine-c.img" "$work/c.img"
    rm -rf "$work/c"
    mkdir -p "$work/c"
    sync
    t0=$(now)
    unpack_all images.ini
    t1=$(now)
    image_times+=($(( (t1 - t0) / 1000 )))
    t0=$(now)
    unpack_all folders.ini
    t1=$(now)
    folder_times+=($(( (t1 - t0) / 1000 )))
done
img=$(printf '%s\n' "${image_times[@]}" | median)
dir=$(printf '%s\n' "${folder_times[@]}" | median)
printf '%-52s %10s us   (runs: %s)\n' "kvunpack, floppy images -> hard-disk image (x5)" "$img" "${image_times[*]}"
printf '%-52s %10s us   (runs: %s)\n' "kvunpack, disk folders -> folder (x5)" "$dir" "${folder_times[*]}"
awk -v i="$img" -v r="$dir" 'BEGIN { q = i / r; printf "ratio images / folders: %.2f (goal: at most 1.50)%s\n", q, q <= 1.5 ? "" : "  OVER THE GOAL" }'
