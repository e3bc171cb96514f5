#!/usr/bin/env bash
# The search engine beside the tools a user would reach for, one run each over a
# generated corpus (20,000 texts, 1,000 PDFs, 500 DOCX by default), warm cache:
#   index    a full indexing run, recognition off, beside recollindex on the
#            same documents (goal <= 1.0x); both document counts are printed
#   query    50 queries (one word, two words, a prefix, a kind or a date filter),
#            one process each printing the first page with snippets, beside
#            recollq -A on its index (goal <= 1.0x)
#   rerun    a warm re-run (everything unchanged) beside
#            find -type f -printf '%s %T@\n' (goal <= 3x)
#   pdf      PDF text through the helpers beside pdftotext per file (goal <= 1.0x)
#   ocr      text recognition through the helpers beside tesseract per picture,
#            both OMP_THREAD_LIMIT=1 (goal <= 1.2x)
#   classes  per query class (one letter, prefix, one word, two words, 20
#            terms, a word among PDFs): in process p50/p95 alone and while a
#            writer rewrites 256 files a transaction (goal: p95 under 250 ms
#            alone, 400 ms while writing); then one process per query, p50/p95
#            of wall and CPU, beside recollq -A on its index of the same corpus
#   latency  in-process search p50/p95 on 200,000 rows, 1- and 3-letter prefixes
#   long     long bodies (one 200 KB file of one repeated word, 60 files of
#            200 KB of English): every search of 1-3 letters in process
#            (goal: p95 under 300 ms), how soon a replaced search stops (goal:
#            within 20 ms), writes alone and beside searches (goal: no slower
#            beside them); then the same queries one process each, with
#            snippets, beside recollq -A on the same bodies (goal <= 1.0x)
# Every command is timed by /usr/bin/time: wall time and CPU (user + system).
#   bench/search.sh [BUILD_DIR] [WORK_DIR] [TEXTS PDFS DOCX IMAGES ROWS]
#   bench/search.sh [BUILD_DIR] [WORK_DIR] long      only the long bodies
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
only_long=false
if [ "${3:-}" = long ]; then
  only_long=true
  set -- "$1" "$2"
fi
texts=${3:-20000}
pdfs=${4:-1000}
docs=${5:-500}
images=${6:-40}
rows=${7:-200000}
missing=()
for tool in recollindex:recollcmd pdftotext:poppler-utils tesseract:tesseract-ocr; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
# recoll reads DOCX through its Python filter, which needs lxml.
python3 -c 'import lxml' 2>/dev/null || missing+=(python3-lxml)
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends "${missing[@]}" >/dev/null
fi
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 3 --target search_bench search_engine_bench search_query_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/search_bench"
# Indexing and queries: programs without the decoders' libraries.
engine="$(cd "$build_dir" && pwd)/bench/search_engine_bench"
query="$(cd "$build_dir" && pwd)/bench/search_query_bench"

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-search-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

timed() { # name command...
  local name=$1
  shift
  /usr/bin/time -a -o "$work/times.txt" -f "$name %e %U %S" "$@"
}

# Long bodies: the first letters a person types, where every body matches.
long_case() {
  local long="$work/long" lconf="$work/recoll-long"
  local queries=(t th the a an and s st sta w wh whi o of or i in is c co con p pr pro)
  "$bench" long "$long"
  "$bench" longsearch "$long" "$work/long.sqlite" "${queries[@]}"
  mkdir -p "$lconf"
  printf 'topdirs = %s\nloglevel = 1\n' "$long" >"$lconf/recoll.conf"
  recollindex -c "$lconf" >/dev/null 2>&1
  printf '%s\n' "${queries[@]}" >"$work/long-queries.txt"
  cat $(find "$long" -type f) >/dev/null # warm cache
  timed orvel-long sh -c "while IFS= read -r q; do '$query' '$work/long.sqlite' \"\$q\"; done <'$work/long-queries.txt'" >/dev/null
  timed recollq-long sh -c "while IFS= read -r q; do recollq -c '$lconf' -A -n 50 \"\$q*\"; done <'$work/long-queries.txt'" >/dev/null 2>&1
}

report() { # pairs of names and goals: a b goal ...
  python3 - "$work/times.txt" "$@" <<'PY'
import sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, user, system = line.split()
    runs[name] = (float(wall), float(user) + float(system))
for name, (wall, cpu) in runs.items():
    print(f"{name:12} wall {wall:8.2f} s   CPU {cpu:8.2f} s")
pairs = sys.argv[2:]
for a, b, goal in zip(pairs[0::3], pairs[1::3], pairs[2::3]):
    print(f"{a} / {b}: wall {runs[a][0] / runs[b][0]:.2f}x, CPU {runs[a][1] / runs[b][1]:.2f}x  (goal <= {goal})")
PY
}

if $only_long; then
  echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
  long_case
  echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
  report orvel-long recollq-long 1.0
  exit 0
fi

corpus="$work/corpus"
"$bench" generate "$corpus" "$texts" "$pdfs" "$docs" 0
"$bench" generate "$work/pictures" 0 0 0 "$images" >/dev/null
conf="$work/recoll"
mkdir -p "$conf"
cat >"$conf/recoll.conf" <<EOF
topdirs = $corpus
loglevel = 1
excludedmimetypes = inode/directory
EOF
echo "file system: $(stat -f -c %T "$work"); $(du -sh "$corpus" | cut -f1) in $(find "$corpus" -type f | wc -l) files"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
cat $(find "$corpus" "$work/pictures" -type f) >/dev/null # warm cache

