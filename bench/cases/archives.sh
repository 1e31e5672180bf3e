# Checksum and commit jobs over the entries of one zip of 10,000 files (4 KiB each in 100
# folders, stored in the order `zip -r` met them, which is not the order of the tree), each
# against unzip of the same archive. The job's command also adds and unpacks the archive.
# Reading one entry used to cost a pass over the archive (minutes); the target is a small
# multiple of unzip.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
python3 - "$dir/src" <<'PY'
import os, sys
root = sys.argv[1]
for d in range(100):
    sub = os.path.join(root, "d%03d" % d)
    os.makedirs(sub)
    for f in range(100):
        with open(os.path.join(sub, "f%03d.bin" % f), "wb") as out:
            out.write(os.urandom(4096))
PY
(cd "$dir/src" && zip -qr "$dir/many.zip" .)
rm -rf "$dir/src"
measure "sha256 job, zip of 10,000 entries" \
  "$BUILD/bench/archive_bench checksum $dir/many.zip" \
  "unzip -p $dir/many.zip | sha256sum" 4
measure "commit, zip of 10,000 entries" \
  "rm -rf $dir/out && $BUILD/bench/archive_bench commit $dir/many.zip $dir/out" \
  "rm -rf $dir/x && unzip -q $dir/many.zip -d $dir/x" 4
