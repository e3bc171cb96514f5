#!/usr/bin/env bash
# The private vault and scrypt beside the tools a user would reach for:
#   scrypt  (16384, 8, 1, 32 bytes) beside `openssl kdf ... SCRYPT` (goal <= 1.5x)
#   lock    of 1 GiB in four files beside `age` encrypting them to a generated
#           recipient (goal <= 1.3x); `lock+remove` adds the check and removal
#           of the originals
#   unlock  beside `age -d` of the same files (goal <= 1.3x)
# and `openssl speed -evp aes-256-gcm` as the ceiling of the cipher alone.
# The lock syncs its blobs, the manifest and vault.json before it returns, so
# `age+sync` is shown too. Lock and unlock run twice: on a quiet disk, and
# ("@busy") while another process writes 2 GB to the same disk again and
# again. Commands of a part take turns, round after round, each timed by
# /usr/bin/time; medians of wall time and of CPU (user + system), peak RSS.
# BASE_BUILD_DIR, a build of another commit with its bench/vault_bench built,
# joins the turns as "base-…", for a before and after in one run.
#   bench/vault.sh [BUILD_DIR] [WORK_DIR] [ROUNDS] [BASE_BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
rounds=${3:-3}
if ! command -v age >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y age >/dev/null
fi
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 4 --target vault_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/vault_bench"
base=
if [ -n "${4:-}" ]; then
  base="$(cd "$4" && pwd)/bench/vault_bench"
  [ -x "$base" ] || { echo "no $base" >&2; exit 1; }
fi

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-vault-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/plain"
"$bench" generate "$src"
age-keygen -o "$work/age-key.txt" 2>/dev/null
recipient=$(age-keygen -y "$work/age-key.txt")
sync
echo "file system: $(stat -f -c %T "$work"); $(du -sh "$src" | cut -f1) in $(ls "$src" | wc -l) files"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

source bench/timed_rounds.sh

part ":" \
  orvel-scrypt "'$bench' scrypt" \
  openssl-kdf "openssl kdf -keylen 32 -kdfopt pass:password -kdfopt salt:salt -kdfopt n:16384 -kdfopt r:8 -kdfopt p:1 SCRYPT"

age_encrypt="for f in '$src'/*; do age -r '$recipient' -o '$work/age/'\$(basename \$f).age \$f; done"
age_decrypt="for f in '$work/age'/*; do age -d -i '$work/age-key.txt' -o '$work/out/'\$(basename \$f .age) \$f; done"

# Another program's writes to the same disk: 2 GB, again and again, in a
# process group of its own so that it stops with all its children.
noise=
start_noise() {
  setsid sh -c "while :; do dd if=/dev/zero of='$work/noise' bs=1M count=2048 status=none; rm -f '$work/noise'; done" &
  noise=$!
  sleep 2
}
stop_noise() {
  kill -- -"$noise" 2>/dev/null || true
  wait "$noise" 2>/dev/null || true
  rm -f "$work/noise"
}
trap 'stop_noise; rm -rf "$work"' EXIT

for disk in quiet busy; do
  at=""
  if [ "$disk" = busy ]; then at="@busy"; start_noise; fi
  locks=()
  for tool in orvel ${base:+base}; do
    program=$bench
    [ "$tool" = base ] && program=$base
    locks+=("$tool-lock$at" "'$program' lock '$src' '$work/vault' '$work/key'"
      "$tool-lock+remove$at" "'$program' lock '$work/copy' '$work/vault' '$work/key' remove")
  done
  part "rm -rf '$work/vault' '$work/age' '$work/copy' '$work/key'; mkdir -p '$work/age'; cp -r '$src' '$work/copy'; sync" \
    "${locks[@]}" \
    "age$at" "$age_encrypt" \
    "age+sync$at" "$age_encrypt && sync"

  # One vault and one set of age files to read back.
  rm -rf "$work/vault" "$work/age" "$work/key" "$work/copy"
  mkdir -p "$work/age"
  "$bench" lock "$src" "$work/vault" "$work/key" >/dev/null
  sh -c "$age_encrypt"
  sync
  unlocks=("orvel-unlock$at" "'$bench' unlock '$work/vault' '$work/key' '$work/out'")
  [ -n "$base" ] && unlocks+=("base-unlock$at" "'$base' unlock '$work/vault' '$work/key' '$work/out'")
  part "rm -rf '$work/out'; mkdir -p '$work/out'; sync" \
    "${unlocks[@]}" \
    "age-d$at" "$age_decrypt"
  if [ "$disk" = busy ]; then stop_noise; fi
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "ceiling: openssl speed -evp aes-256-gcm, 16 KiB blocks:"
openssl speed -seconds 2 -evp aes-256-gcm 2>/dev/null | tail -1

report <<'PY'
print(f"scrypt / openssl kdf: {ratio('orvel-scrypt', 'openssl-kdf')}  (goal <= 1.5)")
for at, disk in (("", "quiet disk"), ("@busy", "busy disk")):
    for tool in ("orvel", "base"):
        if tool + "-lock" + at not in median:
            continue
        print(f"{disk}, {tool}:")
        print(f"  lock / age: {ratio(tool + '-lock' + at, 'age' + at)}  (goal <= 1.3)")
        print(f"  lock / age+sync: {ratio(tool + '-lock' + at, 'age+sync' + at)}")
        print(f"  lock+remove / age: {ratio(tool + '-lock+remove' + at, 'age' + at)}  (goal <= 1.3)")
        print(f"  lock+remove / age+sync: {ratio(tool + '-lock+remove' + at, 'age+sync' + at)}")
        print(f"  unlock / age -d: {ratio(tool + '-unlock' + at, 'age-d' + at)}  (goal <= 1.3)")
PY
