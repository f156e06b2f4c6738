#!/usr/bin/env bash
# Compiles the kit's texts into DISK_DIR/NLS/ with the kvkit of BUILD_DIR/bin: the English ones
# beside this script into NLS/ENGLISH/ (INSTALL.MSG, PANELLIB.MSG, PANELLIB.IDX), those of each
# folder (deutsch/, japanese/) into NLS/ under the folder's name in capitals. DISK_DIR defaults
# to BUILD_DIR/kit.
set -euo pipefail
build=${1:?usage: build.sh BUILD_DIR [DISK_DIR]}
disk=${2:-$build/kit}
here=$(cd "$(dirname "$0")" && pwd)
compile() {
    local from=$1 out=$2
    mkdir -p "$out"
    "$build/bin/kvkit" msg build "$from/install.msg.src" -o "$out/INSTALL.MSG"
    "$build/bin/kvkit" msg build "$from/panellib.msg.src" -o "$out/PANELLIB.MSG"
    "$build/bin/kvkit" msg build-errors "$from/panellib.idx.src" -o "$out/PANELLIB.IDX"
}
compile "$here" "$disk/NLS/ENGLISH"
for folder in "$here"/*/; do
    language=$(basename "$folder" | tr '[:lower:]' '[:upper:]')
    compile "${folder%/}" "$disk/NLS/$language"
done
