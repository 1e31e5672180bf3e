# The data-entry page over a million records: first rows, ListRecords per page scrolled into
# view, a sort by a column to its first rows,
# the client's resident memory (in-process figures, headless).
source "$(dirname "$0")/../lib.sh"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/data_entry_bench"
