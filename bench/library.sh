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

# part PREPARE NAME COMMAND [NAME COMMAND ...]: one warm-up round, then $rounds timed ones.
part() {
  local prepare=$1
  shift
  for round in $(seq 0 "$rounds"); do
    local args=("$@")
    while [ ${#args[@]} -gt 0 ]; do
      local name=${args[0]} command=${args[1]}
      args=("${args[@]:2}")
      eval "$prepare"
      if [ "$round" -eq 0 ]; then
        sh -c "$command" >/dev/null
      else
        /usr/bin/time -a -o "$work/times.txt" -f "$name %e %U %S" sh -c "$command" >/dev/null
      fi
    done
  done
}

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

python3 - "$work/times.txt" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, user, system = line.split()
    runs.setdefault(name, []).append((float(wall), float(user) + float(system)))
median = {name: (statistics.median(w for w, _ in r), statistics.median(c for _, c in r)) for name, r in runs.items()}
for name, (wall, cpu) in median.items():
    print(f"{name:12} wall {wall:7.3f} s   CPU {cpu:7.3f} s   ({len(runs[name])} runs)")
def ratio(a, b):
    return f"wall {median[a][0] / b[0]:.2f}x, CPU {median[a][1] / b[1]:.2f}x"
peers = (median["find"][0] + median["exiv2"][0], median["find"][1] + median["exiv2"][1])
print(f"scan / (find + exiv2): {ratio('orvel-scan', peers)}  (goal <= 1.2)")
print(f"hash / sha256sum: {ratio('orvel-hash', median['sha256sum'])}  (goal <= 1.1)")
print(f"run / cp: {ratio('orvel-run', median['cp'])}  (goal <= 1.3)")
print(f"run / cp+sync: {ratio('orvel-run', median['cp+sync'])}")
print(f"run / rsync: {ratio('orvel-run', median['rsync'])}  (goal < 1)")
PY
