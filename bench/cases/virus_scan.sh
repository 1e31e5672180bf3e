# The virus scan job against clamscan (one process, the same signatures and limits): over 1 GiB
# in 1,000 files (warm in the page cache), goal at most 0.6x on two cores; and over a zip of
# 10,000 entries, goal no slower than clamscan over the zip file. No real signature database is
# reachable here, so both load the same made-up one: 20,000 body signatures and 100,000 file
# hashes, enough for the matcher to do the work of a real one. clamscan is a reference only
# (apt-get install clamav); the case says so and stops when it is missing.
source "$(dirname "$0")/../lib.sh"
if ! command -v clamscan >/dev/null; then
  echo "virus scan: clamscan is not installed (apt-get install clamav); nothing measured"
  exit 0
fi
scratch
dir=$SCRATCH
python3 - "$dir/db" <<'PY'
import os, random, sys
d = sys.argv[1]
os.makedirs(d)
random.seed(29)
with open(os.path.join(d, "bench.ndb"), "w") as f:
    for i in range(20000):
        f.write("Bench.Body.%d:0:*:%s\n" % (i, random.randbytes(16).hex()))
with open(os.path.join(d, "bench.hdb"), "w") as f:
    for i in range(100000):
        f.write("%s:%d:Bench.Hash.%d\n" % (random.randbytes(16).hex(), random.randint(1, 1 << 20), i))
PY
random_tree "$dir/set" 1000 $((1 << 20))
cat "$dir"/set/*/* > /dev/null
# clamscan's limits are the job's defaults; both alert on a limit instead of passing the file.
clam="clamscan --no-summary --alert-exceeds-max=yes -d $dir/db"
measure_printed "virus scan job, 1,000 files, 1 GiB (goal)" \
  "$BUILD/bench/virus_bench folder $dir/db $dir/set" "seconds_of $clam -r $dir/set" 0.6

random_tree "$dir/src" 10000 4096
(cd "$dir/src" && zip -qr "$dir/many.zip" .)
rm -rf "$dir/src"
measure_printed "virus scan job, zip file alone" \
  "$BUILD/bench/virus_bench zip-file $dir/db $dir/many.zip" "seconds_of $clam $dir/many.zip" 1.0
measure_printed "virus scan job, zip + its 10,000 entries" \
  "$BUILD/bench/virus_bench zip $dir/db $dir/many.zip" "seconds_of $clam $dir/many.zip" 1.0

# Memory: one engine for the job, shared by its threads.
ours=$("$BUILD/bench/virus_bench" folder "$dir/db" "$dir/set" 2>&1 >/dev/null | awk '{print $3}')
theirs=$(/usr/bin/time -f %M $clam -r "$dir/set" 2>&1 >/dev/null | tail -n 1)
printf '%-40s %8s MiB  reference %8s MiB\n' "virus scan job, peak resident memory" "$ours" "$((theirs / 1024))"
