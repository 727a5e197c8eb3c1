#!/usr/bin/env python3
"""Prints the cold rows of bench/run.sh as tables, a table each way: every
tool's median in seconds, the minimal walker at 1 and 16 threads and at its
fastest count, kelvo's median as a ratio to that fastest, and the threads
kelvo started in one more run.

  summarize_cold.py RESULTS SHAPE...
"""
import os
import statistics
import sys

WAYS = (("image", "an ext4 image on a loop device with direct I/O, mounted afresh before every run"),
        ("drop", "the page cache dropped before every run"))
CPU_SETS = ("all", "two", "one")


def medians(path):
    times = {}
    with open(path) as lines:
        for line in lines:
            name, micros = line.split()
            times.setdefault(name, []).append(int(micros) / 1e6)
    return {name: statistics.median(values) for name, values in times.items()}


def threads_started(path):
    """Threads kelvo started, as bench/peak_threads.py saw them."""
    if not os.path.exists(path):
        return "?"
    with open(path) as count:
        return count.read().strip()


def row(results, tools, way, shape, cpus):
    path = os.path.join(results, f"cold-{way}-{shape}-{cpus}")
    if not os.path.exists(path):
        return None
    median = medians(path)
    walkers = {int(name.split("-")[1]): value for name, value in median.items() if name.startswith("walker-")}
    best = min(walkers, key=walkers.get)
    cells = [shape, cpus, f"{median['kelvo']:.3f}", threads_started(path + ".threads")]
    if "kelvo-before" in tools:
        cells.append(f"{median['kelvo-before']:.3f}")
    for count in (1, 16):
        cells.append(f"{walkers[count]:.3f}" if count in walkers else "")
    cells.append(f"{walkers[best]:.3f} ({best})")
    cells += [f"{median[name]:.3f}" if name in median else "" for name in ("du", "gdu")]
    cells.append(f"{median['kelvo'] / walkers[best]:.2f}")
    with open(os.path.join(results, f"load-cold-{way}-{shape}-{cpus}")) as load:
        cells.append(load.read().strip())
    return cells


def main():
    results, shapes = sys.argv[1], sys.argv[2:]
    with open(os.path.join(results, "cold-tools")) as names:
        tools = names.read().split()
    header = ["shape", "CPUs", "kelvo", "threads"]
    if "kelvo-before" in tools:
        header.append("kelvo-before")
    header += ["walker 1", "walker 16", "walker best (threads)", "du", "gdu", "kelvo / best", "load"]
    for way, title in WAYS:
        print(f"\nCold, {title}: median seconds\n")
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join("---" if i < 2 or name == "load" else "---:" for i, name in enumerate(header)) + "|")
        for shape in shapes:
            for cpus in CPU_SETS:
                cells = row(results, tools, way, shape, cpus)
                if cells is not None:
                    print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
