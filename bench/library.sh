#!/usr/bin/env bash
# The photo library engine on a generated camera card (10,000 files: 4,000
# JPEGs of 100 KB with Exif dates, 200 videos of 5 MB, 5,800 small others),
# with a warm cache, beside the tools a user would reach for:
#   scan    beside `find -printf '%s %T@\n'` plus one `exiv2 -q -g
#           Exif.Photo.DateTimeOriginal` over the same photos (goal <= 1.2x their sum)
#   hash    (every photo and video) beside `sha256sum` over the same files (goal <= 1.1x)
#   run     into an empty library beside `cp -n --reflink=auto` and
#           `rsync -a --ignore-existing` of the same files (goal <= 1.3x cp, faster
#           than rsync); the run syncs its copies once before it returns, so
#           `cp+sync` is shown too.
# The commands of a part take turns, round after round, each timed by
# /usr/bin/time: on a shared machine whatever else runs then hits every tool
# alike. Medians of wall time and of CPU (user + system) are printed, with the
# load average around the runs.
#   bench/library.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
rounds=${3:-7}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 4 --target library_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/library_bench"

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-library-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
card="$work/card"
out="$work/library"
"$bench" generate "$card" >/dev/null
"$bench" scan "$card" "$work/items.json"
find "$card" -type f \( -name '*.JPG' -o -name '*.MP4' \) | sort > "$work/media.txt"
grep '\.JPG$' "$work/media.txt" > "$work/photos.txt"
sync
echo "file system: $(stat -f -c %T "$work"); $(find "$card" -type f | wc -l) files, $(du -sh "$card" | cut -f1)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

source bench/timed_rounds.sh

part ":" \
  orvel-scan "'$bench' scan '$card'" \
  find "find '$card' -printf '%s %T@\n'" \
  exiv2 "xargs -a '$work/photos.txt' -d '\n' exiv2 -q -g Exif.Photo.DateTimeOriginal"
part ":" \
  orvel-hash "'$bench' hash '$work/items.json'" \
  sha256sum "xargs -a '$work/media.txt' -d '\n' sha256sum"
part "rm -rf '$out'; mkdir -p '$out'; sync" \
  orvel-run "'$bench' run '$work/items.json' '$out'" \
  cp "xargs -a '$work/media.txt' -d '\n' cp -n --reflink=auto -t '$out'" \
  cp+sync "xargs -a '$work/media.txt' -d '\n' cp -n --reflink=auto -t '$out' && sync" \
  rsync "rsync -a --ignore-existing --files-from='$work/media.txt' / '$out/'"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

report <<'PY'
peers = (median["find"][0] + median["exiv2"][0], median["find"][1] + median["exiv2"][1])
print(f"scan / (find + exiv2): {ratio('orvel-scan', peers)}  (goal <= 1.2)")
print(f"hash / sha256sum: {ratio('orvel-hash', 'sha256sum')}  (goal <= 1.1)")
print(f"run / cp: {ratio('orvel-run', 'cp')}  (goal <= 1.3)")
print(f"run / cp+sync: {ratio('orvel-run', 'cp+sync')}")
print(f"run / rsync: {ratio('orvel-run', 'rsync')}  (goal < 1)")
PY
