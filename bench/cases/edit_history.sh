# Undo and redo over a million records: a move of 100,000 records in the output tree and a
# paste of 1,000 data-entry cells, from the user's step to the server's answer (headless).
source "$(dirname "$0")/../lib.sh"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/edit_history_bench"
