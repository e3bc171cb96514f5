#!/usr/bin/env bash
# Generates a tree of FILES files in FOLDERS folders (default 1,000,000 in
# 50,000; pass 200000 10000 for the smaller one), then with a warm cache times
# the disk-map scanner at concurrency 1, 2, 4 and 8 beside the bare walker
# (bench/bare_walk.cpp: getdents64 + fstatat on as many threads, nothing kept;
# the lower bound), `du -x -l -s` and `gdu -n -p`, checks the scanner's total
# against `find`, and reports peak resident memory from /usr/bin/time -v (goal:
# at most 120 bytes per file). Also times the chart layouts and finding a node
# of the scanned tree by its id, as the map does on hover. The load average
# before and after and the CPU per run are printed beside the times: on a
# shared machine the wall-time ratios alone mislead, and the CPU ratio to the
# walker at the same width is the figure (goal: at most 1.15).
# ORVEL_BENCH_TREE=DIR reuses a tree made before (its FILES/FOLDERS are then
# only labels) instead of generating one.
#   bench/disk_scan.sh [FILES FOLDERS [BUILD_DIR]]
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000000}
folders=${2:-50000}
build_dir=${3:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target disk_scan_bench bare_walk >/dev/null
bench="$build_dir/bench/disk_scan_bench"
walker="$build_dir/bench/bare_walk"
command -v gdu >/dev/null || { apt-get -o DPkg::Lock::Timeout=300 install -y gdu >/dev/null 2>&1 || echo "gdu could not be installed; it is left out"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=${ORVEL_BENCH_TREE:-$work/tree}
[ -n "${ORVEL_BENCH_TREE:-}" ] || python3 - "$tree" "$files" "$folders" <<'PY'
import os, sys
root, files, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
# Folders nested 3 deep (fan-out about 37), files spread evenly, sizes 0 to 12 KB.
paths = []
fan = max(2, round(folders ** (1 / 3)))
for i in range(folders):
    a, b, c = i % fan, (i // fan) % fan, i // (fan * fan)
    paths.append(os.path.join(root, f"a{a}", f"b{b}", f"c{c}"))
for p in paths:
    os.makedirs(p, exist_ok=True)
chunk = b"x" * 12288
for n in range(files):
    with open(os.path.join(paths[n % folders], f"f{n}.bin"), "wb") as f:
        f.write(chunk[: (n * 7919) % 12289])
PY
expected=$(( $(find "$tree" -xdev ! -type d -printf '%b\n' | awk '{s+=$1} END {print s}') * 512 ))
echo "tree: $files files in $folders folders, $expected bytes allocated"
"$bench" "$tree" 8 >/dev/null  # warm the cache

commands=()
for c in 1 2 4 8; do commands+=(-n "orvel c$c" "$bench '$tree' $c" -n "walker c$c" "$walker '$tree' $c"); done
commands+=(-n "du" "du -x -l -s '$tree'")
command -v gdu >/dev/null && commands+=(-n "gdu" "gdu -n -p '$tree'")
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/times.json" "${commands[@]}"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "orvel total: $("$bench" "$tree" 8)"
echo "walker total: $("$walker" "$tree" 8)"
echo "expected total: $expected"
for tool in "$bench '$tree' 8" "du -x -l -s '$tree'" "gdu -n -p '$tree'"; do
  case "$tool" in gdu*) command -v gdu >/dev/null || continue ;; esac
  rss=$( (eval /usr/bin/time -v "$tool" >/dev/null) 2>&1 | awk -F: '/Maximum resident/ {print $2}')
  echo "peak RSS ${rss} KB: $tool"
  case "$tool" in "$bench"*) echo "orvel: $(( rss * 1024 / files )) bytes per file (goal: at most 120)" ;; esac
done
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
for name, mean in runs.items():
    print(f"{name}: {mean:.3f} s")
if "gdu" in runs:
    print(f"c8 vs gdu: {runs['gdu'] / runs['orvel c8']:.2f}x faster")
print(f"c8 vs du: {runs['du'] / runs['orvel c8']:.2f}x faster; c2 vs du: {runs['du'] / runs['orvel c2']:.2f}x")
# CPU per run (user + system) depends far less on what else the machine runs than wall time does.
cpu = {r["command"]: r["user"] + r["system"] for r in json.load(open(sys.argv[1]))["results"]}
print("CPU per run: " + ", ".join(f"{name} {seconds:.2f} s" for name, seconds in cpu.items()))
print(f"c8 CPU / du CPU: {cpu['orvel c8'] / cpu['du']:.2f}")
for c in (1, 2, 4, 8):
    print(f"c{c} CPU / walker c{c} CPU: {cpu[f'orvel c{c}'] / cpu[f'walker c{c}']:.2f}  (goal: at most 1.15)")
PY
"$bench" --layout
"$bench" --find "$tree"
