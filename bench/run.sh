#!/usr/bin/env bash
# Times kelvo against GNU du, find, gdu, ncdu and duc on trees of its own
# making, warm cache, on every CPU and pinned to two and to one, and prints
# each tool's median as a ratio to du's in the same run; then peak memory,
# and system calls per non-directory entry on the million-file tree and in
# the flat directory.
#
#   bench/run.sh              every shape, the trees removed afterwards
#   bench/run.sh --keep       keep the trees (and reuse them next time)
#   bench/run.sh --no-usr     leave out the copy of /usr
#   bench/run.sh --only=A,B   time only the shapes named (see below)
#   bench/run.sh --cold       also time every shape with a cold cache, on
#                             every CPU: the page cache dropped before each
#                             run of each tool (root only)
#
# Shapes: flat (a directory of 200,000 files, timed from the one above),
# flat-start (the same, timed from inside it), subdirs (100,000
# subdirectories of one file each), chain (2,000 nested directories), big
# (1,000,000 entries), usr (a copy of /usr); small (ten files) for memory.
# Needs: cmake g++ python3 hyperfine gdu ncdu strace time (apt-get install);
# duc joins the peers where it is installed. The trees (about 1.6 million
# entries, sparse) go to $KELVO_BENCH_DIR, /tmp/kelvo-bench by default.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVO_BENCH_DIR:-/tmp/kelvo-bench}
runs=${KELVO_BENCH_RUNS:-10}
cold_runs=${KELVO_BENCH_COLD_RUNS:-3}
keep=false with_usr=true cold=false only=
for arg; do
    case $arg in
    --keep) keep=true ;;
    --no-usr) with_usr=false ;;
    --cold) cold=true ;;
    --only=*) only=${arg#--only=} ;;
    *) sed -n '2,22s/^# \{0,1\}//p' "$0"; exit 2 ;;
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

# The shapes timed, each as the tree it is run in and the directory below
# the trees it is started from.
shapes=(flat flat-start subdirs chain big)
$with_usr && shapes+=(usr)
[[ -n $only ]] && IFS=, read -ra shapes <<< "$only"
declare -A start_of=([small]=small [flat]=flat [flat-start]=flat/files [subdirs]=subdirs
    [chain]=chain [big]=big [usr]=usr)
for shape in "${shapes[@]}"; do
    [[ -n ${start_of[$shape]:-} ]] || { echo "unknown shape: $shape" >&2; exit 2; }
done

trees=(small)
for shape in "${shapes[@]}"; do
    tree=${start_of[$shape]%%/*}
    [[ " ${trees[*]} " == *" $tree "* ]] || trees+=("$tree")
done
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
# duc writes an index; it goes to a scratch file that is removed at the end.
if command -v duc > /dev/null; then
    names+=(duc)
    commands+=("duc index -q -d $work/results/duc.db .")
fi
printf '%s\n' "${names[@]}" > "$work/results/tools"

load() { cut -d' ' -f1-3 /proc/loadavg; }

# time_shape SHAPE CPUS MODE HYPERFINE_ARGS...: one hyperfine run of every
# tool, started in the shape's directory on the CPU set.
time_shape() {
    local shape=$1 cpus=$2 mode=$3 args=() i
    shift 3
    echo "timing $shape, $mode cache, on $cpus CPU set (${cpu_sets[$cpus]}), load $(load)"
    for i in "${!names[@]}"; do args+=(-n "${names[i]}" "${commands[i]}"); done
    (cd "$work/trees/${start_of[$shape]}" && taskset -c "${cpu_sets[$cpus]}" hyperfine -N \
        --style basic "$@" --export-json "$work/results/time-$mode-$shape-$cpus.json" \
        "${args[@]}" > "$work/results/time-$mode-$shape-$cpus.log")
    load > "$work/results/load-$mode-$shape-$cpus"
}

for shape in "${shapes[@]}"; do
    for cpus in all two one; do
        time_shape "$shape" "$cpus" warm --warmup 2 --runs "$runs"
    done
done

# The cold cache: every run of every tool reads the tree from the disk.
# Dropping the page cache takes root; few runs, since each is slow.
cold_shapes=()
if $cold && ((EUID != 0)); then
    echo "cold cache skipped: dropping the page cache needs root" |
        tee "$work/results/cold-skipped"
elif $cold; then
    cold_shapes=("${shapes[@]}")
    for shape in "${shapes[@]}"; do
        time_shape "$shape" all cold --runs "$cold_runs" \
            --prepare "sh -c 'sync && echo 3 > /proc/sys/vm/drop_caches'"
    done
fi

# Address-space randomisation moves peak memory by up to a hundred KiB
# from run to run; without it the figures repeat to the page. The median
# of three all the same.
memory_shapes=(small)
for shape in "${shapes[@]}"; do
    [[ $shape == flat-start || $shape == small ]] || memory_shapes+=("$shape")
done
for shape in "${memory_shapes[@]}"; do
    for i in "${!names[@]}"; do
        for run in 1 2 3; do
            (cd "$work/trees/${start_of[$shape]}" && eval "/usr/bin/time -f %M -a \
                -o '$work/results/rss-$shape-${names[i]}' setarch -R ${commands[i]} > /dev/null")
        done
    done
done

call_shapes=()
for shape in big flat-start; do
    [[ " ${shapes[*]} " == *" $shape "* ]] || continue
    call_shapes+=("$shape")
    echo "counting system calls on $shape"
    dir=$work/trees/${start_of[$shape]}
    (cd "$dir" && find . ! -type d | wc -l) > "$work/results/entries-$shape"
    for i in "${!names[@]}"; do
        (cd "$dir" && eval "strace -c -f -o '$work/results/strace-$shape-${names[i]}' \
            ${commands[i]} > /dev/null")
    done
done
rm -f "$work/results/duc.db"

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
    echo "runs: $runs per command, 2 warm-up runs first; cold cache: $cold_runs per command"
    python3 "$repo/bench/summarize.py" "$work/results" --time "${shapes[@]}" \
        --cold "${cold_shapes[@]}" --memory "${memory_shapes[@]}" --calls "${call_shapes[@]}"
} | tee "$work/results/summary.md"
