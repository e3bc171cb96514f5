#!/usr/bin/env bash
# The duplicate finder beside peer tools, warm cache, one run of each comparison:
#   - identical files in 50,000 generated files (10 % copies; nothing empty, hidden,
#     linked, packaged or in a project folder): Orvel's scan beside a size + SHA-256
#     reference on all cores (find -printf by size, same-size files through
#     xargs -P $(nproc) sha256sum) and `jdupes -r`; all three must find the same
#     groups. Goals: within 1.5x the reference, at least 2x faster than jdupes,
#     peak memory at most 50 MiB.
#   - similar pictures among 2,000 distinct generated pictures and 300 planted
#     near-copies (resized, re-encoded, a few percent brighter, stored turned with
#     Orientation 6): Orvel beside `findimagedupes -R`. Goals: at least 298 of the
#     300 planted pairs grouped, at most 5 false pairs, at least 10x faster.
# Figures are hyperfine's medians with each tool's CPU time (user + system) per run.
#   bench/duplicates.sh [BUILD_DIR [exact|similar|both]]
#   (default build-bench, -DORVEL_BUILD_BENCH=ON; both comparisons)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
parts=${2:-both}
case "$parts" in exact | similar | both) ;; *) echo "unknown part: $parts" >&2; exit 2 ;; esac
run() { [ "$parts" = both ] || [ "$parts" = "$1" ]; }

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
exact="$work/exact"
similar="$work/similar"
run exact && "$bench" make-exact "$exact"
run similar && "$bench" make-similar "$similar"
# Warm cache: every file read once.
find "$work" -type f -print0 | xargs -0 cat >/dev/null

if run exact; then
  reference="find '$exact' -type f -printf '%s\t%p\n' | awk -F'\t' '{n[\$1]++; p[NR]=\$2; s[NR]=\$1} END {for (i = 1; i <= NR; i++) if (n[s[i]] > 1) print p[i]}' | xargs -d '\n' -P $(nproc) -n 64 sha256sum > '$work/reference.txt'"
  hyperfine --style basic --warmup 1 --runs 5 --export-json "$work/exact.json" \
    -n orvel "'$exact_bench' '$exact' > '$work/orvel-exact.txt' 2>/dev/null" \
    -n reference "$reference" \
    -n jdupes "jdupes -r -q '$exact' > '$work/jdupes.txt'"
  /usr/bin/time -f '%M' -o "$work/orvel-exact.rss" "$exact_bench" "$exact" >/dev/null 2>&1
  /usr/bin/time -f '%M' -o "$work/jdupes.rss" jdupes -r -q "$exact" >/dev/null 2>&1
fi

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

def stats(file):
    out = {}
    for r in json.load(open(os.path.join(work, file)))["results"]:
        out[r["command"]] = (r["median"], r["user"] + r["system"])
    return out

if os.path.exists(os.path.join(work, "exact.json")):
    exact = stats("exact.json")
    orvel, reference, jdupes = (blank_separated(os.path.join(work, "orvel-exact.txt")),
                                by_digest(os.path.join(work, "reference.txt")),
                                blank_separated(os.path.join(work, "jdupes.txt")))
    print(f"identical groups: orvel {len(orvel)}, reference {len(reference)}, jdupes {len(jdupes)}; "
          f"{'the same' if orvel == reference == jdupes else 'DIFFERENT'}")
    for name, (wall, cpu) in exact.items():
        print(f"  {name:10} {wall:7.3f} s wall  {cpu:7.3f} s CPU")
    print(f"  orvel / reference: {exact['orvel'][0] / exact['reference'][0]:.2f}x wall, "
          f"{exact['orvel'][1] / exact['reference'][1]:.2f}x CPU (goal: at most 1.5x)")
    print(f"  jdupes / orvel: {exact['jdupes'][0] / exact['orvel'][0]:.2f}x wall, "
          f"{exact['jdupes'][1] / exact['orvel'][1]:.2f}x CPU (goal: at least 2x)")
    def peak(name):
        return int(open(os.path.join(work, name)).read().split()[-1]) / 1024
    print(f"  peak memory: orvel {peak('orvel-exact.rss'):.1f} MiB (goal: at most 50 MiB), "
          f"jdupes {peak('jdupes.rss'):.1f} MiB")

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
