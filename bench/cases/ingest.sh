# Adding a tree of 100,000 files (folders of 100, and one flat folder) against `find -printf`
# with the same stat fields over the same warm tree, in process and over the socket (target
# <= 1.2x). FILES=1000000 for the million-file trees: building them takes several minutes.
source "$(dirname "$0")/../lib.sh"
scratch
export SORRELBY_SERVER="${SORRELBY_SERVER:-$BUILD/bin/sorrelbyServer}"
export SORRELBY_PRONOM_DIR="${SORRELBY_PRONOM_DIR:-$BENCH_ROOT/../shared/pronom}"
files=${FILES:-100000}
"$BUILD/bench/ingest_bench" --dir "$SCRATCH" --files "$files" --folders $((files / 100))
