#!/usr/bin/env bash
# The Library page beside the tools a user would reach for:
#   thumbs   500 generated 12-megapixel JPEGs made into thumbnails at the
#            192 bucket (384 px) through the image helpers, beside
#            `vipsthumbnail --size 384` over the same files (goal <= 2x) and
#            `convert -thumbnail 384x384` file by file (goal: faster). The
#            helpers run one per core; vipsthumbnail is one process over all
#            files and convert one per file, so CPU is the figure to compare.
#   cache    3000 pictures of the largest bucket put in the thumbnail cache:
#            what it keeps within its 400 MB budget and the peak memory.
#   preview  the copy preview's work over 10,000 scanned items and a sync
#            history of 100,000 records, beside `jq -e . >/dev/null` on that
#            file (goal <= 1.5x).
# The commands of a part take turns, round after round, each timed by
# /usr/bin/time (the helpers' CPU is counted with their parent's). Medians of
# wall time and of CPU (user + system) are printed, with the load average.
#   bench/library_page.sh [BUILD_DIR] [WORK_DIR] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
rounds=${3:-3}
command -v vipsthumbnail >/dev/null || apt-get -o DPkg::Lock::Timeout=300 install -y libvips-tools >/dev/null
command -v convert-im6.q16 >/dev/null || command -v convert >/dev/null ||
  apt-get -o DPkg::Lock::Timeout=300 install -y imagemagick >/dev/null
# ImageMagick's own binary by its Debian name, in case another `convert` comes first in PATH.
magick=$(command -v convert-im6.q16 || command -v convert)
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 3 --target library_page_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/library_page_bench"
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-library-page-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
photos="$work/photos"
"$bench" jpegs "$photos" 500
find "$photos" -name '*.jpg' | sort > "$work/photos.txt"
"$bench" sync "$work" 100000
sync
echo "$(wc -l < "$work/photos.txt") JPEGs of $(identify -format '%wx%h' "$photos/IMG_1000.jpg"), $(du -sh "$photos" | cut -f1); sync history $(du -h "$work/sync-state.json" | cut -f1)"
echo "vipsthumbnail $(vipsthumbnail --vips-version 2>/dev/null | head -1); $("$magick" -version | head -1)"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

source bench/timed_rounds.sh

part "rm -rf '$work/out'; mkdir -p '$work/out'" \
  orvel-thumbs "'$bench' thumbs '$photos' 192" \
  vipsthumbnail "xargs -a '$work/photos.txt' -d '\n' vipsthumbnail --size 384 -o '$work/out/%s.jpg'" \
  convert "while read -r f; do '$magick' \"\$f\" -thumbnail 384x384 \"$work/out/\${f##*/}\"; done < '$work/photos.txt'"
part ":" \
  orvel-preview "'$bench' preview '$work' 10000" \
  jq "jq -e . '$work/sync-state.json' >/dev/null"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" thumbs "$photos" 192
"$bench" preview "$work" 10000
/usr/bin/time -f "cache run: %e s wall, %U s user + %S s system, %M KB peak" "$bench" cache 3000
/usr/bin/time -f "baseline (nothing cached): %M KB peak" "$bench" cache 0 >/dev/null

report <<'PY'
print(f"thumbs / vipsthumbnail: {ratio('orvel-thumbs', 'vipsthumbnail')}  (goal <= 2)")
print(f"thumbs / convert: {ratio('orvel-thumbs', 'convert')}  (goal < 1)")
print(f"preview / jq: {ratio('orvel-preview', 'jq')}  (goal <= 1.5)")
PY
