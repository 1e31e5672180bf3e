# The Analysis page with the reports of a million-record workspace (in-process figures, headless).
source "$(dirname "$0")/../lib.sh"
QT_QPA_PLATFORM=offscreen "$BUILD/bench/analysis_bench"
