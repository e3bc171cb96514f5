#!/usr/bin/env bash
# Builds and runs the empty-the-Trash sheet benchmark: opening the sheet over
# 100,000 pending items, goal under 300 ms offscreen.
#   bench/reclaim_trash_sheet.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target reclaim_trash_sheet_bench >/dev/null
QT_QPA_PLATFORM=offscreen "$build_dir/bench/reclaim_trash_sheet_bench" 100000 5
