# The client's workspace tree with a million records (in-process figures, headless).
source "$(dirname "$0")/../lib.sh"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/client_tree_bench"
