#!/usr/bin/env bash
# Builds and runs the faces page benchmark over a database of 30,000 faces,
# offscreen and in a real window under Xvfb; /usr/bin/time gives the CPU time
# beside the wall time of each whole run (database written, page loaded, painted).
#   bench/faces_page.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target faces_page_bench >/dev/null
bench="$build_dir/bench/faces_page_bench"
format="  whole run: %e s wall, %U s user + %S s system CPU, %M KB peak memory"
echo "== offscreen"
QT_QPA_PLATFORM=offscreen /usr/bin/time -f "$format" "$bench" 30000
echo "== Xvfb window"
xvfb-run -a /usr/bin/time -f "$format" "$bench" 30000
