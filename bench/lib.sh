# Shared helpers for bench cases. Source it; then call `measure LABEL CMD REFERENCE_CMD`.
# Each command runs REPEAT times (default 3); the best wall-clock time counts, and the line
# printed is the measurement as a ratio against the reference run in the same invocation.
set -euo pipefail

BENCH_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="$(cd "${BUILD:-$BENCH_ROOT/build}" && pwd)"  # absolute: cases change folders
REPEAT="${REPEAT:-3}"

best_time() {
  local best=""
  for _ in $(seq "$REPEAT"); do
    local t0 t1
    t0=$(date +%s.%N)
    bash -c "$1" >/dev/null 2>&1
    t1=$(date +%s.%N)
    local t
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.3f' "$best"
}

# measure LABEL CMD REFERENCE_CMD [TARGET_RATIO]
measure() {
  local label=$1 cmd=$2 ref=$3 target=${4:-}
  local t r ratio verdict=""
  r=$(best_time "$ref")
  t=$(best_time "$cmd")
  ratio=$(echo "$t / ($r + 0.0005)" | bc -l)
  if [ -n "$target" ]; then
    if [ "$(echo "$ratio <= $target" | bc -l)" = 1 ]; then verdict=" (target <= ${target}x: met)";
    else verdict=" (target <= ${target}x: MISSED)"; fi
  fi
  printf '%-40s %8.3f s  reference %8.3f s  ratio %6.2fx%s\n' "$label" "$t" "$r" "$ratio" "$verdict"
}

# A scratch folder on the same file system as the build, in $SCRATCH, removed when the case
# ends. Call it directly (not in $(...)): the clean-up trap must belong to the case's shell.
scratch() {
  SCRATCH=$(mktemp -d "$BUILD/bench-XXXXXX")
  # shellcheck disable=SC2064
  trap "rm -rf '$SCRATCH'" EXIT
}

# seconds_of CMD...: runs CMD (its output dropped) and prints its wall-clock seconds, so that a
# plain tool can stand beside a program that prints its own time in measure_printed.
seconds_of() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t1 - $t0" | bc -l
}
export -f seconds_of

# The seconds CMD prints as the first word of its last line.
printed_time() {
  bash -c "$1" 2>/dev/null | tail -n 1 | awk '{print $1}'
}

# measure_printed LABEL CMD REFERENCE_CMD [TARGET_RATIO]: as measure, with each side's time the
# one it prints itself (a bench program that keeps its start-up and set-up, such as adding the
# files, off its clock; `seconds_of TOOL ARGS` for a plain tool). The two commands take turns,
# REPEAT times each, so that a burst of other work on the machine falls on both sides alike.
measure_printed() {
  local label=$1 cmd=$2 ref=$3 target=${4:-}
  local t="" r="" x ratio verdict=""
  for _ in $(seq "$REPEAT"); do
    x=$(printed_time "$ref")
    if [ -z "$r" ] || [ "$(echo "$x < $r" | bc -l)" = 1 ]; then r=$x; fi
    x=$(printed_time "$cmd")
    if [ -z "$t" ] || [ "$(echo "$x < $t" | bc -l)" = 1 ]; then t=$x; fi
  done
  ratio=$(echo "$t / ($r + 0.0005)" | bc -l)
  if [ -n "$target" ]; then
    if [ "$(echo "$ratio <= $target" | bc -l)" = 1 ]; then verdict=" (target <= ${target}x: met)";
    else verdict=" (target <= ${target}x: MISSED)"; fi
  fi
  printf '%-40s %8.3f s  reference %8.3f s  ratio %6.2fx%s\n' "$label" "$t" "$r" "$ratio" "$verdict"
}

# random_tree ROOT FILES BYTES: FILES files of BYTES random bytes each under ROOT, in folders of
# 100 (ROOT/d000/f000.bin ...).
random_tree() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, sys
root, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files):
    sub = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "f%03d.bin" % (i % 100)), "wb") as out:
        out.write(os.urandom(size))
PY
}
