#!/usr/bin/env bash
# Generates a tree of 300,000 small files and measures it, warm cache, with
# each reclaim measurement beside `du -s -B1 -l` (which, like them, counts
# every hard link). Prints the mean times, each one's ratio to du, and what
# the throttle costs.
#   bench/reclaim_measure.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target reclaim_measure_bench >/dev/null
bench="$build_dir/bench/reclaim_measure_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
# 300 folders of 10 subfolders of 100 files: 300,000 files.
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(300):
    for b in range(10):
        folder = os.path.join(root, f"d{a:03}", f"s{b}")
        os.makedirs(folder)
        for c in range(100):
            with open(os.path.join(folder, f"f{c:03}.txt"), "w") as f:
                f.write("x" * (c * 37 % 5000))
PY
echo "tree: $(find "$tree" -type f | wc -l) files"
# du also counts the folders' own blocks; the measurements count files only.
files_bytes=$(find -P "$tree" -type f -printf '%b\n' | awk '{s += $1 * 512} END {print s}')
for mode in allocated sys sys-throttled dev; do
  got=$("$bench" "$mode" "$tree")
  [ "$got" = "$files_bytes" ] || { echo "$mode measured $got, find says $files_bytes"; exit 1; }
done

hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n du "du -s -B1 -l '$tree'" \
  -n allocated "$bench allocated '$tree'" \
  -n sys "$bench sys '$tree'" \
  -n sys-throttled "$bench sys-throttled '$tree'" \
  -n dev "$bench dev '$tree'" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
du = runs["du"]
for name, mean in runs.items():
    print(f"{name:14} {mean:.3f} s  {mean / du:.2f}x du")
print(f"throttle costs {runs['sys-throttled'] - runs['sys']:.3f} s on this tree")
PY
