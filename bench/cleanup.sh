#!/usr/bin/env bash
# Cache cleanup, warm cache, one measured run each (hyperfine, one warm-up):
# - the scanner over a cache folder of 200,000 files in 200 items beside
#   `du -s -l -B1` of each item (bytes must agree item by item);
# - emptying a Trash of 2,000 items holding 200,000 files beside `rm -rf` of a
#   copy of it and `trash-empty`.
# Prints wall and CPU (user + system) time of each peer and each ratio.
#   bench/cleanup.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target cleanup_bench >/dev/null
bench="$(cd "$build_dir" && pwd)/bench/cleanup_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CACHE_HOME="$work/home/.cache"
mkdir -p "$HOME"

# Items of 10 folders of 100 files: 200 cache items, 200,000 files.
python3 - "$XDG_CACHE_HOME" 200 "$work/template" 2000 <<'PY'
import os, sys
def tree(root, items, folders, files):
    for a in range(items):
        for b in range(folders):
            folder = os.path.join(root, f"item{a:04}", f"s{b}")
            os.makedirs(folder)
            for c in range(files):
                with open(os.path.join(folder, f"f{c:03}.txt"), "w") as f:
                    f.write("x" * (c * 37 % 5000))
tree(sys.argv[1], int(sys.argv[2]), 10, 100)
# The Trash template: 2,000 items of 10 folders of 10 files.
tree(os.path.join(sys.argv[3], "files"), int(sys.argv[4]), 10, 10)
os.makedirs(os.path.join(sys.argv[3], "info"))
for a in range(int(sys.argv[4])):
    with open(os.path.join(sys.argv[3], "info", f"item{a:04}.trashinfo"), "w") as f:
        f.write(f"[Trash Info]\nPath=/tmp/item{a:04}\nDeletionDate=2024-01-01T00:00:00\n")
PY
echo "cache: $(find "$XDG_CACHE_HOME" -type f | wc -l) files; Trash: $(find "$work/template/files" -type f | wc -l) files"

# Bytes item by item.
"$bench" scan "$HOME" | sort -k2 > "$work/ours.txt"
du -s -l -B1 "$XDG_CACHE_HOME"/* | sort -k2 > "$work/du.txt"
diff "$work/ours.txt" "$work/du.txt" >/dev/null || { echo "scanner and du disagree"; diff "$work/ours.txt" "$work/du.txt" | head; exit 1; }
echo "bytes equal to du for all $(wc -l < "$work/du.txt") items"

hyperfine --style basic --warmup 1 --runs 1 --export-json "$work/scan.json" \
  -n du "du -s -l -B1 '$XDG_CACHE_HOME'/*" \
  -n scanner "'$bench' scan '$HOME'" >/dev/null

trash="$XDG_DATA_HOME/Trash"
fill="rm -rf '$trash' '$work/copy'; mkdir -p '$XDG_DATA_HOME'; cp -a '$work/template' '$trash'; cp -a '$work/template' '$work/copy'"
hyperfine --style basic --warmup 1 --runs 1 --export-json "$work/empty.json" \
  --prepare "$fill" \
  -n "rm -rf" "rm -rf '$work/copy'" \
  -n cleaner "'$bench' empty '$HOME'" \
  -n trash-empty "trash-empty" >/dev/null
[ -z "$(ls -A "$trash/files")" ] || { echo "the Trash is not empty"; exit 1; }

python3 - "$work/scan.json" du 1.2 "$work/empty.json" "rm -rf" 1.5 <<'PY'
import json, sys
for path, peer, limit in ((sys.argv[1], sys.argv[2], sys.argv[3]), (sys.argv[4], sys.argv[5], sys.argv[6])):
    runs = {r["command"]: r for r in json.load(open(path))["results"]}
    base = runs[peer]["mean"]
    for name, r in runs.items():
        cpu = r["user"] + r["system"]
        print(f"{name:12} wall {r['mean']:.3f} s  cpu {cpu:.3f} s (user {r['user']:.3f}, sys {r['system']:.3f})  "
              f"{r['mean'] / base:.2f}x {peer}")
    print(f"  target: within {limit}x {peer}")
PY
