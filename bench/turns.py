#!/usr/bin/env python3
# Times shell commands by turns: every round runs each command once, after
# PREPARE, so a change in a shared machine's load falls on all of them alike.
# Prints each command's median wall time, CPU (user + system, from wait4's
# resource usage in microseconds) and peak resident memory (the largest
# process of the command), then for each A/B the median of the rounds' own
# ratios, which moves less with the load than the ratio of the medians.
#   turns.py ROUNDS PREPARE NAME=COMMAND... [--ratio A/B]...
import os, statistics, subprocess, sys, tempfile, time

args = sys.argv[1:]
rounds, prepare = int(args[0]), args[1]
commands, ratios = {}, []
rest = args[2:]
while rest:
    arg = rest.pop(0)
    if arg == "--ratio":
        ratios.append(rest.pop(0).split("/"))
    else:
        name, command = arg.split("=", 1)
        commands[name] = command


peak_file = tempfile.NamedTemporaryFile(prefix="turns-peak-")


def run(command):
    subprocess.run(prepare, shell=True, check=True)
    start = time.perf_counter()
    # The peak through /usr/bin/time: a child forked from this script would
    # count the script's own memory, which it holds until its exec.
    child = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file.name, "sh", "-c", command],
                             stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if status != 0:
        sys.exit(f"failed: {command}")
    with open(peak_file.name) as peak:
        kib = int(peak.read().split()[-1])
    return time.perf_counter() - start, usage.ru_utime + usage.ru_stime, kib / 1024


times = {name: [] for name in commands}
for round in range(rounds + 1):
    for name, command in commands.items():
        measured = run(command)
        if round > 0:  # round 0 warms the caches
            times[name].append(measured)
width = max(len(name) for name in commands) + 2
for name, runs in times.items():
    wall = statistics.median(r[0] for r in runs)
    cpu = statistics.median(r[1] for r in runs)
    peak = statistics.median(r[2] for r in runs)
    print(f"  {name:{width}} {wall:.3f} s wall  {cpu:.3f} s CPU  {peak:.1f} MiB peak  (medians of {rounds} rounds)")
for a, b in ratios:
    pairs = list(zip(times[a], times[b]))
    wall = statistics.median(x[0] / y[0] for x, y in pairs)
    cpu = statistics.median(x[1] / y[1] for x, y in pairs)
    print(f"  {a}/{b}, median of each round's ratio: wall {wall:.2f}, CPU {cpu:.2f}")
