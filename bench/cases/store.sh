# Store insertion, listing, paging, queries (processor time), resident bytes per file record,
# add/reset cycles, and ListRecords of a million records over the socket with its size on the
# wire. The million-record cases take a few minutes; `store_bench CASE` runs one of them.
source "$(dirname "$0")/../lib.sh"
"$BUILD/bench/store_bench"
