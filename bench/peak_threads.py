#!/usr/bin/env python3
"""Runs a command and prints the most threads it had at once beyond its
first, read from /proc every 200 microseconds: the threads a walk started,
where they all last to its end. Unlike strace, it stops none of them, so a
walk that watches how long its thread is blocked sees no stop of a tracer's.

  peak_threads.py COMMAND [ARG...]
"""
import os
import subprocess
import sys
import time


def threads(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("Threads:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    most = 0
    while child.poll() is None:
        most = max(most, threads(child.pid))
        time.sleep(0.0002)
    print(max(most - 1, 0))
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
