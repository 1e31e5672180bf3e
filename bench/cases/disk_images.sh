# Disk images: listing the files of a 2 GiB ext4 image and of a 1.44 MB FAT12 floppy, and
# SHA-256 of every file of the ext4 image, against The Sleuth Kit's own tools in the same run
# (`fls -r`; `icat` of each file piped to `sha256sum`). The job's command also adds the image
# and starts the program. SIZE_MIB sets the size of the ext4 image's files (default 2000).
source "$(dirname "$0")/../lib.sh"
for tool in mkfs.ext4 mkfs.vfat mcopy fls icat; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || { echo "disk_images: $tool missing (apt-get install e2fsprogs dosfstools mtools sleuthkit)"; exit 0; }
done
export PATH="$PATH:/usr/sbin"
scratch
dir=$SCRATCH
size_mib=${SIZE_MIB:-2000}
# Folders of files from 4 KiB to 4 MiB, random bytes, about SIZE_MIB in all.
python3 - "$dir/src" "$size_mib" <<'PY'
import os, random, sys
root, total = sys.argv[1], int(sys.argv[2]) << 20
random.seed(1)
made, n = 0, 0
while made < total:
    sub = os.path.join(root, "d%03d" % (n // 100))
    os.makedirs(sub, exist_ok=True)
    size = random.choice([4096, 65536, 1 << 20, 4 << 20])
    with open(os.path.join(sub, "f%05d.bin" % n), "wb") as out:
        out.write(os.urandom(size))
    made += size
    n += 1
PY
mkfs.ext4 -q -d "$dir/src" "$dir/disk.img" "$((size_mib * 11 / 10 + 64))M"
rm -rf "$dir/src"
mkdir -p "$dir/small"
for i in $(seq 1 60); do head -c $((i * 300)) /dev/urandom > "$dir/small/file$i.dat"; done
mkfs.vfat -C -n FLOPPY "$dir/floppy.img" 1440 >/dev/null
mcopy -s -i "$dir/floppy.img" "$dir/small" ::
measure "list, ext4 image of ${size_mib} MiB" \
  "$BUILD/bench/archive_bench list $dir/disk.img" \
  "fls -r $dir/disk.img" 1.2
measure "list, 1.44 MB FAT12 floppy" \
  "$BUILD/bench/archive_bench list $dir/floppy.img" \
  "fls -r $dir/floppy.img" 1.2
measure "sha256 job, ext4 image of ${size_mib} MiB" \
  "$BUILD/bench/archive_bench checksum $dir/disk.img" \
  "fls -r -u -F $dir/disk.img | awk '{print \$2}' | tr -d : | while read -r i; do icat $dir/disk.img \$i | sha256sum; done" 0.8
