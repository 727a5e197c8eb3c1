#!/usr/bin/env bash
# Times kelvo.exe, which walks in threads, against kelvo-sequential.exe,
# which walks one directory at a time, under Wine and in the same run, warm
# cache, on every CPU, on the share tree of bench/make_tree.py (100,000
# entries in 5,210 directories); prints each one's median and the threads'
# as a ratio to the sequential walk's. The two take turns, run after run,
# the first of each round in turn, so that a load that comes and goes
# falls on both alike. It is the only speed of the
# Windows build a Linux machine can show: Wine serves every open of the walk
# in its one server process, so what it shows is how the threads fare
# against that server, not against Windows.
#
#   bench/wine.sh           the tree removed afterwards
#   bench/wine.sh --keep    keep the tree (and reuse it next time)
#
# Needs: cmake, g++-mingw-w64-x86-64-posix, wine, python3. The
# builds, a Wine prefix and the tree go to $KELVO_BENCH_DIR
# (/tmp/kelvo-bench by default); KELVO_BENCH_RUNS sets the runs (10).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVO_BENCH_DIR:-/tmp/kelvo-bench}
runs=${KELVO_BENCH_RUNS:-10}
keep=false
for arg; do
    case $arg in
    --keep) keep=true ;;
    *) sed -n '2,17s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done
for tool in cmake x86_64-w64-mingw32-g++-posix wine wineserver python3; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

export WINEPREFIX=$work/wine WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d LC_ALL=C.UTF-8
cleanup() {
    wineserver -k 2> /dev/null || true
    $keep || rm -rf "$work/trees/share"
}
trap cleanup EXIT

# quietly: a failing step shows its output. The two programs are built one
# after the other, as they share a library.
quietly() {
    "$@" > "$work/results/build.log" 2>&1 || { cat "$work/results/build.log"; return 1; }
}
build=$work/build-wine
mkdir -p "$work/results"
quietly cmake -S "$repo" -B "$build" --toolchain "$repo/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_TESTING=ON
quietly cmake --build "$build" --target kelvo --parallel 4
quietly cmake --build "$build" --target kelvo-sequential --parallel 4

tree=$work/trees/share
if [[ ! -d $tree ]]; then
    echo "making the share tree"
    mkdir -p "$work/trees"
    python3 "$repo/bench/make_tree.py" share "$tree"
fi

# One server for every run, started before the first, as a session has one.
mkdir -p "$WINEPREFIX"
wineserver -p < /dev/null > /dev/null 2>&1
wineboot -i < /dev/null > /dev/null 2>&1

# time_run NAME PROGRAM: one run in the tree, its seconds appended to NAME's.
time_run() {
    local start=$EPOCHREALTIME
    (cd "$tree" && wine "$2" > /dev/null)
    echo "$1 $start $EPOCHREALTIME" >> "$work/results/wine.times"
}

echo "timing under $(wine --version) on $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
rm -f "$work/results/wine.times"
for ((round = 0; round < runs + 2; round++)); do
    if ((round % 2 == 0)); then
        time_run threads "$build/kelvo.exe"
        time_run sequential "$build/kelvo-sequential.exe"
    else
        time_run sequential "$build/kelvo-sequential.exe"
        time_run threads "$build/kelvo.exe"
    fi
    # The first two rounds warm the cache and the server.
    if ((round < 2)); then
        : > "$work/results/wine.times"
    fi
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/results/wine.times" <<'END'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    name, start, end = line.split()
    times.setdefault(name, []).append(float(end) - float(start))
medians = {name: statistics.median(seconds) for name, seconds in times.items()}
print(f"{len(times['threads'])} runs each")
print("| build | median (s) | fastest (s) | slowest (s) | median as a ratio to the sequential walk's |")
print("|---|---:|---:|---:|---:|")
for name in ("sequential", "threads"):
    seconds = times[name]
    print(f"| {name} | {medians[name]:.2f} | {min(seconds):.2f} | {max(seconds):.2f} | "
          f"{medians[name] / medians['sequential']:.2f} |")
END
