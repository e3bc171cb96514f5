#!/usr/bin/env bash
# The device backup reader against the tools that do the same work, on one file system:
#   encrypted extraction of SIZE bytes vs `openssl enc -d -aes-256-cbc -nopad`  (goal: within 1.25x)
#   plain extraction vs `cp`                                                      (goal: within 1.25x)
#   10,000,000 PBKDF2-SHA256 rounds vs `openssl kdf`                             (goal: within 1.05x)
#   opening a manifest of ROWS rows vs a `sqlite3` SELECT of the same columns (goal: within 2.0x, CPU and
#   wall); peak memory (goal: at most 0.8x the database)
#   bench/iosbackup.sh [SIZE_MIB=1024] [ROWS=500000] [BUILD_DIR] [WORK_DIR]
# sqlite3 and openssl are installed here when missing, not by bootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
rows=${2:-500000}
build_dir=${3:-build-bench}
for tool in sqlite3 openssl hyperfine; do
  command -v "$tool" >/dev/null || sudo apt-get install -y "$tool"
done
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target iosbackup_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/iosbackup_bench"
work=$(mktemp -d "${4:-${TMPDIR:-/tmp}}/orvel-iosbackup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
size=$((size_mib * 1024 * 1024))
key=$(openssl rand -hex 32)
iv=00000000000000000000000000000000

head -c "$size" /dev/urandom > "$work/plain.bin"
openssl enc -aes-256-cbc -K "$key" -iv "$iv" -in "$work/plain.bin" -out "$work/cipher.bin"
big=$("$bench" make "$work/enc" "$key" "$size" 0)
mkdir -p "$(dirname "$big")"; mv "$work/cipher.bin" "$big"
plainbig=$("$bench" make "$work/plain" plain "$size" 0)
mkdir -p "$(dirname "$plainbig")"; cp "$work/plain.bin" "$plainbig"
sync

echo "== encrypted extraction of $size_mib MiB"
hyperfine --style basic --warmup 1 --runs 3 --prepare "rm -rf '$work/out'; sync" \
  -n orvel "'$bench' extract '$work/enc' 'correct horse' '$work/out'" \
  -n openssl "mkdir -p '$work/out'; openssl enc -d -aes-256-cbc -nopad -K $key -iv $iv -in '$big' -out '$work/out/x'"
echo "== plain extraction of $size_mib MiB"
hyperfine --style basic --warmup 1 --runs 3 --prepare "rm -rf '$work/out'; sync" \
  -n orvel "'$bench' extract '$work/plain' '$work/out'" \
  -n cp "mkdir -p '$work/out'; cp '$plainbig' '$work/out/x'"
echo "== 10,000,000 PBKDF2-SHA256 rounds"
hyperfine --style basic --runs 3 \
  -n orvel "'$bench' pbkdf2 10000000" \
  -n openssl "openssl kdf -keylen 32 -kdfopt digest:SHA256 -kdfopt pass:password -kdfopt salt:salt -kdfopt iter:10000000 PBKDF2"
echo "== manifest of $rows rows (goal: at most 2.0x sqlite3, peak memory at most 0.8x the database)"
"$bench" make "$work/rows" plain 1 "$rows" >/dev/null
db_kib=$(( $(stat -c %s "$work/rows/Manifest.db") / 1024 ))
echo "database $((db_kib / 1024)) MiB"
/usr/bin/time -f "orvel: %M KiB peak, %U s user, %S s system, %e s wall" "$bench" open "$work/rows" 2>"$work/open.time"
/usr/bin/time -f "sqlite3: %M KiB peak, %U s user, %S s system, %e s wall" \
  sqlite3 "$work/rows/Manifest.db" 'SELECT fileID, domain, relativePath, flags, file FROM Files' >/dev/null 2>"$work/select.time"
cat "$work/open.time" "$work/select.time"
awk -v db="$db_kib" '/^orvel:/ {printf "orvel peak %.2fx the database\n", $2 / db}' "$work/open.time"
hyperfine --style basic --runs 5 \
  -n orvel "'$bench' open '$work/rows'" \
  -n sqlite3 "sqlite3 '$work/rows/Manifest.db' 'SELECT fileID, domain, relativePath, flags, file FROM Files' > /dev/null"
