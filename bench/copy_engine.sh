#!/usr/bin/env bash
# Copies a tree of many small files and a tree of a few large files with the
# copy engine, `cp -a --reflink=auto` and `rsync -a`, all on the same file
# system, and prints the engine's time against each of them.
#   bench/copy_engine.sh [BUILD_DIR] [WORK_DIR]
# `orvel` keeps the originals (no sync, as cp and rsync); `orvel-durable` is the
# run that trashes them, so every copy is synced first: compare it with cp+sync.
# Goals: small files at most 0.8x rsync and 1.2x cp; large files at most 1.0x
# cp+sync (durable).
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 4 --target copy_engine_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/copy_engine_bench"

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "file system: $(stat -f -c %T "$work"); load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# 3000 small files: 2000 loose ones and 20 folders of 50.
small="$work/small"
mkdir -p "$small"
for i in $(seq 1 2000); do head -c $((500 + i % 3000)) /dev/urandom > "$small/file_$i.txt"; done
for d in $(seq 1 20); do
  mkdir -p "$small/folder_$d/sub"
  for i in $(seq 1 25); do head -c 2000 /dev/urandom > "$small/folder_$d/a_$i.bin"; done
  for i in $(seq 1 25); do head -c 1000 /dev/urandom > "$small/folder_$d/sub/b_$i.bin"; done
done
# Three files of 256 MiB.
large="$work/large"
mkdir -p "$large"
for i in 1 2 3; do head -c $((256 * 1024 * 1024)) /dev/urandom > "$large/big_$i.bin"; done
sync

out="$work/out"
for tree in small large; do
  echo "== $tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sh "$work/$tree" | cut -f1)"
  hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/$tree.json" \
    --prepare "rm -rf '$out' '$work/journal.json'; mkdir -p '$out'; sync" \
    -n orvel "'$bench' '$work/$tree' '$out' '$work/journal.json'" \
    -n orvel-durable "'$bench' '$work/$tree' '$out' '$work/journal.json' --durable" \
    -n cp "cp -a --reflink=auto '$work/$tree/.' '$out/Bench'" \
    -n cp+sync "cp -a --reflink=auto '$work/$tree/.' '$out/Bench' && sync" \
    -n rsync "rsync -a '$work/$tree/' '$out/Bench/'"
done

python3 - "$work/small.json" "$work/large.json" <<'PY'
import json, sys
for path in sys.argv[1:]:
    runs = {r["command"]: r["median"] for r in json.load(open(path))["results"]}
    tree = "small" if "small" in path else "large"
    print(f"{tree} (medians): orvel {runs['orvel']:.3f} s, orvel-durable {runs['orvel-durable']:.3f} s, "
          f"cp {runs['cp']:.3f} s, cp+sync {runs['cp+sync']:.3f} s, rsync {runs['rsync']:.3f} s")
    print(f"  orvel/cp {runs['orvel'] / runs['cp']:.2f}, orvel/rsync {runs['orvel'] / runs['rsync']:.2f}, "
          f"orvel-durable/(cp+sync) {runs['orvel-durable'] / runs['cp+sync']:.2f}")
PY
