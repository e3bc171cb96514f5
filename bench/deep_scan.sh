#!/usr/bin/env bash
# Generates a home of 2,000 projects (about 400,000 entries), then
#  1. measures it with DeepRun::measure (throttle off) beside `du -s -B1 -l`,
#     warm cache, and prints the ratio (goal: within 1.25x);
#  2. runs the whole detector registry over it at concurrency 2, on two CPUs
#     (taskset), and fails when a detector had to stop early.
#   bench/deep_scan.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target deep_scan_bench >/dev/null
bench="$build_dir/bench/deep_scan_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
# 2,000 projects of 10 source folders with 15 files, a build folder and a
# node_modules with 40 packages of one file: about 200 entries each.
python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
def write(path, size):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("x" * size)
for p in range(2000):
    project = os.path.join(home, "Projects", f"p{p:04}")
    write(os.path.join(project, "package.json"), 40)
    for d in range(10):
        for f in range(15):
            write(os.path.join(project, "src", f"m{d}", f"f{f}.ts"), (p * 7 + d * 13 + f * 101) % 6000)
    write(os.path.join(project, "build", "out.bin"), 9000)
    for n in range(30):
        write(os.path.join(project, "node_modules", f"pkg{n}", "index.js"), 700)
for name in ("uv", "go-build", "huggingface/hub", "huggingface/datasets"):
    for f in range(200):
        write(os.path.join(home, ".cache", name, f"c{f}"), 3000)
PY
echo "home: $(find "$home" | wc -l) entries"
files_bytes=$(find -P "$home" -type f -printf '%b\n' | awk '{s += $1 * 512} END {print s}')
got=$("$bench" measure "$home")
[ "$got" = "$files_bytes" ] || { echo "measure gave $got, find says $files_bytes"; exit 1; }

hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n du "du -s -B1 -l '$home'" \
  -n measure "$bench measure '$home'" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
print(f"du       {runs['du']:.3f} s")
print(f"measure  {runs['measure']:.3f} s  {runs['measure'] / runs['du']:.2f}x du")
PY
HOME="$home" XDG_DATA_HOME="$home/.local/share" taskset -c 0,1 "$bench" scan "$home"
