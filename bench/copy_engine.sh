#!/usr/bin/env bash
# Copies a tree of many small files and a tree of a few large files with the
# copy engine, `cp -a --reflink=auto` and `rsync -a`, all on the same file
# system, and prints the engine's time against each of them.
#   bench/copy_engine.sh [BUILD_DIR] [WORK_DIR]
# `orvel` keeps the originals (no sync, as cp and rsync); `orvel-durable` is the
# run that trashes them, so every copy is synced first: compare it with cp+sync.
# `orvel-gentle` is the "Gentle" setting (one item at a time): "Fastest" must
# end sooner.
# Goals: small files at most 1.0x cp, wall and CPU (user + system), the durable
# run at most 1.0x cp+sync; large files at most 1.0x cp+sync (durable). The
# small tree is also copied once under `strace -f -c` by Orvel and by cp, and
# the system calls per file of each are printed.
# TREES="small" skips the large tree (three files of 256 MiB). The small tree is
# also timed by turns, ROUNDS rounds (15), with the median of each round's ratio.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 3 --target copy_engine_bench >/dev/null || { echo "build failed" >&2; exit 1; }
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
trees=${TREES:-small large}
# Three files of 256 MiB.
large="$work/large"
mkdir -p "$large"
case " $trees " in *" large "*)
  for i in 1 2 3; do head -c $((256 * 1024 * 1024)) /dev/urandom > "$large/big_$i.bin"; done ;;
esac
sync

out="$work/out"
files=$(find "$small" -type f | wc -l)
for who in orvel cp; do
  rm -rf "$out" "$work/journal.json"; mkdir -p "$out"
  if [ "$who" = orvel ]; then
    strace -f -c -o "$work/strace-$who.txt" "$bench" "$small" "$out" "$work/journal.json"
  else
    strace -f -c -o "$work/strace-$who.txt" cp -a --reflink=auto "$small/." "$out/Bench"
  fi
  python3 - "$work/strace-$who.txt" "$who" "$files" <<'PY'
import sys
rows = []
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) >= 5 and parts[0][0].isdigit() and parts[-1] != "total":
        calls = int(parts[3])
        errors = int(parts[4]) if len(parts) == 6 else 0
        rows.append((calls, errors, parts[-1]))
files = int(sys.argv[3])
total = sum(r[0] for r in rows)
rows.sort(reverse=True)
top = ", ".join(f"{name} {calls / files:.1f}" + (f" ({errors / files:.1f} failing)" if errors else "")
                for calls, errors, name in rows if calls >= files // 2)
print(f"{sys.argv[2]:6} system calls per file (strace -f -c, {files} files): {total / files:.1f}: {top}")
PY
done
for tree in $trees; do
  echo "== $tree: $(find "$work/$tree" -type f | wc -l) files, $(du -sh "$work/$tree" | cut -f1)"
  hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/$tree.json" \
    --prepare "rm -rf '$out' '$work/journal.json'; mkdir -p '$out'; sync" \
    -n orvel "'$bench' '$work/$tree' '$out' '$work/journal.json'" \
    -n orvel-durable "'$bench' '$work/$tree' '$out' '$work/journal.json' --durable" \
    -n orvel-gentle "'$bench' '$work/$tree' '$out' '$work/journal.json' --gentle" \
    -n cp "cp -a --reflink=auto '$work/$tree/.' '$out/Bench'" \
    -n cp+sync "cp -a --reflink=auto '$work/$tree/.' '$out/Bench' && sync" \
    -n rsync "rsync -a '$work/$tree/' '$out/Bench/'"
done

python3 - $(for tree in $trees; do echo "$work/$tree.json"; done) <<'PY'
import json, sys
# Medians for wall time (one stalled run on a shared machine moves a mean);
# CPU is hyperfine's mean user + system time per run.
for path in sys.argv[1:]:
    runs = {r["command"]: r for r in json.load(open(path))["results"]}
    tree = "small" if "small" in path else "large"
    print(f"{tree}:")
    cpu = {name: r["user"] + r["system"] for name, r in runs.items()}
    for name, r in runs.items():
        print(f"  {name:14} {r['median']:.3f} s wall  {cpu[name]:.3f} s CPU")
    for ours, peer in (("orvel", "cp"), ("orvel", "rsync"), ("orvel-durable", "cp+sync"), ("orvel", "orvel-gentle")):
        print(f"  {ours}/{peer}: wall {runs[ours]['median'] / runs[peer]['median']:.2f}, "
              f"CPU {cpu[ours] / cpu[peer]:.2f}")
PY
# hyperfine runs each command's runs one after another, so a change in the
# machine's load between two commands moves their ratio by a few tenths. The
# small tree is timed by turns too (ROUNDS, 15 by default): the ratios within
# each round are the figures to compare.
case " $trees " in *" small "*)
  echo "small, by turns:"
  python3 bench/turns.py "${ROUNDS:-15}" "rm -rf '$out' '$work/journal.json'; mkdir -p '$out'; sync" \
    "orvel='$bench' '$work/small' '$out' '$work/journal.json'" \
    "orvel-durable='$bench' '$work/small' '$out' '$work/journal.json' --durable" \
    "orvel-gentle='$bench' '$work/small' '$out' '$work/journal.json' --gentle" \
    "cp=cp -a --reflink=auto '$work/small/.' '$out/Bench'" \
    "cp+sync=cp -a --reflink=auto '$work/small/.' '$out/Bench' && sync" \
    --ratio orvel/cp --ratio orvel-durable/cp+sync --ratio orvel/orvel-gentle ;;
esac
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
