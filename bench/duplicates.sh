#!/usr/bin/env bash
# The duplicate finder beside peer tools, warm cache:
#   - identical files in three generated trees (nothing empty, hidden,
#     packaged or in a project folder), each timed by turns (bench/turns.py,
#     ROUNDS rounds, default 5): Orvel's scan beside a size + SHA-256 reference
#     on all cores (find -printf by size, same-size files through xargs -P
#     $(nproc) sha256sum) and `jdupes -r`; all three must find the same groups.
#       exact: 50,000 files of random bytes, 10 % copies;
#       heads: 200 files of 20 MiB, one size, the same first 64 KiB;
#       mix:   about 51,900 entries: small files of few sizes, some sharing
#              their first 4 KiB, large ones, copies, hard links.
#     Goals: Orvel at most 0.5x jdupes's wall time (heads: and at most 1.2x its
#     CPU), within 1.5x the reference, peak memory at most 50 MiB.
#   - similar pictures among 2,000 distinct generated pictures and 300 planted
#     near-copies (resized, re-encoded, a few percent brighter, stored turned with
#     Orientation 6): Orvel beside `findimagedupes -R`. Goals: at least 298 of the
#     300 planted pairs grouped, at most 5 false pairs, at least 10x faster.
# Figures are medians with each tool's CPU time (user + system) and peak
# memory per run. ORVEL_BENCH_BEFORE=FILE adds an earlier build of
# duplicates_exact_bench to the turns, as "before"; ORVEL_BENCH_TREES=DIR keeps
# the generated trees in DIR (exact, heads, mix, about 7.5 GB) and reuses
# those already there.
#   bench/duplicates.sh [BUILD_DIR [exact|heads|mix|identical|similar|both]]
#   (default build-bench, -DORVEL_BUILD_BENCH=ON; identical: the three trees;
#   both: everything)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
parts=${2:-both}
case "$parts" in exact | heads | mix | identical | similar | both) ;; *) echo "unknown part: $parts" >&2; exit 2 ;; esac
run() {
  [ "$parts" = both ] || [ "$parts" = "$1" ] || { [ "$parts" = identical ] && [ "$1" != similar ]; }
}

# The peers, from Debian.
if ! command -v jdupes >/dev/null || ! command -v findimagedupes >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  # apt waits for another package run to end instead of failing.
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 install -y -q --no-install-recommends jdupes findimagedupes
fi

cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target duplicates_bench duplicates_exact_bench >/dev/null
bench="$(cd "$build_dir" && pwd)/bench/duplicates_bench"
exact_bench="$(cd "$build_dir" && pwd)/bench/duplicates_exact_bench"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) cores)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
similar="$work/similar"
trees=${ORVEL_BENCH_TREES:-$work}
for tree in exact heads mix; do
  if run "$tree" && [ ! -d "$trees/$tree" ]; then "$bench" "make-$tree" "$trees/$tree"; fi
done
run similar && "$bench" make-similar "$similar"
# Warm cache: every file read once.
find "$work" -type f -print0 | xargs -0 cat >/dev/null

before=${ORVEL_BENCH_BEFORE:-}
for tree in exact heads mix; do
  run "$tree" || continue
  root="$trees/$tree"
  find "$root" -type f -print0 | xargs -0 cat >/dev/null
  # A file with a second name counts once for Orvel and not at all for jdupes; the reference leaves such files out.
  reference="find '$root' -type f -links 1 -printf '%s\t%p\n' | awk -F'\t' '{n[\$1]++; p[NR]=\$2; s[NR]=\$1} END {for (i = 1; i <= NR; i++) if (n[s[i]] > 1) print p[i]}' | xargs -d '\n' -P $(nproc) -n 64 sha256sum"
  echo "identical files, $tree tree: $(find "$root" -type f | wc -l) files, $(du -sh "$root" | cut -f1)"
  commands=(orvel="'$exact_bench' '$root' 2>/dev/null")
  ratios=(--ratio orvel/jdupes --ratio orvel/reference)
  if [ -n "$before" ]; then commands+=(before="'$before' '$root' 2>/dev/null"); ratios+=(--ratio orvel/before); fi
  commands+=(reference="$reference" jdupes="jdupes -r -q '$root'")
  python3 bench/turns.py "${ROUNDS:-5}" true "${commands[@]}" "${ratios[@]}"
  "$exact_bench" "$root" >"$work/$tree-orvel.txt" 2>/dev/null
  eval "$reference" >"$work/$tree-reference.txt"
  jdupes -r -q "$root" >"$work/$tree-jdupes.txt"
  if [ -n "$before" ]; then "$before" "$root" >"$work/$tree-before.txt" 2>/dev/null; fi