timed orvel-index "$engine" index "$corpus" "$work/index.sqlite" | tee "$work/orvel-index.txt"
timed recollindex recollindex -c "$conf" >/dev/null 2>&1
orvel_docs=$(sed -n 's/^scanned \([0-9]*\).*/\1/p' "$work/orvel-index.txt")
# recollq says "21500 results (printing  2000 max):" on its standard output.
recoll_docs=$(recollq -c "$conf" -Q -E 'dir:/ -mime:inode/directory' 2>&1 | sed -n 's/^\([0-9]*\) results.*/\1/p')
echo "documents: orvel $orvel_docs, recoll $recoll_docs"
echo "index size: orvel $(du -cm "$work"/index.sqlite* | tail -1 | cut -f1) MB (with its log), recoll $(du -sm "$conf" | cut -f1) MB"

# Parallel query lists: our plain words, recoll's query language.
orvel_queries=() recoll_queries=()
add() { orvel_queries+=("$1"); recoll_queries+=("$2"); }
for word in invoice receipt contract holiday budget tax report meeting garden insurance; do add "$word" "$word"; done
for pair in "invoice tax" "budget report" "holiday garden" "contract meeting" "insurance receipt" \
  "tax report" "garden budget" "meeting invoice" "receipt holiday" "report contract"; do
  add "$pair" "$pair"
done
for prefix in inv rec con hol bud rep mee gar ins kalo; do add "$prefix" "$prefix*"; done
for word in invoice receipt contract holiday budget; do add "$word pdf" "$word ext:pdf"; done
for word in tax report meeting garden insurance; do add "$word docx" "$word ext:docx"; done
for year in 2019 2020 2021 2022 2023 2024 2020 2021 2022 2023; do
  add "invoice in $year" "invoice date:$year-01-01/$year-12-31"
done
printf '%s\n' "${orvel_queries[@]}" >"$work/orvel-queries.txt"
printf '%s\n' "${recoll_queries[@]}" >"$work/recoll-queries.txt"
echo "queries: ${#orvel_queries[@]}"
timed orvel-query sh -c "while IFS= read -r q; do '$query' '$work/index.sqlite' \"\$q\"; done <'$work/orvel-queries.txt'" >/dev/null
timed recollq sh -c "while IFS= read -r q; do recollq -c '$conf' -A -n 50 \"\$q\"; done <'$work/recoll-queries.txt'" >/dev/null 2>&1

# Query classes: in process on a copy (the writer changes it), then one process per query beside recollq.
cp "$work/index.sqlite" "$work/classes.sqlite"
/usr/bin/time -f "classes in process: wall %e s, CPU %U s + %S s, peak RSS %M KB" "$bench" classes "$work/classes.sqlite"
rm -f "$work"/classes.sqlite*
python3 - "$query" "$work/index.sqlite" "$conf" <<'PY'
import os, subprocess, sys, time
query, db, conf = sys.argv[1:4]
words = "invoice receipt contract holiday budget tax report meeting garden insurance".split()
classes = [
    ("one letter", [(l, l + "*") for l in "bcdghiklmnopqrstvz"]),
    ("prefix", [(p, p + "*") for p in "inv rec con hol bud rep mee gar ins kalo mi ne su ta po de va ri".split()]),
    ("one word", [(w, w) for w in words]),
    ("two words", [(a + " " + b, a + " " + b) for a, b in zip(words, words[3:] + words[:3])]),
    ("20 terms", [(" ".join(words[i:] + words[:i] + words[:10]),) * 2 for i in range(5)]),
    ("word + pdf", [(w + " pdf", w + " ext:pdf") for w in words[:5]]),
]
def timed(command):
    start = time.monotonic()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return (time.monotonic() - start) * 1000, (usage.ru_utime + usage.ru_stime) * 1000, usage.ru_maxrss
def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, len(values) * p // 100)]
print("one process per query, three rounds (ms; wall p50/p95, CPU p50/p95, peak RSS):")
for name, pairs in classes:
    for tool in ("orvel", "recollq"):
        walls, cpus, rss = [], [], 0
        for _ in range(3):
            for ours, theirs in pairs:
                command = [query, db, ours] if tool == "orvel" else ["recollq", "-c", conf, "-A", "-n", "50", theirs]
                wall, cpu, peak = timed(command)
                walls.append(wall); cpus.append(cpu); rss = max(rss, peak)
        print(f"  {name:10} {tool:8} wall {pct(walls, 50):7.1f} / {pct(walls, 95):7.1f}   "
              f"CPU {pct(cpus, 50):7.1f} / {pct(cpus, 95):7.1f}   peak RSS {rss // 1024} MB")
PY

timed orvel-rerun "$engine" index "$corpus" "$work/index.sqlite" >/dev/null
timed find find "$corpus" -type f -printf '%s %T@\n' >/dev/null

find "$corpus" -name '*.pdf' | sort >"$work/pdfs.txt"
timed orvel-pdf sh -c "xargs -d '\n' '$bench' pdf <'$work/pdfs.txt'" >/dev/null
timed pdftotext sh -c "while IFS= read -r f; do pdftotext -q \"\$f\" -; done <'$work/pdfs.txt'" >/dev/null

find "$work/pictures" -name '*.png' | sort >"$work/pngs.txt"
export OMP_THREAD_LIMIT=1
timed orvel-ocr sh -c "xargs -d '\n' '$bench' ocr <'$work/pngs.txt'" >/dev/null
timed tesseract sh -c "while IFS= read -r f; do tesseract \"\$f\" - 2>/dev/null; done <'$work/pngs.txt'" >/dev/null
unset OMP_THREAD_LIMIT

"$bench" latency "$work/rows.sqlite" "$rows"
long_case
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

report orvel-index recollindex 1.0 orvel-query recollq 1.0 orvel-rerun find 3 orvel-pdf pdftotext 1.0 \
  orvel-ocr tesseract 1.2 orvel-long recollq-long 1.0
