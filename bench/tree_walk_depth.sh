#!/usr/bin/env bash
# A tree walk down folder chains 5,000 and 20,000 levels deep (a file in each
# level): wall and CPU time, peak memory and the most descriptors held, beside
# `du -s` and `find` over the same chain. Goal: 20,000 levels in under 50 MiB
# and under 64 descriptors.
#   bench/tree_walk_depth.sh [BUILD_DIR]   (default build-bench, -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target tree_walk_depth_bench >/dev/null
bench="$(cd "$build_dir" && pwd)/bench/tree_walk_depth_bench"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
timed() { /usr/bin/time -f "%e s wall, %U s user + %S s system, %M KiB peak" "$@"; }
for depth in 5000 20000; do
  "$bench" make "$depth" "$work/chain$depth"
  echo "== $depth levels"
  printf 'walkTree: '; timed "$bench" walk "$work/chain$depth" 2>&1 | paste -sd' '
  printf 'du -s:    '; (cd "$work" && timed du -s "chain$depth" 2>&1 >/dev/null)
  printf 'find:     '; (cd "$work" && timed find "chain$depth" 2>&1 >/dev/null | tail -1)
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
