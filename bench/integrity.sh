#!/usr/bin/env bash
# The vault engine on a cached corpus (page cache warm), one run of each:
#  (a) an unthrottled baseline of 20,000 small and 20 large files beside the
#      limit program (OpenSSL SHA-256 on every core, one buffer per thread;
#      goal: at least 0.8x its throughput) and hashdeep -r -c sha256 -j$(nproc);
#  (b) one 2 GiB file through the file hash beside openssl dgst -sha256 (goal: at
#      most 1.1x its time);
#  (c) the large-file finder beside find -printf '%s\t%p\n' | sort -rn | head -50
#      (goal: at most 1.5x);
#  (d) manifest save and load at 200,000 entries (over 0.3 s each: they stay off
#      the main thread, as the page does).
# Wall and CPU (user + system) of every tool come from the same hyperfine run.
#   bench/integrity.sh [BUILD_DIR] [CORPUS_DIR]   (defaults build-bench, /tmp/orvel-vault-corpus; the corpus is kept)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
corpus=${2:-/tmp/orvel-vault-corpus}
if ! command -v hashdeep >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y -qq hashdeep >/dev/null
fi
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target integrity_bench integrity_limit >/dev/null
bench="$build_dir/bench/integrity_bench"
limit="$build_dir/bench/integrity_limit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ ! -f "$corpus/.complete" ]; then
  rm -rf "$corpus"
  python3 - "$corpus/vault" <<'PY'
import os, sys, random
root = sys.argv[1]
rng = random.Random(7)
for i in range(20000):
    folder = os.path.join(root, f"Photos/{2000 + i % 20}/{i % 12 + 1:02}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"IMG_{i:05}.jpg"), "wb") as f:
        f.write(rng.randbytes(rng.randint(4096, 65536)))
os.makedirs(os.path.join(root, "Video"), exist_ok=True)
for i in range(20):
    with open(os.path.join(root, f"Video/clip{i:02}.mov"), "wb") as f:
        f.write(rng.randbytes(1 << 20) * 48)
PY
  head -c $((2 * 1024 * 1024 * 1024)) /dev/urandom > "$corpus/big.bin"
  touch "$corpus/.complete"
fi
echo "corpus: $(find "$corpus/vault" -type f | wc -l) files, $(du -sh "$corpus/vault" | cut -f1) in the vault; $(du -h "$corpus/big.bin" | cut -f1) single file"
echo "file system: $(stat -f -c %T "$corpus"); load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
# Warm the cache, and check the digests agree before timing anything.
cat "$corpus/big.bin" > /dev/null; find "$corpus/vault" -type f -exec cat {} + > /dev/null
[ "$("$bench" hash "$corpus/big.bin")" = "$(openssl dgst -sha256 -r "$corpus/big.bin" | cut -d' ' -f1)" ] || { echo "digests differ"; exit 1; }
got=$("$bench" find "$corpus/vault" | sort -rn | cut -f1)
# awk, not head: head leaving early would end sort with SIGPIPE, and pipefail the script.
want=$(find "$corpus/vault" -type f -printf '%s\t%p\n' | sort -rn | awk 'NR <= 50' | cut -f1)
[ "$got" = "$want" ] || { echo "the finder's sizes differ from find's"; exit 1; }

run() { # name json commands...
  local json=$1; shift
  hyperfine --style basic --warmup 1 --runs 3 --export-json "$work/$json.json" "$@" >/dev/null
}
run a -n limit "$limit '$corpus/vault'" -n baseline "$bench baseline '$corpus/vault'" \
  -n hashdeep "hashdeep -r -c sha256 -j$(nproc) '$corpus/vault' > /dev/null"
run b -n openssl "openssl dgst -sha256 '$corpus/big.bin'" -n file-hash "$bench hash '$corpus/big.bin'"
run c -n find "find '$corpus/vault' -type f -printf '%s\t%p\n' | sort -rn | head -50" -n finder "$bench find '$corpus/vault'"

python3 - "$work" <<'PY'
import json, sys, os
work = sys.argv[1]
def table(name, peer, ours, goal, higher_is_time=True):
    rows = {r["command"]: r for r in json.load(open(os.path.join(work, name + ".json")))["results"]}
    for label, r in rows.items():
        print(f"  {label:11} wall {r['mean']:.3f} s  cpu {r['user'] + r['system']:.3f} s (user {r['user']:.3f}, sys {r['system']:.3f})")
    ratio = rows[ours]["mean"] / rows[peer]["mean"]
    print(f"  {ours} / {peer}: {ratio:.2f}x the time ({goal})")
    return rows
print("(a) baseline of the vault, unthrottled")
rows = table("a", "limit", "baseline", "goal: throughput at least 0.8x the limit, i.e. at most 1.25x its time")
print(f"  baseline / hashdeep: {rows['baseline']['mean'] / rows['hashdeep']['mean']:.2f}x the time")
print("(b) one 2 GiB file")
table("b", "openssl", "file-hash", "goal: at most 1.1x")
print("(c) the 50 biggest files")
table("c", "find", "finder", "goal: at most 1.5x")
PY
echo "(d) manifest of 200,000 entries"
"$bench" manifest 200000 "$work"
ls -l "$work/orvel-vault-manifest.json" | awk '{printf "  file: %.1f MB\n", $5 / 1e6}'
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
