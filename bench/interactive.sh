#!/usr/bin/env bash
# The demo kit installed with the screens (headless, a key script that ticks every module and
# presses Install) against the same installation unattended (a USER.RSP naming every set),
# side by side in one run. Goal: the interactive installation takes at most 2 x the machine time
# (user + system) of the unattended one. Prints the medians of RUNS runs and the ratio.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
runs=${RUNS:-9}
work=$(mktemp -d "${TMPDIR:-/tmp}/kvbench-interactive-XXXXXX")
trap 'rm -rf "$work"' EXIT

printf '%s\n' 'Down arrow' 'Down arrow' 'Down arrow' 'Down arrow' 'Down arrow' Space 'Down arrow' \
    Space 'Down arrow' Space 'Down arrow' Enter Enter Enter > "$work/keys.txt"
lay() {  # lay MODE: a fresh DOS tree with the kit's disks in $work/MODE
    local dir=$work/$1
    rm -rf "$dir"
    mkdir -p "$dir/disks"
    cp -rp "$build/kit/disk1" "$build/kit/disk2" "$build/kit/disk3" "$dir/disks/"
    cp -rp "$build/kit/dos" "$dir/dos"
    printf '[drives]\nA = disks/disk1 | disks/disk2 | disks/disk3, removable\nC = dos/c, free=20000\n[environment]\nPATH = C:\\DOS\nTEMP = C:\\TEMP\n[machine]\ncurrent = C:\\\nprogram = A:\\INSTALL.EXE\nboot = C\nclock = 1994-03-05 09:05:00\n' > "$dir/machine.ini"
    if [ "$1" = unattended ]; then
        printf '[Install Switches]\r\nDestinationDir=C:\\NET\r\nNoInterface=True\r\n\r\n[Header]\r\nComponentCount=3\r\nComp1=Client\r\nComp2=Windows\r\nComp3=Remote\r\n\r\n' > "$dir/disks/disk1/USER.RSP"
        for c in Client Windows Remote; do
            s2=Settings; [ $c = Client ] && s2=Startup
            printf '[%s]\r\nComponentCount=2\r\nComp1=Files\r\nComp2=%s\r\n\r\n' $c $s2 >> "$dir/disks/disk1/USER.RSP"
        done
    fi
}
# Machine time of one run in microseconds (user + system of the installer alone).
run() {
    local dir=$work/$1 t
    lay "$1"
    t=$( { TIMEFORMAT='%3U %3S'; time (cd "$dir" && KVDOS_MACHINE=$dir/machine.ini KVDOS_SCREEN=headless \
        KVDOS_KEYS=$work/keys.txt KVDOS_DUMP=/dev/null TZ=UTC KVLANGUAGE= windir= \
        "$build/bin/kvinstall" >/dev/null 2>&1 || [ $? = 1 ]); } 2>&1 )
    [ -s "$dir/dos/c/TEMP/QTKCFG.TMP" ] && [ -s "$dir/dos/c/NET/BIN/KVDIAL.EXE" ] && [ -s "$dir/dos/c/WINDOWS/KVWIN.DLL" ] ||
        { echo "interactive.sh: the $1 installation did not finish" >&2; exit 1; }
    awk -v t="$t" 'BEGIN { split(t, a, " "); printf "%d\n", (a[1] + a[2]) * 1000000 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

screens=()
unattended=()
for ((i = 0; i < runs; i++)); do
    screens+=($(run interactive))
    unattended+=($(run unattended))
done
s=$(printf '%s\n' "${screens[@]}" | median)
u=$(printf '%s\n' "${unattended[@]}" | median)
printf '%-40s %10s us   (runs: %s)\n' "demo kit, interactive (scripted)" "$s" "${screens[*]}"
printf '%-40s %10s us   (runs: %s)\n' "demo kit, unattended" "$u" "${unattended[*]}"
awk -v s="$s" -v u="$u" 'BEGIN { r = u > 0 ? s / u : 0; printf "ratio interactive / unattended (user + system): %.2f (goal: at most 2.00)%s\n", r, r <= 2 ? "" : "  OVER THE GOAL" }'
