#!/usr/bin/env bash
# Builds the demo kit into BUILD_DIR/kit with the programs of BUILD_DIR/bin:
#   disk1, disk2, disk3  the distribution disks (media of one removable drive A:), built from this
#                        folder by kvkit kit build: disk 1 with PACKING.LST, DEFAULT.RSP, the
#                        memory-manager list, the message files under NLS\ENGLISH and the run-time
#                        overlay _RUN.OVL; the entries' files on the disks their f[...] names,
#                        packed where that is smaller; each disk with its marker
#   disk1.img ...        the same disks as 1.44 MB FAT floppy images
#   dos                  the DOS tree to install into (drive C:)
# Every file gets the kit's date, so that each build gives the same bytes.
set -euo pipefail
build=$(cd "${1:?usage: build.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$build/kit
kit_date='1994-02-14 12:00:00'
old_date='1993-06-01 08:30:00'

# The disks, checked; a failure leaves those of the last build (without their marker, so that
# make builds the kit anew).
SOURCE_DATE_EPOCH=$(TZ=UTC date -d "$kit_date" +%s) "$build/bin/kvkit" kit build "$here" -o "$out" --images >/dev/null ||
    { rm -f "$out/disk1/DISK1"; exit 1; }

rm -rf "$out/dos"
cp -r "$here/dos" "$out/dos"
mkdir -p "$out/dos/c/TEMP"
find "$out/dos" -exec env TZ=UTC touch -h -d "$kit_date" {} +
for old in KVCLIENT/KVLINK.COM KVCLIENT/KVNET.EXE KVCLIENT/OLDNET.EXE; do
    TZ=UTC touch -d "$old_date" "$out/dos/c/$old"
done
# The marker last: the build's output that make waits for.
TZ=UTC touch -d "$kit_date" "$out/disk1/DISK1"
