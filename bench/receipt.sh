#!/usr/bin/env bash
# What a receipt and a plan cost: the same unattended installation (FILES files of about
# 100 KiB, every other one packed, into a C: that already holds TREE files of 10 KiB) plain,
# with --receipt and with --plan, side by side in one run. Goals: each at most 1.15 x the plain
# run (hoped for: 1.05 x). Prints the medians of RUNS runs and the ratios; on a busy machine take
# RUNS=31 or more, and compare ratios, not times. A plan's private copy goes under the bench's
# own TMPDIR; the process that removes it after the program has ended is done before the next
# run starts.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bin"
runs=${RUNS:-3}
files=${FILES:-400}
tree=${TREE:-1000}
size=102400
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-receipt-XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

msgs="$build/kit/disk1"
mkdir -p "$work/disk1/NLS/ENGLISH" "$work/plain" "$work/tree" "$work/tmp"
cp "$msgs"/NLS/ENGLISH/* "$work/disk1/NLS/ENGLISH/"
cp "$msgs/_RUN.OVL" "$work/disk1/"
touch "$work/disk1/DISK1" "$work/disk1/Disk1"
{
    printf 'BEGIN_GROUP n[Kit]\r\n BEGIN_SET n[Files]\r\n'
    for ((i = 1; i <= files; i++)); do
        printf '  AN_ENTRY f[1] p[D%02d\\F%04d.DAT] s[%d] \r\n' $(( (i - 1) % 10 + 1 )) "$i" "$size"
    done
    printf ' END_SET\r\nEND_GROUP\r\n'
} > "$work/disk1/PACKING.LST"
printf '[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n\r\n[Header]\r\nComponentCount=1\r\nComp1=Kit\r\n\r\n[Kit]\r\nComponentCount=1\r\nComp1=Files\r\n' > "$work/disk1/DEFAULT.RSP"
python3 - "$work" "$files" "$size" "$tree" <<'PY'
import base64, os, sys
work, files, size, tree = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
pool = base64.encodebytes(os.urandom(size * 3 // 4 + 4096 * 3))
for i in range(1, files + 1):
    folder = "D%02d" % ((i - 1) % 10 + 1)
    start = (i * 7919) % (len(pool) - size)
    target = "plain" if i % 2 == 0 else "disk1"
    os.makedirs(os.path.join(work, target, folder), exist_ok=True)
    with open(os.path.join(work, target, folder, "F%04d.DAT" % i), "wb") as f:
        f.write(pool[start:start + size])
for i in range(tree):
    folder = os.path.join(work, "tree", "OLD%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "F%04d.TXT" % i), "wb") as f:
        f.write(pool[i:i + 10240])
PY
for folder in "$work"/plain/D*; do
    mkdir -p "$work/disk1/$(basename "$folder")"
    "$bin/kvkit" pack "$folder"/*.DAT -d "$work/disk1/$(basename "$folder")" > /dev/null
done
mkdir -p "$work/tree/TEMP"
cat > "$work/machine.ini" <<INI
[drives]
A = disk1, removable
C = c, free=2000000
[environment]
TEMP = C:\TEMP
[machine]
current = C:\\
program = A:\INSTALL.EXE
clock = 1994-03-05 09:05:00
INI
printf 'Enter\nEnter\n' > "$work/keys"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
fresh_c() {
    rm -rf "$work/c" "$work/receipt"
    for ((i = 0; i < 500 && $(ls -A "$work/tmp" | wc -l) > 0; i++)); do sleep 0.01; done
    cp -rp "$work/tree" "$work/c"
    sync
}
# Exit code 1 installed; with --plan, 0 would install.
install() {
    local code=0 want=1
    [ "${1:-}" = --plan ] && want=0
    TMPDIR="$work/tmp" KVDOS_MACHINE="$work/machine.ini" KVDOS_SCREEN=headless \
        KVDOS_KEYS="$work/keys" KVDOS_DUMP="$work/dump" "$bin/kvinstall" "$@" > /dev/null || code=$?
    [ "$code" -eq "$want" ] || { echo "receipt.sh: kvinstall $* ended with $code (screens: $work/dump)"; exit 1; }
}
timed() {
    fresh_c
    local t0 t1
    t0=$(now)
    install "$@"
    t1=$(now)
    echo $(( (t1 - t0) / 1000 ))
}

plain=() receipt=() plan=()
for ((r = 0; r < runs; r++)); do
    plain+=($(timed))
    receipt+=($(timed --receipt "$work/receipt"))
    plan+=($(timed --plan --plan-out "$work/plan.txt"))
done
p=$(printf '%s\n' "${plain[@]}" | median)
c=$(printf '%s\n' "${receipt[@]}" | median)
l=$(printf '%s\n' "${plan[@]}" | median)
printf '%-52s %10s us   (runs: %s)\n' "kvinstall, $files files into a C: of $tree files" "$p" "${plain[*]}"
printf '%-52s %10s us   (runs: %s)\n' "kvinstall --receipt, same" "$c" "${receipt[*]}"
printf '%-52s %10s us   (runs: %s)\n' "kvinstall --plan, same" "$l" "${plan[*]}"
awk -v c="$c" -v p="$p" 'BEGIN { q = c / p; printf "ratio --receipt / plain: %.2f (goal: at most 1.15)%s\n", q, q <= 1.15 ? "" : "  OVER THE GOAL" }'
awk -v l="$l" -v p="$p" 'BEGIN { q = l / p; printf "ratio --plan / plain: %.2f (goal: at most 1.15)%s\n", q, q <= 1.15 ? "" : "  OVER THE GOAL" }'
