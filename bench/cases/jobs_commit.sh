# Commit of 10,000 files (1 GiB in 100 folders) against `cp -r` of the same tree to the same
# file system. The job's own time is taken from jobs_bench (adding and linking the records is
# left out); each run starts from a fresh target after `sync`. Target: at most 1.1x.
# The commit waits until its files are on the disk (cp -r does not), so a second line compares
# it with `cp -r` followed by `sync -f` on the copy, which gives the same guarantee.
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
mkdir -p "$dir"
random_tree "$dir/src" 10000 107374
cat "$dir"/src/*/* > /dev/null
best_cp="" best_job="" best_sync=""
for run in $(seq "$REPEAT"); do
  rm -rf "$dir/cp" "$dir/out"; sync
  t0=$(date +%s.%N); cp -r "$dir/src" "$dir/cp"; t1=$(date +%s.%N)
  t=$(echo "$t1 - $t0" | bc -l)
  if [ -z "$best_cp" ] || [ "$(echo "$t < $best_cp" | bc -l)" = 1 ]; then best_cp=$t; fi
  rm -rf "$dir/cp"; sync
  t0=$(date +%s.%N); cp -r "$dir/src" "$dir/cp"; sync -f "$dir/cp"; t1=$(date +%s.%N)
  t=$(echo "$t1 - $t0" | bc -l)
  if [ -z "$best_sync" ] || [ "$(echo "$t < $best_sync" | bc -l)" = 1 ]; then best_sync=$t; fi
  rm -rf "$dir/cp"; sync
  t=$("$BUILD/bench/jobs_bench" commit "$dir/src" "$dir/out")
  if [ -z "$best_job" ] || [ "$(echo "$t < $best_job" | bc -l)" = 1 ]; then best_job=$t; fi
done
ratio=$(echo "$best_job / $best_cp" | bc -l)
verdict="met"; [ "$(echo "$ratio <= 1.1" | bc -l)" = 1 ] || verdict="MISSED"
printf '%-40s %8.3f s  reference %8.3f s  ratio %6.2fx (target <= 1.1x: %s)\n' \
  "commit 10,000 files, 1 GiB" "$best_job" "$best_cp" "$ratio" "$verdict"
ratio=$(echo "$best_job / $best_sync" | bc -l)
verdict="met"; [ "$(echo "$ratio <= 1.1" | bc -l)" = 1 ] || verdict="MISSED"
printf '%-40s %8.3f s  reference %8.3f s  ratio %6.2fx (target <= 1.1x: %s)\n' \
  "commit vs cp -r && sync -f" "$best_job" "$best_sync" "$ratio" "$verdict"
