#!/usr/bin/env bash
# Builds and runs the Free up space page benchmark: model
# creation over 200 receipts (goal under 20 ms), opening the history card over
# them (goal under 300 ms), 2,000 findings shown (goal under 150 ms) and one
# ticked and repainted (goal under 20 ms), each with the main thread's CPU
# time beside the wall time; 200,000 findings ticked, planned (goal: no
# main-thread stall over 50 ms) and their review shown; and the main thread
# while one finding of 200,000 files is planned (same goal). The process's
# own CPU time (user + system) and peak memory close the run.
#   [FILES=200000] bench/reclaim_page.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target reclaim_page_bench >/dev/null
uptime
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "process: %e s wall, %U s user + %S s system, %M KB peak" \
  "$build_dir/bench/reclaim_page_bench" "${FILES:-200000}"
