#!/usr/bin/env bash
# Times kelvo against GNU du, find, gdu and ncdu on trees of its own making,
# warm cache, on every CPU and pinned to two and to one, and prints each
# tool's median as a ratio to du's in the same run; then peak memory, and
# system calls per non-directory entry on the million-file tree.
#
#   bench/run.sh            all trees, the trees removed afterwards
#   bench/run.sh --keep     keep the trees (and reuse them next time)
#   bench/run.sh --no-usr   leave out the copy of /usr
#
# Needs: cmake g++ python3 hyperfine gdu ncdu strace time (apt-get install).
# The trees (about 1.3 million entries, sparse) go to $KELVO_BENCH_DIR,
# /tmp/kelvo-bench by default.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVO_BENCH_DIR:-/tmp/kelvo-bench}
runs=${KELVO_BENCH_RUNS:-10}
keep=false with_usr=true
for arg; do
    case $arg in
    --keep) keep=true ;;
    --no-usr) with_usr=false ;;
    *) sed -n '2,13s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done

for tool in cmake g++ python3 hyperfine gdu ncdu strace taskset setarch /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# The last CPUs, which an interactive shell is least likely to be using.
last=$(($(nproc) - 1))
declare -A cpu_sets=([all]="0-$last" [two]="$((last - 1)),$last" [one]="$last")

rm -rf "$work/results"
mkdir -p "$work/results"
cleanup() { $keep || rm -rf "$work/trees"; }
trap cleanup EXIT

build() {
    cmake -S "$repo" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${@:2}" > /dev/null
    cmake --build "$work/$1" --target kelvo --parallel 4 > /dev/null
}
build build
build build-portable -DKELVO_PORTABLE_POSIX=ON
kelvo=$work/build/kelvo portable=$work/build-portable/kelvo

trees=(small flat big)
$with_usr && trees+=(usr)
for tree in "${trees[@]}"; do
    [[ -d $work/trees/$tree ]] && continue
    echo "making the $tree tree"
    mkdir -p "$work/trees"
    if [[ $tree == usr ]]; then
        python3 "$repo/bench/make_tree.py" mirror /usr "$work/trees/usr"
    else
        python3 "$repo/bench/make_tree.py" "$tree" "$work/trees/$tree"
    fi
done

names=(kelvo kelvo-portable du find gdu ncdu)
commands=("$kelvo" "$portable" "du -sb --apparent-size ." "find . ! -type d -printf '%s\n'"
    "gdu -n -p ." "ncdu -0 -o /dev/null .")

load() { cut -d' ' -f1-3 /proc/loadavg; }

for tree in "${trees[@]}"; do
    [[ $tree == small ]] && continue
    for cpus in all two one; do
        echo "timing $tree on $cpus CPU set (${cpu_sets[$cpus]}), load $(load)"
        args=()
        for i in "${!names[@]}"; do args+=(-n "${names[i]}" "${commands[i]}"); done
        (cd "$work/trees/$tree" && taskset -c "${cpu_sets[$cpus]}" hyperfine -N --style basic \
            --warmup 2 --runs "$runs" --export-json "$work/results/time-$tree-$cpus.json" \
            "${args[@]}" > "$work/results/time-$tree-$cpus.log")
        load > "$work/results/load-$tree-$cpus"
    done
done

# Address-space randomisation moves peak memory by up to a hundred KiB
# from run to run; without it the figures repeat to the page. The median
# of three all the same.
for tree in "${trees[@]}"; do
    for i in "${!names[@]}"; do
        for run in 1 2 3; do
            (cd "$work/trees/$tree" && eval "/usr/bin/time -f %M -a -o '$work/results/rss-$tree-${names[i]}' \
                setarch -R ${commands[i]} > /dev/null")
        done
    done
done

echo "counting system calls on the big tree"
(cd "$work/trees/big" && find . ! -type d | wc -l) > "$work/results/entries-big"
for i in "${!names[@]}"; do
    (cd "$work/trees/big" && eval "strace -c -f -o '$work/results/strace-${names[i]}' \
        ${commands[i]} > /dev/null")
done

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
    echo "runs: $runs per command, 2 warm-up runs first"
    python3 "$repo/bench/summarize.py" "$work/results" "${trees[@]}"
} | tee "$work/results/summary.md"
