#!/usr/bin/env bash
# Generates an inbox of 4000 entries (1000 JPEGs with Exif dates), scans it
# with Orvel's inbox scan and, for comparison, lists it with `find -maxdepth 1`
# and reads the JPEGs' dates with `exiv2`. Prints entries per second for both
# and CPU time (user + system) for both and their ratios; both are whole
# processes, started afresh each run, the sides taking turns.
#   bench/inbox_scan.sh [BUILD_DIR]   (default build-bench, configured with -DORVEL_BUILD_BENCH=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target inbox_scan_bench >/dev/null
bench="$build_dir/bench/inbox_scan_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
inbox="$work/inbox"
mkdir -p "$inbox"

# One small JPEG with a capture date, copied 1000 times.
convert -size 64x48 xc:gray "$work/seed.jpg"
exiv2 -q -M"set Exif.Photo.DateTimeOriginal Ascii 2019:07:14 16:03:11" "$work/seed.jpg"
convert -size 64x48 xc:white "$work/plain.jpg"
for i in $(seq -w 1 1000); do cp "$work/seed.jpg" "$inbox/IMG_$i.jpg"; done
for i in $(seq -w 1 300); do cp "$work/plain.jpg" "$inbox/noexif_$i.jpg"; done
for i in $(seq -w 1 1502); do printf 'note %s\n' "$i" > "$inbox/doc_$i.txt"; done
for i in $(seq -w 1 200); do printf 'x' > "$inbox/clip_$i.mov"; done
for i in $(seq -w 1 795); do
  mkdir -p "$inbox/Folder_$i/sub"
  printf 'a' > "$inbox/Folder_$i/a.pdf"
  printf 'bb' > "$inbox/Folder_$i/sub/b.jpg"
done
for i in $(seq -w 1 200); do printf 'h' > "$inbox/.hidden_$i"; done
mkdir -p "$inbox/Archive/Vault" "$inbox/Taxes/2023" "$inbox/node_modules"
printf 'x' > "$inbox/Archive/old.txt"
# Written back before timing, so the kernel's writeback of the new files does not fall on some rounds.
sync
entries=$(find "$inbox" -mindepth 1 -maxdepth 1 | wc -l)
echo "inbox: $entries entries in $inbox"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

"$bench" "$inbox" "$inbox/Archive/Vault" "$inbox/Taxes/2023" 3

# The two sides take turns, round by round, so a change in the machine's load
# falls on both alike; each round's ratio is kept too. Each process's CPU comes from wait4's resource usage
# (microseconds; /usr/bin/time's hundredths are too coarse at this size).
shopt -s nullglob
jpegs=("$inbox"/*.jpg)
shopt -u nullglob
printf '%s\0' "${jpegs[@]}" >"$work/jpegs"
python3 - "$bench" "$inbox" "$entries" "$work/jpegs" <<'PY'
import os, statistics, subprocess, sys, time
bench, inbox, entries, jpeg_list = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
jpegs = [p for p in open(jpeg_list).read().split("\0") if p]
commands = {
    "orvel": [[bench, "--scan-only", inbox, f"{inbox}/Archive/Vault", f"{inbox}/Taxes/2023"]],
    "find+exiv2": [["find", inbox, "-maxdepth", "1"],
                   ["exiv2", "-q", "-K", "Exif.Photo.DateTimeOriginal", "pr", *jpegs]],
}
def run(argv):
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime
rounds = 60
times = {name: [] for name in commands}
for round in range(rounds + 1):
    for name, argvs in commands.items():
        wall = cpu = 0.0
        for argv in argvs:
            w, c = run(argv)
            wall, cpu = wall + w, cpu + c
        if round > 0:  # round 0 warms the caches
            times[name].append((wall, cpu))
medians = {}
for name, rs in times.items():
    wall = statistics.median(r[0] for r in rs)
    cpu = statistics.median(r[1] for r in rs)
    medians[name] = (wall, cpu)
    print(f"{name}: median {wall:.4f} s wall = {entries / wall:.0f} entries/s, "
          f"median {cpu:.4f} s CPU (mean {statistics.mean(r[1] for r in rs):.4f}) over {rounds} rounds")
(ow, oc), (pw, pc) = medians["orvel"], medians["find+exiv2"]
print(f"orvel/(find+exiv2), ratio of the medians: wall {ow / pw:.2f}, CPU {oc / pc:.2f}")
# Each round's two runs saw the same minute of the machine: the median of the
# rounds' own ratios moves less with a shared machine's load than the ratio of
# the medians does.
pairs = list(zip(times["orvel"], times["find+exiv2"]))
rw = statistics.median(o[0] / p[0] for o, p in pairs)
rc = statistics.median(o[1] / p[1] for o, p in pairs)
print(f"orvel/(find+exiv2), median of each round's ratio: wall {rw:.2f}, CPU {rc:.2f} (goal: both at most 0.80)")
PY
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
