# Checksum and commit jobs over the entries of one zip of 4 KiB files in folders of 100, stored
# in the order `zip -r` met them (which is not the order of the tree), each against unzip of the
# same archive. The job's command also adds and unpacks the archive. Reading one entry used to
# cost a pass over the archive (minutes for 10,000 entries); the target is a small multiple of
# unzip. Two sizes, 2,000 and 10,000 entries: with linear time the ratio stays the same and the
# time per entry does not grow.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
for entries in 2000 10000; do
  random_tree "$dir/src" "$entries" 4096
  zip_file=$dir/many-$entries.zip
  (cd "$dir/src" && zip -qr "$zip_file" .)
  rm -rf "$dir/src"
  label=$(echo "$entries" | sed -E ':a;s/([0-9])([0-9]{3})($|,)/\1,\2\3/;ta')
  measure "sha256 job, zip of $label entries" \
    "$BUILD/bench/archive_bench checksum $zip_file" \
    "unzip -p $zip_file | sha256sum" 4
  measure "commit, zip of $label entries" \
    "rm -rf $dir/out && $BUILD/bench/archive_bench commit $zip_file $dir/out" \
    "rm -rf $dir/x && unzip -q $zip_file -d $dir/x" 4
  # The commit makes its files durable before it reports them (a flush of the file system, which
  # also writes out whatever else is waiting on it); unzip does not. The same flush after unzip:
  measure "commit, zip of $label, vs unzip + flush" \
    "rm -rf $dir/out && $BUILD/bench/archive_bench commit $zip_file $dir/out" \
    "rm -rf $dir/x && unzip -q $zip_file -d $dir/x && sync -f $dir/x" 4
  rm -rf "$dir/out" "$dir/x"
done
