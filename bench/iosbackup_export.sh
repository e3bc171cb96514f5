#!/usr/bin/env bash
# The device backup export against sqlite3 reading the same rows:
#   MESSAGES messages in CHATS conversations exported as CSV vs `sqlite3 -readonly -csv` running the
#   messages join ordered by conversation and date (goal: at most 2x); HTML + CSV reported too.
#   Peak memory of opening the database (heaptrack; goal: at most 1.1x the file size).
#   One message of LARGE_MIB MiB exported as HTML + CSV: the peak memory the export adds over opening
#   the database (goal: under twice the message).
#   bench/iosbackup_export.sh [MESSAGES=1000000] [CHATS=5000] [BUILD_DIR] [WORK_DIR] [LARGE_MIB=120]
# sqlite3, hyperfine and heaptrack are installed here when missing, not by bootstrap.
set -euo pipefail
cd "$(dirname "$0")/.."
messages=${1:-1000000}
chats=${2:-5000}
build_dir=${3:-build-bench}
large_mib=${5:-120}
for tool in sqlite3 hyperfine heaptrack; do
  command -v "$tool" >/dev/null || sudo apt-get install -y "$tool"
done
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --target iosbackup_export_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/iosbackup_export_bench"
work=$(mktemp -d "${4:-${TMPDIR:-/tmp}}/orvel-export-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

db=$("$bench" make "$work" "$messages" "$chats")
ls -l "$db" | awk '{printf "sms.db %d MiB\n", $5 / 1048576}'
query="SELECT j.chat_id, m.ROWID, h.id, m.guid, m.text, m.attributedBody, m.date, m.is_from_me, m.service,
 m.item_type, m.group_title, m.associated_message_guid, m.associated_message_type, m.associated_message_emoji
 FROM chat_message_join j JOIN message m ON m.ROWID = j.message_id LEFT JOIN handle h ON h.ROWID = m.handle_id
 ORDER BY j.chat_id, m.date, m.ROWID"

echo "== $messages messages in $chats conversations"
hyperfine --style basic --warmup 1 --runs 3 --prepare "rm -rf '$work/out'; mkdir '$work/out'" \
  -n orvel-csv "'$bench' export '$work/backup' '$work/out' csv" \
  -n orvel-html-csv "'$bench' export '$work/backup' '$work/out' both" \
  -n sqlite3 "sqlite3 -readonly -csv '$db' \"$query\" > '$work/sqlite.csv'"

echo "== peak memory of opening sms.db"
heaptrack -o "$work/heap" "$bench" open "$work/backup" >/dev/null
heaptrack_print "$work/heap".* 2>/dev/null | grep -E "peak heap memory consumption"

echo "== one message of $large_mib MiB, HTML + CSV"
"$bench" large "$work/large" "$large_mib" >/dev/null
ls -l "$work/large/sms.db" | awk '{printf "sms.db %d MiB\n", $5 / 1048576}'
rm -rf "$work/large-out"; mkdir "$work/large-out"
/usr/bin/time -f "open: %M KiB peak, %U s user, %S s system, %e s wall" \
  "$bench" open "$work/large/backup" >/dev/null 2>"$work/open.time" || true
/usr/bin/time -f "export: %M KiB peak, %U s user, %S s system, %e s wall" \
  "$bench" export "$work/large/backup" "$work/large-out" both >/dev/null 2>"$work/export.time"
cat "$work/open.time" "$work/export.time"
awk -v mib="$large_mib" '/^open:/ {o = $2} /^export:/ {e = $2}
  END {printf "the export adds %d MiB over opening: %.2fx the message\n", (e - o) / 1024, (e - o) / 1024 / mib}' \
  "$work/open.time" "$work/export.time"
