# Sourced by the bench scripts that time commands by turns with /usr/bin/time.
# The caller sets $rounds and $work; the times gather in $work/times.txt.

# part PREPARE NAME COMMAND [NAME COMMAND ...]: one warm-up round, then $rounds
# timed ones. The commands of a part take turns, round after round, so whatever
# else runs on a shared machine hits every tool alike; PREPARE runs before each.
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
        /usr/bin/time -a -o "$work/times.txt" -f "$name %e %U %S %M" sh -c "$command" >/dev/null
      fi
    done
  done
}

# report <<'PY' … PY: prints the median wall time and CPU (user + system) of
# every command timed, with its largest peak RSS, then runs the Python read from standard input with
# `median` (name -> (wall, cpu)) and `ratio(a, b)` (b a name or a (wall, cpu)
# pair) at hand.
report() {
  local extra
  extra=$(cat)
  python3 - "$work/times.txt" "$extra" <<'PY'
import statistics, sys
runs = {}
for line in open(sys.argv[1]):
    name, wall, user, system, rss = (line.split() + ["0"])[:5]
    runs.setdefault(name, []).append((float(wall), float(user) + float(system), int(rss)))
median = {name: (statistics.median(r[0] for r in rs), statistics.median(r[1] for r in rs)) for name, rs in runs.items()}
width = max(len(name) for name in median) + 2
for name, (wall, cpu) in median.items():
    rss = max(r[2] for r in runs[name]) / 1024
    print(f"{name:{width}} wall {wall:7.3f} s   CPU {cpu:7.3f} s   peak RSS {rss:6.1f} MiB   ({len(runs[name])} runs)")
def ratio(a, b):
    b = median[b] if isinstance(b, str) else b
    return f"wall {median[a][0] / b[0]:.2f}x, CPU {median[a][1] / b[1]:.2f}x"
exec(sys.argv[2])
PY
}
