#!/usr/bin/env bash
# Builds and runs the pages benchmark (Rules page with 2,000 rules, a switch
# toggle, the copy preview of 3,000 items) offscreen, three times.
#   bench/pages.sh [BUILD_DIR] [SCREENSHOT_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target pages_bench >/dev/null
bench="$build_dir/bench/pages_bench"
uptime
for run in 1 2 3; do
    echo "== run $run"
    if [[ $run == 1 && -n ${2:-} ]]; then
        QT_QPA_PLATFORM=offscreen "$bench" --screenshots "$2"
    else
        QT_QPA_PLATFORM=offscreen "$bench"
    fi
done
