# Store insertion, listing, paging and resident bytes per file record (in-process figures).
source "$(dirname "$0")/../lib.sh"
"$BUILD/bench/store_bench"
