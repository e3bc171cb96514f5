#!/usr/bin/env bash
# Generates a backup-shaped tree of 200,000 files (256 two-character folders,
# a few sizes, some links and hidden files), then times the device backup
# maker's folder measurement beside `du -sb --apparent-size` and
# `find -type f | wc -l`, warm cache. Goal: at most 1.2 × du.
#   bench/device_folder_size.sh [BUILD_DIR]   (default build-bench)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target device_folder_size_bench >/dev/null
bench="$build_dir/bench/device_folder_size_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree="$work/00008030-001A2B3C4D5E6F70"
mkdir -p "$tree"
python3 - "$tree" <<'PY'
import os, sys
root = sys.argv[1]
for i in range(256):
    os.mkdir(os.path.join(root, f"{i:02x}"))
for n in range(200_000):
    folder = os.path.join(root, f"{n % 256:02x}")
    name = f"{n:040x}" if n % 97 else f".{n:039x}"
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"x" * (n % 7 * 100))
for n in range(100):
    os.symlink("/etc/hostname", os.path.join(root, f"{n % 256:02x}", f"link{n}"))
PY
echo "tree: $(find "$tree" -type f | wc -l) files"
"$bench" "$tree"

hyperfine --style basic --warmup 2 --runs 10 \
  -n orvel "$bench '$tree'" \
  -n du "du -sb --apparent-size '$tree'" \
  -n find "find '$tree' -type f | wc -l"
