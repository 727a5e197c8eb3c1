#!/usr/bin/env python3
"""Prints the benchmark's tables from what bench/run.sh left in RESULTS.

  summarize.py RESULTS --time SHAPE... --slow SHAPE... --cold SHAPE...
               --memory SHAPE... --calls SHAPE... --rows SHAPE...
"""
import json
import os
import sys

CPU_SETS = ["all", "two", "one"]


def read(results, name):
    with open(os.path.join(results, name)) as f:
        return f.read()


def medians(results, mode, shape, cpus):
    data = json.loads(read(results, f"time-{mode}-{shape}-{cpus}.json"))
    return {r["command"]: r["median"] for r in data["results"]}


def time_table(results, tools, mode, shapes, cpu_sets):
    print(f"\nMedian time as a ratio to du's in the same run, {mode} cache (lower is faster):\n")
    print("| shape | CPUs | du (s) | " + " | ".join(tools) + " | load |")
    print("|---|---|---:|" + "---:|" * len(tools) + "---|")
    for shape in shapes:
        for cpus in cpu_sets:
            m = medians(results, mode, shape, cpus)
            ratios = " | ".join(f"{m[t] / m['du']:.2f}" for t in tools)
            load = read(results, f"load-{mode}-{shape}-{cpus}").strip()
            print(f"| {shape} | {cpus} | {m['du']:.3f} | {ratios} | {load} |")


def slow_table(results, tools, shapes):
    """The slow file system's rows in seconds, since a walk that keeps many
    requests in flight takes a small share of du's time; and kelvo against
    gdu, the peer that keeps many in flight too."""
    timed = [t for t in tools if t in medians(results, "warm", shapes[0], "all")]
    print("\nSlow file system (slowfs), median time in seconds, and kelvo's over gdu's:\n")
    print("| shape | CPUs | " + " | ".join(timed) + " | kelvo / gdu | load |")
    print("|---|---|" + "---:|" * len(timed) + "---:|---|")
    for shape in shapes:
        for cpus in CPU_SETS:
            m = medians(results, "warm", shape, cpus)
            times = " | ".join(f"{m[t]:.2f}" for t in timed)
            load = read(results, f"load-warm-{shape}-{cpus}").strip()
            print(f"| {shape} | {cpus} | {times} | {m['kelvo'] / m['gdu']:.2f} | {load} |")
    print()
    for shape in shapes:
        print(f"- {shape}, requests served in all: {read(results, f'slowfs-{shape}').strip()}")


def median_rss(results, shape, tool, prefix="rss"):
    # time adds a line of its own before the figure of a run that ended
    # with a status other than 0 (4, nothing to report, for empty trees).
    runs = sorted(int(v) for v in read(results, f"{prefix}-{shape}-{tool}").split() if v.isdigit())
    return runs[len(runs) // 2]


def memory_table(results, tools, shapes):
    print("\nPeak resident memory in KiB (/usr/bin/time -f %M, no address randomisation, median of three runs):\n")
    print("| shape | " + " | ".join(tools) + " |")
    print("|---|" + "---:|" * len(tools))
    for shape in shapes:
        cells = " | ".join(str(median_rss(results, shape, t)) for t in tools)
        print(f"| {shape} | {cells} |")


def total_calls(strace_output):
    line = [l for l in strace_output.splitlines() if l.rstrip().endswith("total")][-1]
    return int(line.split()[3])


def calls_table(results, tools, shapes):
    print("\nSystem calls per non-directory entry (strace -c -f):\n")
    print("| shape | entries | " + " | ".join(tools) + " |")
    print("|---|---:|" + "---:|" * len(tools))
    for shape in shapes:
        entries = int(read(results, f"entries-{shape}"))
        cells = " | ".join(
            f"{total_calls(read(results, f'strace-{shape}-{t}')) / entries:.2f}" for t in tools)
        print(f"| {shape} | {entries:,} | {cells} |")


def rows_table(results, shapes):
    """kelvo beside the floor (the minimal walker) on the start directories of many rows, in
    seconds and as a ratio, and the peak memory of each in MiB."""
    data = json.loads(read(results, f"rows-time-{shapes[0]}-all.json"))
    tools = [r["command"] for r in data["results"]]
    print("\nRows: median time in seconds, kelvo's over the floor's, and peak resident memory in MiB"
          " (/usr/bin/time -f %M, setarch -R, median of three runs):\n")
    print("| shape | CPUs | " + " | ".join(f"{t} (s)" for t in tools) + " | kelvo / floor | "
          + " | ".join(f"{t} (MiB)" for t in tools) + " | load |")
    print("|---|---|" + "---:|" * (2 * len(tools) + 1) + "---|")
    for shape in shapes:
        for cpus in CPU_SETS:
            data = json.loads(read(results, f"rows-time-{shape}-{cpus}.json"))
            m = {r["command"]: r["median"] for r in data["results"]}
            times = " | ".join(f"{m[t]:.3f}" for t in tools)
            rss = " | ".join(f"{median_rss(results, f'{shape}-{cpus}', t, 'rows-rss') / 1024:.1f}" for t in tools)
            load = read(results, f"rows-load-{shape}-{cpus}").strip()
            print(f"| {shape} | {cpus} | {times} | {m['kelvo'] / m['floor']:.2f} | {rss} | {load} |")


def lists(argv):
    """The shapes after each --name, by name."""
    named, current = {}, None
    for arg in argv:
        if arg.startswith("--"):
            current = named.setdefault(arg[2:], [])
        elif current is None:
            sys.exit(__doc__)
        else:
            current.append(arg)
    return named


def main(argv):
    if len(argv) < 2:
        sys.exit(__doc__)
    results, named = argv[1], lists(argv[2:])
    if named.get("rows"):
        rows_table(results, named["rows"])
        if len(named) == 1:
            return
    tools = read(results, "tools").split()
    if named.get("time"):
        time_table(results, tools, "warm", named["time"], CPU_SETS)
    if named.get("slow"):
        slow_table(results, tools, named["slow"])
    if named.get("cold"):
        time_table(results, tools, "cold", named["cold"], ["all"])
    if named.get("memory"):
        memory_table(results, tools, named["memory"])
    if named.get("calls"):
        calls_table(results, tools, named["calls"])


if __name__ == "__main__":
    main(sys.argv)
