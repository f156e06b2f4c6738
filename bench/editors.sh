#!/usr/bin/env bash
# Durable edit of a 20 MiB INI file ("ModIni": new content beside the old, flushed, renamed over
# it) against cp of the same file followed by sync on the copy, side by side in one run.
# Goal: the edit costs at most 2 x (cp + sync). Prints the medians of RUNS runs and the ratio.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin="$build/bench/bench_editors"
runs=${RUNS:-5}
size=$((20 * 1024 * 1024))
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-editors-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/c/WINDOWS"
printf '[drives]\nC = c\n' > "$work/machine.ini"
"$bin" make-ini "$size" > "$work/original.ini"

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

edit_times=()
copy_times=()
for ((i = 0; i < runs; i++)); do
    cp "$work/original.ini" "$work/c/WINDOWS/BIG.INI"
    rm -f "$work/copy.ini"
    sync
    t0=$(now)
    "$bin" edit "$work/machine.ini" 'C:\WINDOWS\BIG.INI'
    t1=$(now)
    edit_times+=($(( (t1 - t0) / 1000 )))
    sync
    t0=$(now)
    cp "$work/original.ini" "$work/copy.ini"
    sync "$work/copy.ini"
    t1=$(now)
    copy_times+=($(( (t1 - t0) / 1000 )))
done
grep -q '^Edited=yes' "$work/c/WINDOWS/BIG.INI" || { echo "editors.sh: the edit did not happen"; exit 1; }

edit=$(printf '%s\n' "${edit_times[@]}" | median)
copy=$(printf '%s\n' "${copy_times[@]}" | median)
printf '%-34s %10s us   (runs: %s)\n' "durable ModIni, 20 MiB INI" "$edit" "${edit_times[*]}"
printf '%-34s %10s us   (runs: %s)\n' "cp + sync, same file" "$copy" "${copy_times[*]}"
awk -v e="$edit" -v c="$copy" 'BEGIN { r = e / c; printf "ratio edit / (cp + sync): %.2f (goal: at most 2.00)%s\n", r, r <= 2 ? "" : "  OVER THE GOAL" }'