done

if run similar; then
  hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/similar.json" \
    -n orvel "'$bench' similar '$similar' > '$work/orvel-similar.txt' 2>/dev/null" \
    -n findimagedupes "findimagedupes -R '$similar' > '$work/findimagedupes.txt'"
fi

python3 - "$work" <<'PY'
import json, os, re, sys
work = sys.argv[1]

def blank_separated(path):
    groups, group = [], []
    for line in open(path):
        line = line.rstrip("\n")
        if line:
            group.append(line)
        elif group:
            groups.append(frozenset(group)); group = []
    if group:
        groups.append(frozenset(group))
    return set(groups)

def by_digest(path):
    groups = {}
    for line in open(path):
        digest, name = line.rstrip("\n").split("  ", 1)
        groups.setdefault(digest, []).append(name)
    return {frozenset(g) for g in groups.values() if len(g) > 1}

for tree in ("exact", "heads", "mix"):
    if not os.path.exists(f"{work}/{tree}-orvel.txt"):
        continue
    found = {"orvel": blank_separated(f"{work}/{tree}-orvel.txt"),
             "reference": by_digest(f"{work}/{tree}-reference.txt"),
             "jdupes": blank_separated(f"{work}/{tree}-jdupes.txt")}
    if os.path.exists(f"{work}/{tree}-before.txt"):
        found["before"] = blank_separated(f"{work}/{tree}-before.txt")
    same = all(groups == found["orvel"] for groups in found.values())
    print(f"identical groups, {tree} tree: " + ", ".join(f"{name} {len(groups)}" for name, groups in found.items()) +
          f"; {'the same' if same else 'DIFFERENT'}")

def stats(file):
    out = {}
    for r in json.load(open(os.path.join(work, file)))["results"]:
        out[r["command"]] = (r["median"], r["user"] + r["system"])
    return out

def pairs(groups):
    out = set()
    for g in groups:
        names = sorted(g)
        for i in range(len(names)):
            for j in range(i + 1, len(names)):
                out.add((names[i], names[j]))
    return out

def planted(a, b):
    ka, kb = os.path.basename(a), os.path.basename(b)
    return ka == kb and ("/planted/" in a) != ("/planted/" in b)

def report(name, groups):
    found = pairs(groups)
    hits = sum(1 for p in found if planted(*p))
    false = sum(1 for p in found if not planted(*p))
    print(f"  {name}: {hits} of 300 planted pairs grouped, {false} false pairs")

if os.path.exists(os.path.join(work, "similar.json")):
    similar = stats("similar.json")
    orvel_similar = blank_separated(os.path.join(work, "orvel-similar.txt"))
    fid = {frozenset(line.split()) for line in open(os.path.join(work, "findimagedupes.txt")) if line.strip()}
    print("similar pictures:")
    report("orvel", orvel_similar)
    report("findimagedupes", fid)
    for name, (wall, cpu) in similar.items():
        print(f"  {name:15} {wall:7.3f} s wall  {cpu:7.3f} s CPU")
    print(f"  findimagedupes / orvel: {similar['findimagedupes'][0] / similar['orvel'][0]:.1f}x wall, "
          f"{similar['findimagedupes'][1] / similar['orvel'][1]:.1f}x CPU (goal: at least 10x)")
PY
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
