#!/usr/bin/env bash
# Builds the demo kit into BUILD_DIR/kit with the programs of BUILD_DIR/bin:
#   disk1, disk2, disk3  the three distribution disks (media of one removable drive A:), each
#                        with its marker file; disk 1 also holds the message files under
#                        NLS\ENGLISH, the run-time overlay _RUN.OVL, PACKING.LST, DEFAULT.RSP
#                        and the memory-manager list; the files named in disks/PACKED are
#                        packed, the others plain
#   disk1.img ...        the same three disks as 1.44 MB FAT floppy images
#   dos                  the DOS tree to install into (drive C:)
# Every file gets the kit's date, so that each build gives the same bytes.
set -euo pipefail
build=$(cd "${1:?usage: build.sh BUILD_DIR}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
out=$build/kit
kit_date='1994-02-14 12:00:00'
old_date='1993-06-01 08:30:00'

for n in 1 2 3; do rm -rf "$out/disk$n"; done
rm -rf "$out/dos"
mkdir -p "$out"

# The sizes that PACKING.LST gives must be those of the plain files, or the gauge and the
# free-space check would be wrong.
while read -r disk path size; do
    file=$here/disks/disk$disk/${path//\\//}
    actual=$(find "$here/disks/disk$disk" -ipath "$file" -printf '%s' 2>/dev/null || true)
    if [ "$actual" != "$size" ]; then
        echo "kit/build.sh: PACKING.LST gives $path (disk $disk) $size bytes, the file has ${actual:-none}" >&2
        exit 1
    fi
done < <(sed -n 's/^ *AN_ENTRY f\[\([0-9]*\)\] p\[\([^]]*\)\] s\[\([0-9]*\)\].*/\1 \2 \3/p' \
         "$here/disks/disk1/PACKING.LST" | sed 's/^\([0-9]*\) [wW][iI][nN][dD][oO][wW][sS]\\/\1 WINDOWS\\/; s/^\([0-9]*\) [kK][vV][cC][lL][iI][eE][nN][tT]\\/\1 KVCLIENT\\/')

commands=$("$build/bin/kvkit" 2>&1 || true)
can_pack=0
grep -q '^  kvkit pack' <<<"$commands" && can_pack=1
for n in 1 2 3; do
    disk=$out/disk$n
    mkdir -p "$disk"
    (cd "$here/disks/disk$n" && find . -type f) | sort | while read -r rel; do
        rel=${rel#./}
        mkdir -p "$disk/$(dirname "$rel")"
        if [ $can_pack = 1 ] && grep -qx "disk$n/$rel" "$here/disks/PACKED"; then
            tmp=$(mktemp -d)
            cp "$here/disks/disk$n/$rel" "$tmp/"
            TZ=UTC touch -d "$kit_date" "$tmp/$(basename "$rel")"
            "$build/bin/kvkit" pack "$tmp/$(basename "$rel")" -d "$disk/$(dirname "$rel")" >/dev/null
            rm -rf "$tmp"
        else
            cp "$here/disks/disk$n/$rel" "$disk/$rel"
        fi
    done
done
: > "$out/disk2/Disk2"
: > "$out/disk3/Disk3"
bash "$here/messages/build.sh" "$build" "$out/disk1"
"$build/bin/kvkit" ovl build "$here/overlay/RUN.ovl.txt" -o "$out/disk1/_RUN.OVL"

cp -r "$here/dos" "$out/dos"
mkdir -p "$out/dos/c/TEMP"
find "$out/disk1" "$out/disk2" "$out/disk3" "$out/dos" -exec env TZ=UTC touch -h -d "$kit_date" {} +
for old in KVCLIENT/KVLINK.COM KVCLIENT/KVNET.EXE KVCLIENT/OLDNET.EXE; do
    TZ=UTC touch -d "$old_date" "$out/dos/c/$old"
done
# The marker last: the build's output that make waits for.
: > "$out/disk1/DISK1"
TZ=UTC touch -d "$kit_date" "$out/disk1/DISK1" "$out/disk2/Disk2" "$out/disk3/Disk3"
# The disks also as 1.44 MB floppy images (make demo-images), with the markers in them; a failure
# takes the marker away again, so that make builds the kit anew.
for n in 1 2 3; do
    "$build/bin/kvkit" disk build "$out/disk$n" -o "$out/disk$n.img" --size 1440 >/dev/null ||
        { rm -f "$out/disk1/DISK1"; exit 1; }
done
