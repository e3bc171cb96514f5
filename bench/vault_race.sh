#!/usr/bin/env bash
# Two locks with removal of different folders into one vault, started
# together, round after round; afterwards every original must be where it was
# or come back from the vault, byte for byte. Run by hand, never in CI.
#   bench/vault_race.sh [BUILD_DIR] [ROUNDS] [WORK_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
rounds=${2:-50}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 4 --target vault_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/vault_bench"

work=$(mktemp -d "${3:-${TMPDIR:-/tmp}}/orvel-vault-race.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Three files of 8 MiB in each folder, so the two locks overlap.
make_folder() {
  mkdir -p "$work/$1"
  for i in 1 2 3; do head -c 8388608 /dev/urandom >"$work/$1/$i.bin"; done
}

lost_total=0 lost_rounds=0 refused=0
for round in $(seq 1 "$rounds"); do
  rm -rf "$work/vault" "$work/key" "$work/out" "$work/earlier" "$work/one" "$work/two" "$work/keep"
  mkdir -p "$work/earlier" "$work/keep"
  echo earlier >"$work/earlier/e.txt"
  "$bench" lock "$work/earlier" "$work/vault" "$work/key" >/dev/null
  make_folder one
  make_folder two
  cp -r "$work/one" "$work/keep/one"
  cp -r "$work/two" "$work/keep/two"

  "$bench" lock "$work/one" "$work/vault" "$work/key" remove >"$work/one.log" 2>&1 &
  first=$!
  "$bench" lock "$work/two" "$work/vault" "$work/key" remove >"$work/two.log" 2>&1 &
  second=$!
  wait "$first" || true
  wait "$second" || true
  refused=$((refused + $(cat "$work/one.log" "$work/two.log" | grep -c "Another lock or unlock" || true)))

  "$bench" unlock "$work/vault" "$work/key" "$work/out" >"$work/unlock.log" 2>&1 || true
  lost=0
  for folder in one two; do
    for i in 1 2 3; do
      original="$work/keep/$folder/$i.bin"
      if cmp -s "$original" "$work/$folder/$i.bin"; then continue; fi
      if [ -e "$work/out/$folder/$i.bin" ] && cmp -s "$original" "$work/out/$folder/$i.bin"; then continue; fi
      lost=$((lost + 1))
    done
  done
  if [ "$lost" -gt 0 ]; then
    lost_total=$((lost_total + lost))
    lost_rounds=$((lost_rounds + 1))
  fi
  echo "round $round: $(tr '\n' ' ' <"$work/one.log") | $(tr '\n' ' ' <"$work/two.log") | lost $lost"
done
echo "originals lost: $lost_total in $lost_rounds of $rounds rounds; locks refused while the other ran: $refused"
