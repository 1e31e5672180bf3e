# Format identification job over 3,000 real files copied from /usr/share (documentation, icons,
# pictures, scripts, data), against the same job held to one core with `taskset -c 0`. Target:
# at most 0.6x, the files being identified on both cores. Both times are the job's own, as
# jobs_bench prints it (loading the signatures counts; adding the files does not).
source "$(dirname "$0")/../lib.sh"
scratch
dir=$SCRATCH
mkdir -p "$dir/set"
python3 - "$dir/set" <<'PY'
import os, shutil, sys
out, n, seen = sys.argv[1], 0, 0
for root, dirs, files in os.walk("/usr/share"):
    dirs.sort()
    for f in sorted(files):
        p = os.path.join(root, f)
        try:
            if os.path.islink(p) or not 1024 < os.path.getsize(p) < (4 << 20):
                continue
            seen += 1
            if seen % 7:
                continue
            shutil.copyfile(p, os.path.join(out, "%05d-%s" % (n, f)))
            n += 1
        except OSError:
            continue
        if n == 3000:
            sys.exit(0)
PY
cat "$dir"/set/* > /dev/null
job="$BUILD/bench/jobs_bench identify - $dir/set"
measure_printed "identify job, $(ls "$dir/set" | wc -l) files (goal)" "$job" "taskset -c 0 $job" 0.6
