#!/usr/bin/env bash
# Builds the demo kit's distribution disk into BUILD_DIR/kit/disk1 with the programs of
# BUILD_DIR/bin: the message files under NLS\ENGLISH, the run-time overlay _RUN.OVL, and the
# client's files, packed when kvkit can pack.
set -euo pipefail
build=$(cd "${1:?usage: build.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
disk=$build/kit/disk1
rm -rf "$disk"
mkdir -p "$disk"
bash "$here/messages/build.sh" "$build" "$disk"
"$build/bin/kvkit" ovl build "$here/overlay/RUN.ovl.txt" -o "$disk/_RUN.OVL"
commands=$("$build/bin/kvkit" 2>&1 || true)
if grep -q '^  kvkit pack' <<<"$commands"; then
    "$build/bin/kvkit" pack "$here"/client/* -d "$disk"
else
    cp "$here"/client/* "$disk"/
fi
touch "$disk/DISK1"
