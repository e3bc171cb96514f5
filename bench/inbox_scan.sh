#!/usr/bin/env bash
# Generates an inbox of 4000 entries (1000 JPEGs with Exif dates), scans it
# with Orvel's inbox scan and, for comparison, lists it with `find -maxdepth 1`
# and reads the JPEGs' dates with `exiv2`. Prints wall and CPU time (user +
# system) for both and their ratios; both are whole processes, started afresh
# each run, the sides taking turns.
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

# The two sides take turns for sixty rounds (bench/turns.py), so a change in the
# machine's load falls on both alike; each process's CPU comes from wait4's
# resource usage (microseconds; /usr/bin/time's hundredths are too coarse at
# this size), and the median of each round's own ratio is printed beside the
# medians. Each side runs under one `sh -c`, whose start is counted on both;
# exiv2 exits 1 when a file lacks the tag, which is no failure here.
shopt -s nullglob
jpegs=("$inbox"/*.jpg)
shopt -u nullglob
jpeg_words=$(printf "'%s' " "${jpegs[@]}")
python3 bench/turns.py 60 true \
  "orvel='$bench' --scan-only '$inbox' '$inbox/Archive/Vault' '$inbox/Taxes/2023' || true" \
  "find+exiv2=find '$inbox' -maxdepth 1 >/dev/null; exiv2 -q -K Exif.Photo.DateTimeOriginal pr $jpeg_words >/dev/null 2>&1 || true" \
  --ratio orvel/find+exiv2
echo "goal: orvel/find+exiv2 at most 0.80, wall and CPU"
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
