#!/usr/bin/env bash
# Compiles the kit's English texts into DISK_DIR/NLS/ENGLISH/ (INSTALL.MSG, PANELLIB.MSG,
# PANELLIB.IDX) with the kvkit of BUILD_DIR/bin. DISK_DIR defaults to BUILD_DIR/kit.
set -euo pipefail
build=${1:?usage: build.sh BUILD_DIR [DISK_DIR]}
disk=${2:-$build/kit}
here=$(cd "$(dirname "$0")" && pwd)
out=$disk/NLS/ENGLISH
mkdir -p "$out"
"$build/bin/kvkit" msg build "$here/install.msg.src" -o "$out/INSTALL.MSG"
"$build/bin/kvkit" msg build "$here/panellib.msg.src" -o "$out/PANELLIB.MSG"
"$build/bin/kvkit" msg build-errors "$here/panellib.idx.src" -o "$out/PANELLIB.IDX"
