#!/usr/bin/env python3
"""Prints the benchmark's tables from what bench/run.sh left in RESULTS.

  summarize.py RESULTS TREE...
"""
import json
import os
import re
import sys

TOOLS = ["kelvo", "kelvo-portable", "du", "find", "gdu", "ncdu"]
CPU_SETS = ["all", "two", "one"]


def read(results, name):
    with open(os.path.join(results, name)) as f:
        return f.read()


def medians(results, tree, cpus):
    data = json.loads(read(results, f"time-{tree}-{cpus}.json"))
    return {r["command"]: r["median"] for r in data["results"]}


def time_table(results, trees):
    print("\nMedian time as a ratio to du's in the same run (lower is faster):\n")
    print("| tree | CPUs | du (s) | " + " | ".join(TOOLS) + " | load |")
    print("|---|---|---:|" + "---:|" * len(TOOLS) + "---|")
    for tree in trees:
        for cpus in CPU_SETS:
            m = medians(results, tree, cpus)
            ratios = " | ".join(f"{m[t] / m['du']:.2f}" for t in TOOLS)
            load = read(results, f"load-{tree}-{cpus}").strip()
            print(f"| {tree} | {cpus} | {m['du']:.3f} | {ratios} | {load} |")


def median_rss(results, tree, tool):
    runs = sorted(int(v) for v in read(results, f"rss-{tree}-{tool}").split())
    return runs[len(runs) // 2]


def memory_table(results, trees):
    print("\nPeak resident memory in KiB (/usr/bin/time -f %M, no address randomisation, median of three runs):\n")
    print("| tree | " + " | ".join(TOOLS) + " |")
    print("|---|" + "---:|" * len(TOOLS))
    for tree in trees:
        cells = " | ".join(str(median_rss(results, tree, t)) for t in TOOLS)
        print(f"| {tree} | {cells} |")


def total_calls(strace_output):
    line = [l for l in strace_output.splitlines() if l.rstrip().endswith("total")][-1]
    return int(line.split()[3])


def syscall_table(results):
    entries = int(read(results, "entries-big"))
    print(f"\nSystem calls per non-directory entry on the big tree ({entries:,} entries, strace -c -f):\n")
    print("| " + " | ".join(TOOLS) + " |")
    print("|" + "---:|" * len(TOOLS))
    print("| " + " | ".join(f"{total_calls(read(results, 'strace-' + t)) / entries:.2f}" for t in TOOLS) + " |")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    results, trees = argv[1], argv[2:]
    time_table(results, [t for t in trees if t != "small"])
    memory_table(results, trees)
    syscall_table(results)


if __name__ == "__main__":
    main(sys.argv)
