#!/usr/bin/env bash
# The rules engine's pass (20 rules, one a regular expression, over 4000 names,
# in process) beside what a user would script for the same filing decisions:
# `find -maxdepth 1 -printf` piped into one awk program holding the 20 rules.
#   bench/rules_engine.sh [BUILD_DIR] [RUNS=20]
# Goal: at most 20 ms per run.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
runs=${2:-20}
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 4 --target rules_engine_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$build_dir/bench/rules_engine_bench"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

out=$("$bench" "$runs" "$work")
echo "$out"
orvel_ms=$(sed -n 's/.*median \([0-9.]*\) ms.*/\1/p' <<<"$out")

# The same 20 rules in awk: first match wins, destination with year and month.
cat > "$work/rules.awk" <<'AWK'
BEGIN { FS = "\t" }
{
  name = $1; lname = tolower(name); size = $2; mtime = $3
  n = split(lname, parts, "."); ext = n > 1 ? parts[n] : ""
  year = strftime("%Y", mtime); month = strftime("%m", mtime); age = (now - mtime) / 86400
  dest = ""
  if (lname ~ /invoice/ && ext == "pdf") dest = "People/Ann/Documents/Invoices/" year
  else if (lname ~ /^screenshot/) dest = "People/Ann/Pictures/Screenshots/" year "-" month
  else if (lname ~ /receipt/ || lname ~ /order confirmation/) dest = "People/Ann/Documents/Receipts/" year
  else if (ext == "epub" || ext == "mobi") dest = "People/Ann/Books/Ebooks"
  else if (ext ~ /^(psd|ai|sketch|fig|xd|indd)$/) dest = "People/Ann/Design/Files/" ext
  else if (name ~ /^scan[ \t]+[0-9][0-9][0-9][0-9]/) dest = "People/Ann/Scans/" year
  else if (lname ~ /^budget/ && (ext == "xlsx" || ext == "numbers")) dest = "Money"
  else if (lname ~ /draft/ && age < 30) dest = "Drafts/" month
  else if (lname ~ /\.txt$/ && age > 365) dest = "Archive/" year
  else if ((ext == "mp4" || ext == "mov") && size > 40000000) dest = "Video/Big"
  else if ((ext == "jpg" || ext == "png") && size < 100000) dest = "Thumbs"
  else if (ext == "dmg" || ext == "iso") dest = "Installers/" ext
  else if (ext == "zip" || ext == "tar" || ext == "gz") dest = "Archives/" year "-" month
  else if (lname ~ /resume/) dest = "Career/" month
  else if (lname ~ /^report/ || lname ~ /final/) dest = "Reports"
  else if (FILENAME ~ /Other/) dest = "Other"
  else if (ext == "docx" || ext == "pages" || ext == "odt") dest = "Docs/document"
  else if (lname ~ /photo/ && (ext == "jpg" || ext == "png")) dest = "Photos/" year
  else if ((ext == "mp4" || ext == "mov") && age > 10) dest = "Movies"
  else dest = "Inbox/other/" ext
  print $4 "\t" dest
}
AWK
hyperfine --style basic --warmup 1 --runs 10 --export-json "$work/times.json" \
  -n find+awk "find '$work/Downloads' -mindepth 1 -maxdepth 1 -printf '%f\t%s\t%T@\t%p\n' | awk -v now=\$(date +%s) -f '$work/rules.awk' >/dev/null" \
  >/dev/null
python3 - "$work/times.json" "$orvel_ms" <<'PY'
import json, sys
peer = json.load(open(sys.argv[1]))["results"][0]
orvel = float(sys.argv[2]) / 1000
print(f"orvel {orvel * 1000:.1f} ms (median, in process), find+awk {peer['median'] * 1000:.1f} ms (median, processes); "
      f"orvel/(find+awk) {orvel / peer['median']:.2f}; goal 20 ms: orvel/goal {orvel / 0.020:.2f}")
PY
