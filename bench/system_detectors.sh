#!/usr/bin/env bash
# The large-files walk and the space explorer on generated homes, warm cache:
#  (a) the large-files walk (throttle off) over 300,000 entries beside
#      find HOME -xdev -type f -size +524287999c with hidden folders pruned;
#  (b) the explorer's scan (three walkers, throttle off) over 500,000 entries
#      beside du -sx -B1 and gdu -n -x, with the peak memory of each.
# Both first check that the findings agree with find and du.
#   bench/system_detectors.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
command -v gdu >/dev/null || { apt-get update -qq && apt-get install -y -qq gdu >/dev/null; }
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target system_detectors_bench >/dev/null
bench="$build_dir/bench/system_detectors_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A home of COUNT entries in a few top-level folders, some hidden, with three
# allocated 600 MB files (one of them in a hidden folder).
make_home() {
  python3 - "$1" "$2" <<'PY'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
tops = ["Documents", "Downloads", "Projects", ".cache", "Music"]
made = 0
a = 0
while made < count:
    top = tops[a % len(tops)]
    folder = os.path.join(root, top, f"d{a:04}")
    os.makedirs(folder)
    made += 1
    for c in range(99):
        with open(os.path.join(folder, f"f{c:02}.txt"), "w") as f:
            f.write("x" * (c * 37 % 5000))
    made += 99
    a += 1
PY
  for big in Documents/movie.mov Downloads/disk.img .cache/blob.bin; do fallocate -l 600000000 "$1/$big"; done
}

echo "(a) large files"
home_a="$work/home-a"
make_home "$home_a" 300000
echo "home: $(find "$home_a" | wc -l) entries"
find_cmd="find '$home_a' -xdev -name '.*' -prune -o -type f -size +524287999c -print"
expected=$(eval "$find_cmd" | sort)
got=$("$bench" largefiles "$home_a" | grep -v '^total' | cut -d' ' -f2- | sort)
[ "$got" = "$expected" ] || { echo "large files differ from find:"; diff <(echo "$got") <(echo "$expected"); exit 1; }
hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/a.json" \
  -n find "$find_cmd" -n largefiles "$bench largefiles '$home_a'" >/dev/null
rm -rf "$home_a"

echo "(b) explorer"
home_b="$work/home-b"
make_home "$home_b" 500000
echo "home: $(find "$home_b" | wc -l) entries"
du_total=$(du -sx -B1 "$home_b" | cut -f1)
root_own=$(( $(stat -c %b "$home_b") * 512 ))
got=$("$bench" explore "$home_b" | awk '$1 == "total" {print $2}')
# du counts the home folder's own blocks too; the explorer counts what is in it.
[ "$got" = $((du_total - root_own)) ] || { echo "explorer total $got, du says $du_total - $root_own"; exit 1; }
hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/b.json" \
  -n du "du -sx -B1 '$home_b'" -n gdu "gdu -n -x '$home_b'" -n explore "$bench explore '$home_b'" >/dev/null
for cmd in "du -sx -B1 $home_b" "gdu -n -x $home_b" "$bench explore $home_b"; do
  kb=$( { /usr/bin/time -f '%M' $cmd >/dev/null; } 2>&1 | tail -1)
  echo "peak memory ${cmd%% *}: ${kb} KB"
done

python3 - "$work/a.json" "$work/b.json" <<'PY'
import json, sys
a = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
b = {r["command"]: r["mean"] for r in json.load(open(sys.argv[2]))["results"]}
print(f"(a) find {a['find']:.3f} s, large files {a['largefiles']:.3f} s: {a['largefiles'] / a['find']:.2f}x find (goal 1.3x)")
print(f"(b) du {b['du']:.3f} s, gdu {b['gdu']:.3f} s, explorer {b['explore']:.3f} s: "
      f"{b['explore'] / b['du']:.2f}x du (goal 1.0x), {b['explore'] / b['gdu']:.2f}x gdu (goal 1.5x)")
PY
