#!/usr/bin/env bash
# Generates a home of 2,000 projects (about 400,000 entries) and times the
# developer detectors' home walk (DevWalker, throttle off) beside
#   find HOME -xdev -maxdepth 9 \( -name node_modules -o -name '.*' \) -prune -o -type d -print
# with a warm cache; goal: the walk within 1.3x of find.
#   bench/dev_walker.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target dev_walker_bench >/dev/null
bench="$build_dir/bench/dev_walker_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
home="$work/home"
# Each project: 10 source folders of 15 files, a build folder, a .git folder
# and a node_modules of 30 packages: about 200 entries.
python3 - "$home" <<'PY'
import os, sys
home = sys.argv[1]
for p in range(2000):
    project = os.path.join(home, "Projects", f"g{p % 20:02}", f"p{p:04}")
    paths = [os.path.join(project, "package.json"), os.path.join(project, "build", "out.bin"),
             os.path.join(project, ".git", "HEAD")]
    paths += [os.path.join(project, "src", f"m{d}", f"f{f}.ts") for d in range(10) for f in range(15)]
    paths += [os.path.join(project, "node_modules", f"pkg{n}", "index.js") for n in range(30)]
    for path in paths:
        os.makedirs(os.path.dirname(path), exist_ok=True)
        open(path, "w").close()
PY
echo "home: $(find "$home" | wc -l) entries"
find "$home" >/dev/null # warm the cache

best() { # best of five wall-clock seconds of a command
    local best=999999
    for _ in 1 2 3 4 5; do
        local s e
        s=$(date +%s.%N); "$@" >/dev/null; e=$(date +%s.%N)
        best=$(python3 -c "print(min($best, $e - $s))")
    done
    echo "$best"
}
walk=$(best "$bench" "$home")
find_s=$(best find "$home" -xdev -maxdepth 9 \( -name node_modules -o -name '.*' \) -prune -o -type d -print)
"$bench" "$home"
python3 -c "w, f = $walk, $find_s; print(f'DevWalker {w:.3f} s, find {f:.3f} s, ratio {w / f:.2f} (goal <= 1.30)')"
