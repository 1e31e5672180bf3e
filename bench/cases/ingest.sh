# Adding a tree of 100,000 files against `find -printf` over the same tree (target <= 2x).
source "$(dirname "$0")/../lib.sh"
scratch
"$BUILD/bench/ingest_bench" --dir "$SCRATCH"
