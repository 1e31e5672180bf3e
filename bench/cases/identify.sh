# Format identification against `file --mime-type` over the skeletons and real files.
source "$(dirname "$0")/../lib.sh"
BUILD="$BUILD" bash "$BENCH_ROOT/bench/identify_bench.sh"
