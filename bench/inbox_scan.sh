#!/usr/bin/env bash
# Generates an inbox of 4000 entries (1000 JPEGs with Exif dates), scans it
# with Orvel's inbox scan and, for comparison, lists it with `find -maxdepth 1`
# and reads the JPEGs' dates with `exiv2`. Prints entries per second for both
# and CPU time (user + system) for both and their ratios; both are whole
# processes, started afresh each run.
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
entries=$(find "$inbox" -mindepth 1 -maxdepth 1 | wc -l)
echo "inbox: $entries entries in $inbox"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

"$bench" "$inbox" "$inbox/Archive/Vault" "$inbox/Taxes/2023" 3

hyperfine --style basic --warmup 2 --runs 10 --export-json "$work/times.json" \
  -n orvel "$bench --scan-only '$inbox' '$inbox/Archive/Vault' '$inbox/Taxes/2023'" \
  -n find+exiv2 "find '$inbox' -maxdepth 1 >/dev/null; exiv2 -q -K Exif.Photo.DateTimeOriginal pr '$inbox'/*.jpg >/dev/null || true"
python3 - "$work/times.json" "$entries" <<'PY'
import json, sys
# Wall: medians; CPU: hyperfine's mean user + system per run, the figure that
# holds on a shared machine.
runs = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
entries = int(sys.argv[2])
cpu = {name: r["user"] + r["system"] for name, r in runs.items()}
for name, r in runs.items():
    print(f"{name}: median {r['median']:.3f} s wall = {entries / r['median']:.0f} entries/s, "
          f"{cpu[name]:.3f} s CPU (user {r['user']:.3f}, system {r['system']:.3f})")
print(f"orvel/(find+exiv2): wall {runs['orvel']['median'] / runs['find+exiv2']['median']:.2f}, "
      f"CPU {cpu['orvel'] / cpu['find+exiv2']:.2f} (goal: both at most 0.80)")
PY
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
