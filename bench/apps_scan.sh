#!/usr/bin/env bash
# Generates 150 application bundles holding 300,000 files and scans them as the
# Apps page does, warm cache, one run beside `du -s -l -B1` of the same root
# (which, like the scan, counts every hard link). Checks the bytes against
# find's sum of regular files and prints wall and CPU time and the ratio.
#   bench/apps_scan.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target apps_scan_bench >/dev/null
bench="$build_dir/bench/apps_scan_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root="$work/Applications"
# 150 bundles of 20 folders of 100 files: 300,000 files.
python3 - "$root" <<'PY'
import os, sys
root = sys.argv[1]
for a in range(150):
    bundle = os.path.join(root, f"App {a:03}.app", "Contents")
    os.makedirs(bundle)
    with open(os.path.join(bundle, "Info.plist"), "w") as f:
        f.write(f'<?xml version="1.0"?><plist version="1.0"><dict><key>CFBundleIdentifier</key>'
                f'<string>com.example.app{a}</string></dict></plist>')
    for b in range(20):
        folder = os.path.join(bundle, "Resources", f"r{b:02}")
        os.makedirs(folder)
        for c in range(100 - (1 if b == 0 else 0)):
            with open(os.path.join(folder, f"f{c:03}"), "w") as f:
                f.write("x" * (c * 53 % 6000))
PY
echo "root: $(find "$root" -type f | wc -l) files in $(ls "$root" | wc -l) bundles"
files_bytes=$(find -P "$root" -type f -printf '%b\n' | awk '{s += $1 * 512} END {print s}')
got=$("$bench" "$root")
[ "${got#* }" = "$files_bytes" ] || { echo "scan measured ${got#* }, find says $files_bytes"; exit 1; }
echo "bytes equal find's regular-file sum: $files_bytes"

hyperfine --style basic --warmup 1 --runs 1 --export-json "$work/times.json" \
  -n du "du -s -l -B1 '$root'" \
  -n scan "$bench '$root'" >/dev/null
python3 - "$work/times.json" <<'PY'
import json, sys
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
du = runs["du"]["mean"]
for name, r in runs.items():
    print(f"{name:5} wall {r['mean']:.3f} s  cpu {r['user'] + r['system']:.3f} s "
          f"(user {r['user']:.3f}, system {r['system']:.3f})  {r['mean'] / du:.2f}x du")
PY
