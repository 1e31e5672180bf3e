# Workspace files of a million records: save, open with the stat of every source, autosave.
source "$(dirname "$0")/../lib.sh"
"$BUILD/bench/workspace_file_bench" "$@"
