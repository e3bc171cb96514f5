#!/usr/bin/env bash
# Builds and runs the Activity page benchmark with journals of 5,000 and 200,000
# records, once offscreen and once in a real window under Xvfb.
#   bench/activity_page.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target activity_page_bench >/dev/null
bench="$build_dir/bench/activity_page_bench"
echo "== offscreen"
QT_QPA_PLATFORM=offscreen "$bench" 5000 200000
echo "== Xvfb window"
xvfb-run -a "$bench" 5000 200000
