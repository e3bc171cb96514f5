#!/usr/bin/env bash
# The Search page's model over a 200,000-row index, offscreen, one run:
#   search   each query typed into SearchModel (its page shown): from the search
#            the typing delay starts to the list published on the main thread,
#            wall and process CPU, beside sqlite3 running the same count and
#            page statements on the same index (.timer: real, user + sys);
#            goal <= 1.5x
#   stalls   the longest main-thread stall during those searches and during an
#            indexing run of a generated vault (goal under 16 ms)
# Whole processes are timed by /usr/bin/time as well (the model's includes the
# 0.22 s typing delay of each query).
#   bench/search_page.sh [BUILD_DIR] [WORK_DIR] [ROWS QUERIES VAULT_FILES]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-build-bench}
rows=${3:-200000}
queries=${4:-30}
vault_files=${5:-5000}
if ! command -v sqlite3 >/dev/null; then
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=300 install -y --no-install-recommends sqlite3 >/dev/null
fi
cmake -S . -B "$build_dir" -G Ninja -DORVEL_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build_dir" --parallel 3 --target search_page_bench >/dev/null || { echo "build failed" >&2; exit 1; }
bench="$(cd "$build_dir" && pwd)/bench/search_page_bench"

work=$(mktemp -d "${2:-${TMPDIR:-/tmp}}/orvel-search-page-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A home of its own: the page reads settings, the model user defaults.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$work/vault"
"$bench" fill "$work/index.sqlite" "$rows"
for i in $(seq 1 "$vault_files"); do
  d="$work/vault/d$((i / 500))"
  [ -d "$d" ] || mkdir -p "$d"
  printf 'note %d about the garden, the invoice and the trip\n' "$i" >"$d/note$i.txt"
done
mapfile -t words < <("$bench" words "$queries")
"$bench" sql "${words[@]}" >"$work/statements.sql"
sync
# Warm the cache for both.
cat "$work/index.sqlite" "$work/index.sqlite-wal" >/dev/null 2>&1 || true
sqlite3 "$work/index.sqlite" <"$work/statements.sql" >/dev/null

uptime
/usr/bin/time -f '%e %U %S' -o "$work/sqlite.time" sqlite3 "$work/index.sqlite" <"$work/statements.sql" >"$work/sqlite.out"
/usr/bin/time -f '%e %U %S' -o "$work/orvel.time" "$bench" model "$work/index.sqlite" "$work/vault" "${words[@]}" \
  | tee "$work/orvel.out"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"

python3 - "$work" <<'PY'
import re, sys
work = sys.argv[1]
real = cpu = 0.0
for line in open(f"{work}/sqlite.out", errors="replace"):
    m = re.match(r"Run Time: real ([\d.]+) user ([\d.]+) sys ([\d.]+)", line)
    if m:
        real += float(m.group(1)); cpu += float(m.group(2)) + float(m.group(3))
ours = next(l for l in open(f"{work}/orvel.out") if l.startswith("ORVEL ")).split()
wall, ocpu = float(ours[1]), float(ours[2])
print(f"sqlite3 count+page statements: {real:.3f} s wall, {cpu:.3f} s CPU")
print(f"SearchModel start to published: {wall:.3f} s wall, {ocpu:.3f} s CPU")
print(f"ratio: wall {wall / real:.2f}x, CPU {ocpu / cpu:.2f}x  (goal <= 1.5)")
for name in ("sqlite", "orvel"):
    e, u, s = open(f"{work}/{name}.time").read().split()
    print(f"whole process {name:7}: {float(e):.2f} s wall, {float(u) + float(s):.2f} s CPU")
PY
