#!/usr/bin/env bash
# The faces engine beside its peers, one run each; /usr/bin/time gives the CPU
# time beside the wall time of every peer, and each ratio is printed.
#   bench/faces.sh [BUILD_DIR]   (default build-bench)
# Database: synthetic files of 10,000, 30,000 and 60,000 faces written and read
# back, beside `jq -c .` on the same file (goal: within 1.5 times).
# Pictures: 200 12-megapixel JPEGs, loaded, detected, aligned, described and
# thumbnailed on every core, beside Debian's facedetect (detection only, one
# process per core) on the same files (goal: no slower per picture).
# Detection per picture: the test pictures (and copies the tests make: the
# astronaut in grey and at 400 pixels, a 1600-pixel photo) searched at their
# own size and doubled, with the faces found, their boxes and scores, wall and
# CPU time of each pass, and the faces kept before (doubled only up to 400
# pixels, minimum score 0.5) and now (doubled up to 800, minimum 0.65).
# Grouping: integratePending over 20,000 and 100,000 new faces of different
# people, the same beside 1,000 named people, 20,000 faces ten a person, and
# mergeCandidates over 2,000 people; wall, CPU and peak memory of each (goal
# at 100,000: 30 s and 1 GiB). The peer is the grouping of an earlier commit
# (ORVEL_BENCH_BASE, default main) built from the same benchmark source, at
# 20,000 faces only (its pass is quadratic) unless ORVEL_BENCH_BASE_FULL=1.
#   bench/faces.sh [BUILD_DIR] [grouping]   (grouping: that section alone)
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
only=${2:-}
for tool in jq facedetect; do
  command -v "$tool" >/dev/null || apt-get install -y -q --no-install-recommends "$tool" >/dev/null
done
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target faces_bench faces_grouping_bench >/dev/null
bench=$(realpath "$build_dir/bench/faces_bench")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
format="%e %U %S"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

grouping() {
  local base=${ORVEL_BENCH_BASE:-main}
  echo "== grouping (peer: $base)"
  mkdir -p "$work/base"
  git archive "$base" | tar -x -C "$work/base"
  cp bench/faces_grouping_bench.cpp bench/CMakeLists.txt "$work/base/bench/"
  cmake -S "$work/base" -B "$work/base/build" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$work/base/build" -j4 --target faces_grouping_bench > "$work/base-build.log" ||
    { tail -20 "$work/base-build.log"; exit 1; }
  local cases=("distinct 20000" "named 20000" "grouped 20000" "merges" "distinct 100000" "named 100000")
  for c in "${cases[@]}"; do
    echo "$c:"
    /usr/bin/time -f "    peak %M KB" "$build_dir/bench/faces_grouping_bench" $c 2>&1 | sed 's/^/  now    /'
    if [[ $c != *100000 || ${ORVEL_BENCH_BASE_FULL:-0} == 1 ]]; then
      /usr/bin/time -f "    peak %M KB" "$work/base/build/bench/faces_grouping_bench" $c 2>&1 | sed 's/^/  before /'
    fi
  done
}
if [[ $only == grouping ]]; then
  grouping
  exit 0
fi

echo "== database"
for n in 10000 30000 60000; do
  "$bench" write "$n" "$work/faces-$n.json" > "$work/ours.txt"
  ours_write=$(awk '/^write/ { print $2 }' "$work/ours.txt")
  ours_read=$(awk '/^read/ { print $2 }' "$work/ours.txt")
  ours_write_cpu=$(awk '/^write/ { print $5 }' "$work/ours.txt")
  ours_read_cpu=$(awk '/^read/ { print $5 }' "$work/ours.txt")
  /usr/bin/time -f "$format" -o "$work/jq.txt" jq -c . "$work/faces-$n.json" > /dev/null
  read -r jq_wall jq_user jq_sys < "$work/jq.txt"
  jq_cpu=$(awk -v u="$jq_user" -v s="$jq_sys" 'BEGIN { print u + s }')
  size=$(du -h "$work/faces-$n.json" | cut -f1)
  echo "$n faces ($size):"
  sed 's/^/  orvel /' "$work/ours.txt"
  echo "  jq -c .: $jq_wall s wall, $jq_cpu s CPU"
  echo "  ratio to jq (goal 1.5 or less): write $(ratio "$ours_write" "$jq_wall") wall, $(ratio "$ours_write_cpu" "$jq_cpu") CPU;" \
    "read $(ratio "$ours_read" "$jq_wall") wall, $(ratio "$ours_read_cpu" "$jq_cpu") CPU"
done

echo "== pictures"
sample=${ORVEL_FACE_SAMPLE:-/usr/local/share/orvel/test-data/astronaut.png}
convert "$sample" -resize 4000x3000! -quality 90 "$work/base.jpg"
mkdir -p "$work/pictures"
for i in $(seq 1 200); do cp "$work/base.jpg" "$work/pictures/$i.jpg"; done
/usr/bin/time -f "  whole run: %e s wall, %U s user + %S s system CPU, %M KB peak" \
  "$bench" detect "$work"/pictures/*.jpg 2>&1 | sed 's/^/  orvel /'
/usr/bin/time -f "%e %U %S" -o "$work/fd.txt" \
  sh -c "ls '$work'/pictures/*.jpg | xargs -P $(nproc) -n 1 facedetect > /dev/null"
read -r fd_wall fd_user fd_sys < "$work/fd.txt"
echo "  facedetect: $fd_wall s wall, $(awk -v u="$fd_user" -v s="$fd_sys" 'BEGIN { print u + s }') s CPU"

echo "== detection per picture"
samples=$(dirname "$sample")
convert "$sample" -colorspace Gray "$work/astronaut-grey.png"
convert "$sample" -resize 400x400 "$work/astronaut-400.png"
convert "$samples/messi5.jpg" -resize 1600x1000! -quality 90 "$work/messi-1600.jpg"
"$bench" pictures "$samples"/astronaut.png "$samples"/camera.png "$samples"/chelsea.png "$samples"/coffee.png \
  "$samples"/messi5.jpg "$work/astronaut-grey.png" "$work/astronaut-400.png" "$work/base.jpg" "$work/messi-1600.jpg" |
  sed "s|$work/||; s|$samples/||; s/^/  /"

grouping
