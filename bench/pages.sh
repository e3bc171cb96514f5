#!/usr/bin/env bash
# Builds and runs the pages benchmark (Rules page with 2,000 rules, a switch
# toggle, the copy preview of 3,000 items) three times in a real window under
# a display (Xvfb when none is set), as a user sees the pages, and once
# offscreen for comparison. Wall and main-thread CPU time are printed per line;
# /usr/bin/time gives the whole run's CPU.
#   bench/pages.sh [BUILD_DIR] [SCREENSHOT_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target pages_bench >/dev/null
bench="$build_dir/bench/pages_bench"
display=()
if [[ -z ${DISPLAY:-} ]]; then
    command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (scripts/bootstrap installs it)"; exit 1; }
    display=(xvfb-run -a -s "-screen 0 1600x1000x24")
fi
uptime
for run in 1 2 3; do
    echo "== run $run, in a window"
    args=()
    [[ $run == 1 && -n ${2:-} ]] && args=(--screenshots "$2")
    "${display[@]}" /usr/bin/time -f "   whole run: %e s wall, %U s user, %S s system" \
        env QT_QPA_PLATFORM=xcb "$bench" "${args[@]}"
done
echo "== offscreen"
/usr/bin/time -f "   whole run: %e s wall, %U s user, %S s system" env QT_QPA_PLATFORM=offscreen "$bench"
