#!/usr/bin/env bash
# Reclaim execution beside peer tools, warm cache, on generated fixtures in a
# temporary home (HOME and XDG_DATA_HOME point there; nothing real is touched):
#   - a Trash of 2,000 items holding 200,000 files: TrashEmptier list against
#     `du -s -B1` of its files folder, and empty against `rm -rf` and `trash-empty`
#     (goal: at most 1.5x du and rm -rf);
#   - the recoverable contents of a cache folder of 10,000 children against one
#     `gio trash` and one `trash-put` of them all (goals: at most 1.0x gio trash
#     and 0.6x trash-put), with an empty receipts journal and with one holding
#     two earlier receipts of that size;
#   - plan of a 200,000-file folder at review risk against `du -s -B1` (goal: at most 2x).
#   bench/reclaim_execution.sh [BUILD_DIR]   (default build-bench, -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target reclaim_execution_bench >/dev/null
bench="$(cd "$build_dir" && pwd)/bench/reclaim_execution_bench"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share"
unset ORVEL_RECLAIM_FILE
mkdir -p "$HOME/Library/Caches" "$XDG_DATA_HOME/Orvel"
trash="$XDG_DATA_HOME/Trash"

# 2,000 trashed folders of 100 files each, with their .trashinfo files.
python3 - "$work/trash-template" <<'PY'
import os, sys
root = sys.argv[1]
os.makedirs(os.path.join(root, "info"))
for a in range(2000):
    folder = os.path.join(root, "files", f"item{a:04}")
    os.makedirs(folder)
    for c in range(100):
        with open(os.path.join(folder, f"f{c:03}"), "w") as f:
            f.write("x" * (c * 37 % 3000))
    with open(os.path.join(root, "info", f"item{a:04}.trashinfo"), "w") as f:
        f.write(f"[Trash Info]\nPath=/tmp/item{a:04}\nDeletionDate=2026-01-01T00:00:00\n")
PY
# The 10,000-child cache folder and the 200,000-file folder to plan.
python3 - "$work/cache-template" "$HOME/Projects/big/tree" <<'PY'
import os, sys
cache, tree = sys.argv[1], sys.argv[2]
os.makedirs(cache)
for c in range(10000):
    with open(os.path.join(cache, f"entry{c:05}"), "w") as f:
        f.write("y" * 100)
for a in range(2000):
    folder = os.path.join(tree, f"d{a:04}")
    os.makedirs(folder)
    for c in range(100):
        open(os.path.join(folder, f"f{c:03}"), "w").write("z" * 10)
PY
# Each prepare ends in sync, so no timed run pays for writing back the copy before it.
fresh_trash="rm -rf '$trash' && cp -a '$work/trash-template' '$trash' && sync"
fresh_cache="rm -rf '$trash' '$HOME/Library/Caches/Bench' && cp -a '$work/cache-template' '$HOME/Library/Caches/Bench' && sync"
eval "$fresh_trash"

hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/list.json" \
  -n du "du -s -B1 '$trash/files'" -n list "$bench list" >/dev/null
hyperfine --style basic --runs 5 --export-json "$work/empty.json" --prepare "$fresh_trash" \
  -n "rm -rf" "rm -rf '$trash/files' '$trash/info'" -n trash-empty "trash-empty" -n empty "$bench empty" >/dev/null
# Each run keeps a receipt: Orvel is timed with an empty journal, and with the
# receipts of two earlier clean-ups of the same cache in it.
journal="$XDG_DATA_HOME/Orvel/orvel-reclaim-receipts.json"
for _ in 1 2; do
  eval "$fresh_cache"
  "$bench" trash-contents "$HOME/Library/Caches/Bench"
done
cp "$journal" "$work/journal-template"
hyperfine --style basic --runs 5 --export-json "$work/contents.json" \
  --prepare "$fresh_cache" --prepare "$fresh_cache" --prepare "$fresh_cache && rm -f '$journal'" \
  --prepare "$fresh_cache && cp '$work/journal-template' '$journal'" \
  -n trash-put "trash-put '$HOME/Library/Caches/Bench'/*" \
  -n "gio trash" "gio trash '$HOME/Library/Caches/Bench'/*" \
  -n trash-contents "$bench trash-contents '$HOME/Library/Caches/Bench'" \
  -n "contents+2 receipts" "$bench trash-contents '$HOME/Library/Caches/Bench'" >/dev/null
hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/plan.json" \
  -n du "du -s -B1 '$HOME/Projects/big/tree'" -n plan "$bench plan '$HOME/Projects/big/tree'" >/dev/null

python3 - "$work" <<'PY'
import json, sys, os
# Medians: on a shared machine one stalled run would move a mean. CPU is the
# mean user + system time per run, the figure that holds on a busy machine.
def runs(name):
    return {r["command"]: r for r in json.load(open(os.path.join(sys.argv[1], name)))["results"]}
for file, bases in [("list.json", ["du"]), ("empty.json", ["rm -rf"]), ("contents.json", ["gio trash", "trash-put"]),
                    ("plan.json", ["du"])]:
    results = runs(file)
    for name, r in results.items():
        cpu = r["user"] + r["system"]
        ratios = "  ".join(f"{r['median'] / results[b]['median']:.2f}x {b} (CPU {cpu / (results[b]['user'] + results[b]['system']):.2f}x)"
                           for b in bases)
        print(f"{file[:-5]:9} {name:20} {r['median']:.3f} s wall  {cpu:.3f} s CPU  {ratios}")
PY
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
