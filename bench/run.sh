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
#   bench/run.sh --cold       also time every shape with a cold cache, two
#                             ways, on every CPU and on two and one (root
#                             only): an ext4 image on a loop device with
#                             direct I/O, mounted afresh before every run,
#                             and the page cache dropped before every run;
#                             beside a minimal walker in threads
#   bench/run.sh --cold-only  only those (no warm rows, memory or calls)
#   bench/run.sh --before=REV also time kelvo as built from the git revision
#                             REV, as kelvo-before, in the same runs
#   bench/run.sh --rows       only the rows (below)
#
# Shapes: flat (a directory of 200,000 files, timed from the one above),
# flat-start (the same, timed from inside it), subdirs (100,000
# subdirectories of one file each), chain (2,000 nested directories), big
# (1,000,000 entries), usr (a copy of /usr); small (ten files) for memory;
# even (200,000 entries in 5,210 directories) only where named;
# slow-200us and slow-1ms (100,000 entries in 5,210 directories seen through
# bench/slowfs.cpp, a FUSE passthrough that waits 200 microseconds or 1 ms
# in each lookup, getattr, opendir and readdir, as a network share does),
# timed for kelvo, du, gdu and ncdu only, $KELVO_BENCH_SLOW_RUNS times (3),
# and skipped with the reason where FUSE cannot be used; they take about 25
# minutes at 200 microseconds and an hour at 1 ms. The rows: the start
# directories of subdirs and of wide (1,000,000 empty subdirectories), kelvo
# timed beside the floor (bench/min_walker.cpp, a thread a CPU), and the
# peak memory of both, on every CPU set. Needs: cmake g++ python3
# hyperfine gdu ncdu strace time (apt-get install), for the slow shapes
# libfuse3-dev, fuse3 and pkg-config; duc joins the peers where it is
# installed; the cold rows need unshare, losetup, mountpoint (util-linux)
# and mkfs.ext4 (e2fsprogs). The trees (about 2.7 million entries, sparse)
# go to $KELVO_BENCH_DIR, /tmp/kelvo-bench by default.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${KELVO_BENCH_DIR:-/tmp/kelvo-bench}
runs=${KELVO_BENCH_RUNS:-10}
cold_runs=${KELVO_BENCH_COLD_RUNS:-3}
slow_runs=${KELVO_BENCH_SLOW_RUNS:-3}
keep=false with_usr=true cold=false warm=true only= before= rows_only=false
for arg; do
    case $arg in
    --keep) keep=true ;;
    --no-usr) with_usr=false ;;
    --cold) cold=true ;;
    --cold-only) cold=true warm=false ;;
    --only=*) only=${arg#--only=} ;;
    --before=*) before=${arg#--before=} ;;
    --rows) rows_only=true ;;
    *) sed -n '2,41s/^# \{0,1\}//p' "$0"; exit 2 ;;
    esac
done

# The cold rows' mounts are the script's own, in a mount namespace of its
# own: no other process can enter them and hold them busy, and they end
# with it.
if $cold && ((EUID == 0)) && [[ -z ${KELVO_BENCH_OWN_MOUNTS:-} ]]; then
    for tool in unshare losetup mkfs.ext4 mountpoint; do
        command -v "$tool" > /dev/null || { echo "missing, for --cold: $tool" >&2; exit 1; }
    done
    KELVO_BENCH_OWN_MOUNTS=1 exec unshare --mount --propagation private "$0" "$@"
fi

for tool in cmake g++ python3 hyperfine gdu ncdu strace taskset setarch /usr/bin/time; do
    command -v "$tool" > /dev/null || { echo "missing: $tool" >&2; exit 1; }
done

# The last CPUs, which an interactive shell is least likely to be using
# (KELVO_BENCH_LAST_CPU: the last of the sets, where others' work holds the
# machine's last).
last=${KELVO_BENCH_LAST_CPU:-$(($(nproc) - 1))}
declare -A cpu_sets=([all]="0-$(($(nproc) - 1))" [two]="$((last - 1)),$last" [one]="$last")

# mount_slow SHAPE: mounts the share tree at the shape's directory through
# slowfs, on the CPUs outside the two-CPU set where there are such, as a
# server runs elsewhere; its count of requests goes to the results when it
# ends. The source tree is read once first, so that only slowfs waits.
slowfs=$work/build/slowfs slowfs_pid= slowfs_shape=
server_cpus=0-$((last > 2 ? last - 2 : last))
mount_slow() {
    local dir=$work/trees/$1
    find "$work/trees/share" > /dev/null
    mkdir -p "$dir"
    taskset -c "$server_cpus" "$slowfs" "${delay_of[$1]}" "$work/trees/share" "$dir" -f \
        2> "$work/results/slowfs-$1" &
    slowfs_pid=$!
    until mountpoint -q "$dir"; do
        kill -0 "$slowfs_pid" 2> /dev/null || { slowfs_pid=; return 1; }
        sleep 0.1
    done
}
unmount_slow() {
    [[ -n $slowfs_pid ]] || return 0
    fusermount3 -u "$work/trees/$slowfs_shape"
    wait "$slowfs_pid"
    slowfs_pid=
}

rm -rf "$work/results"
mkdir -p "$work/results"
cleanup() {
    unmount_slow
    if declare -F cold_undo > /dev/null; then cold_undo; fi
    $keep || rm -rf "$work/trees"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

build() {
    cmake -S "$repo" -B "$work/$1" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "${@:2}" > /dev/null
    cmake --build "$work/$1" --target kelvo --parallel 4 > /dev/null
}
build build
build build-portable -DKELVO_PORTABLE_POSIX=ON
g++ -std=c++20 -O2 -pthread "$repo/bench/min_walker.cpp" -o "$work/build/min_walker"
kelvo=$work/build/kelvo portable=$work/build-portable/kelvo
if [[ -n $before ]]; then
    rm -rf "$work/before"
    git -C "$repo" worktree add --detach "$work/before" "$before" > /dev/null
    cmake -S "$work/before" -B "$work/build-before" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF > /dev/null
    cmake --build "$work/build-before" --target kelvo --parallel 4 > /dev/null
    git -C "$repo" worktree remove --force "$work/before"
fi

# The rows: start directories of many subdirectories, where what the walk
# keeps a row is what grows. kelvo and the floor, the minimal walker with
# a thread for each CPU of the set, in one hyperfine run on each CPU set, then the peak
# memory of each there, without address randomisation (median of three).
rows_shapes=(subdirs wide)
rows_tools() {
    printf '%s\n' kelvo "$kelvo" floor "$work/build/min_walker"
    [[ -z $before ]] || printf '%s\n' kelvo-before "$work/build-before/kelvo"
}
rows_bench() {
    local shape cpus name command run args
    for shape in "${rows_shapes[@]}"; do
        if [[ ! -d $work/trees/$shape ]]; then
            echo "making the $shape tree"
            mkdir -p "$work/trees"
            python3 "$repo/bench/make_tree.py" "$shape" "$work/trees/$shape"
        fi
        for cpus in all two one; do
            echo "timing the rows of $shape on $cpus CPU set (${cpu_sets[$cpus]}), load $(load)"
            args=()
            while read -r name && read -r command; do args+=(-n "$name" "$command"); done < <(rows_tools)
            # -i: a start directory of empty subdirectories has nothing to
            # report, which ends with its own status.
            (cd "$work/trees/$shape" && taskset -c "${cpu_sets[$cpus]}" hyperfine -N -i --style basic \
                --warmup 2 --runs "$runs" --export-json "$work/results/rows-time-$shape-$cpus.json" \
                "${args[@]}" > "$work/results/rows-time-$shape-$cpus.log")
            load > "$work/results/rows-load-$shape-$cpus"
            while read -r name && read -r command; do
                for run in 1 2 3; do
                    (cd "$work/trees/$shape" && taskset -c "${cpu_sets[$cpus]}" /usr/bin/time -f %M -a \
                        -o "$work/results/rows-rss-$shape-$cpus-$name" setarch -R "$command" > /dev/null) ||
                        (($? == 4))
                done
            done < <(rows_tools)
        done
    done
}
rows_summary() {
    python3 "$repo/bench/summarize.py" "$work/results" --rows "${rows_shapes[@]}"
}
load() { cut -d' ' -f1-3 /proc/loadavg; }
if $rows_only; then
    rows_bench
    rows_summary | tee "$work/results/summary.md"
    exit 0
fi

# The shapes timed, each as the tree it is run in and the directory below
# the trees it is started from.
shapes=(flat flat-start subdirs chain big)
$with_usr && shapes+=(usr)
shapes+=(slow-200us slow-1ms)
[[ -n $only ]] && IFS=, read -ra shapes <<< "$only"
declare -A start_of=([small]=small [flat]=flat [flat-start]=flat/files [subdirs]=subdirs
    [chain]=chain [big]=big [usr]=usr [even]=even [slow-200us]=slow-200us [slow-1ms]=slow-1ms)
for shape in "${shapes[@]}"; do
    [[ -n ${start_of[$shape]:-} ]] || { echo "unknown shape: $shape" >&2; exit 2; }
done

# The slow shapes: the share tree mounted at trees/SHAPE through slowfs,
# which waits this many microseconds in each request. Their runs wait on
# the file system, not the CPU, so each takes up to minutes: they time only
# these tools, fewer times.
declare -A delay_of=([slow-200us]=200 [slow-1ms]=1000)
slow_tools=(kelvo du gdu ncdu)
is_slow() { [[ -n ${delay_of[$1]:-} ]]; }

# Why the slow shapes cannot be timed here, if they cannot.
slow_unusable() {
    if ! grep -q '^FUSE3_FOUND:INTERNAL=1' "$work/build/CMakeCache.txt"; then
        echo "libfuse3 was not found when building (libfuse3-dev, pkg-config)"
    elif [[ ! -c /dev/fuse ]]; then
        echo "there is no /dev/fuse"
    elif ! command -v fusermount3 > /dev/null; then
        echo "fusermount3 is not installed (fuse3)"
    fi
}
slow_skipped() {
    local shape kept=()
    echo "slow file system skipped: $1" | tee "$work/results/slow-skipped"
    for shape in "${shapes[@]}"; do is_slow "$shape" || kept+=("$shape"); done
    shapes=("${kept[@]}")
}
for shape in "${shapes[@]}"; do
    is_slow "$shape" || continue
    reason=$(slow_unusable)
    if [[ -n $reason ]]; then
        slow_skipped "$reason"
    else
        cmake --build "$work/build" --target slowfs > /dev/null
    fi
    break
done

trees=(small)
for shape in "${shapes[@]}"; do
    tree=${start_of[$shape]%%/*}
    is_slow "$shape" && tree=share
    [[ " ${trees[*]} " == *" $tree "* ]] || trees+=("$tree")
done
# make_tree TREE DIR: makes the tree named at DIR.
make_tree() {
    if [[ $1 == usr ]]; then
        python3 "$repo/bench/make_tree.py" mirror /usr "$2"
    else
        python3 "$repo/bench/make_tree.py" "$1" "$2"
    fi
}
for tree in "${trees[@]}"; do
    [[ -d $work/trees/$tree ]] && continue
    echo "making the $tree tree"
    mkdir -p "$work/trees"
    make_tree "$tree" "$work/trees/$tree"
done

names=(kelvo kelvo-portable du find gdu ncdu)
commands=("$kelvo" "$portable" "du -sb --apparent-size ." "find . ! -type d -printf '%s\n'"
    "gdu -n -p ." "ncdu -0 -o /dev/null .")
# duc writes an index; it goes to a scratch file that is removed at the end.
if command -v duc > /dev/null; then
    names+=(duc)
    commands+=("duc index -q -d $work/results/duc.db .")
fi
if [[ -n $before ]]; then
    names+=(kelvo-before)
    commands+=("$work/build-before/kelvo")
    slow_tools+=(kelvo-before)
fi
printf '%s\n' "${names[@]}" > "$work/results/tools"

# The cold rows: every run reads its tree from the disk, two ways. By image:
# the trees in an ext4 image on a loop device with direct I/O, whose reads
# the page cache never holds, mounted afresh, read-only, before every run
# of every tool, so that nothing of an earlier mount is kept (no cache of
# the whole machine is dropped). By drop: the trees of the warm rows, the
# page cache dropped before every run. Beside kelvo: a minimal walker in
# threads (bench/min_walker.cpp) at each of cold_threads threads, du and
# gdu; in every round each tool runs once, the first in turn.
cold_dir=$work/cold
cold_image=$cold_dir/trees.img
cold_mount=$cold_dir/mnt
took=0
read -ra cold_threads <<< "${KELVO_BENCH_WALKER_THREADS:-1 2 4 8 16 32 64 128 256}"

# Unmounts the image and detaches every loop device on it, by its path.
cold_undo() {
    local loop
    if mountpoint -q "$cold_mount" 2> /dev/null; then umount "$cold_mount"; fi
    [[ -f $cold_image ]] || return 0
    for loop in $(losetup -n -O NAME -j "$cold_image"); do losetup -d "$loop"; done
    $keep || rm -f "$cold_image"
}

# cold_attach TREE...: puts the image on a loop device with direct I/O,
# first making it and the trees in it that it lacks; prints the device.
cold_attach() {
    local loop tree
    mkdir -p "$cold_mount"
    if [[ ! -f $cold_image ]]; then
        rm -f "$cold_dir"/made-*
        truncate -s 64G "$cold_image"
        mkfs.ext4 -q -F -N 4000000 "$cold_image"
    fi
    loop=$(losetup --direct-io=on --find --show "$cold_image")
    [[ $(losetup -n -O DIO "$loop" | tr -d ' ') == 1 ]] || { echo "no direct I/O on $loop" >&2; return 1; }
    mount "$loop" "$cold_mount"
    for tree; do
        [[ -f $cold_dir/made-$tree ]] && continue
        echo "making the $tree tree in the cold image" >&2
        make_tree "$tree" "$cold_mount/$tree" >&2
        touch "$cold_dir/made-$tree"
    done
    umount "$cold_mount"
    echo "$loop"
}

# The tools of the cold rows, each a name and a command run in the start
# directory.
cold_names=(kelvo) cold_commands=("$kelvo")
for threads in "${cold_threads[@]}"; do
    cold_names+=("walker-$threads") cold_commands+=("$work/build/min_walker $threads")
done
cold_names+=(du gdu) cold_commands+=("du -sb --apparent-size ." "gdu -n -p .")

# cold_run WAY DIR CPUS COMMAND: makes the tree cold, then sets took to
# the microseconds COMMAND took in DIR on the CPU set. A mount of the image
# is never stacked on one left busy, which would share what it cached.
cold_run() {
    local start end
    if [[ $1 == image ]]; then
        ! mountpoint -q "$cold_mount" || { echo "$cold_mount is still mounted" >&2; exit 1; }
        mount -o ro "$cold_loop" "$cold_mount"
    else
        sync && echo 3 > /proc/sys/vm/drop_caches
    fi
    start=$(date +%s%N)
    (cd "$2" && eval "taskset -c $3 $4" > /dev/null)
    end=$(date +%s%N)
    if [[ $1 == image ]]; then umount "$cold_mount"; fi
    took=$(((end - start) / 1000))
}

# cold_row WAY SHAPE CPUS: the rounds of one row, then kelvo once more for
# the threads it starts (bench/peak_threads.py: a tracer's stops would be
# taken for waiting).
cold_row() {
    local way=$1 shape=$2 cpus=$3 dir round i j n=${#cold_names[@]}
    local out=$work/results/cold-$1-$2-$3
    dir=$work/trees/${start_of[$shape]}
    [[ $way == image ]] && dir=$cold_mount/${start_of[$shape]}
    echo "timing $shape cold by $way on $cpus CPU set (${cpu_sets[$cpus]}), load $(load)"
    : > "$out"
    for ((round = 0; round < cold_runs; ++round)); do
        for ((j = 0; j < n; ++j)); do
            i=$(((round + j) % n))
            cold_run "$way" "$dir" "${cpu_sets[$cpus]}" "${cold_commands[i]}"
            echo "${cold_names[i]} $took" >> "$out"
        done
    done
    cold_run "$way" "$dir" "${cpu_sets[all]}" "python3 '$repo/bench/peak_threads.py' \
        taskset -c ${cpu_sets[$cpus]} ${cold_commands[0]} > '$out.threads'"
    load > "$work/results/load-cold-$way-$shape-$cpus"
}

# cold_rows SHAPE...: every cold row of the shapes.
cold_rows() {
    local shape cpus tree trees=()
    if [[ -n $before ]]; then
        cold_names=("${cold_names[@]:0:1}" kelvo-before "${cold_names[@]:1}")
        cold_commands=("${cold_commands[@]:0:1}" "$work/build-before/kelvo" "${cold_commands[@]:1}")
    fi
    printf '%s\n' "${cold_names[@]}" > "$work/results/cold-tools"
    for shape; do
        tree=${start_of[$shape]%%/*}
        [[ " ${trees[*]} " == *" $tree "* ]] || trees+=("$tree")
    done
    cold_loop=$(cold_attach "${trees[@]}")
    for shape; do
        for cpus in all two one; do
            cold_row image "$shape" "$cpus"
            cold_row drop "$shape" "$cpus"
        done
    done
}

# time_shape SHAPE CPUS MODE HYPERFINE_ARGS...: one hyperfine run of every
# tool (of the slow shapes' tools on those), started in the shape's
# directory on the CPU set.
time_shape() {
    local shape=$1 cpus=$2 mode=$3 args=() i
    shift 3
    echo "timing $shape, $mode cache, on $cpus CPU set (${cpu_sets[$cpus]}), load $(load)"
    for i in "${!names[@]}"; do
        is_slow "$shape" && [[ " ${slow_tools[*]} " != *" ${names[i]} "* ]] && continue
        args+=(-n "${names[i]}" "${commands[i]}")
    done
    (cd "$work/trees/${start_of[$shape]}" && taskset -c "${cpu_sets[$cpus]}" hyperfine -N \
        --style basic "$@" --export-json "$work/results/time-$mode-$shape-$cpus.json" \
        "${args[@]}" > "$work/results/time-$mode-$shape-$cpus.log")
    load > "$work/results/load-$mode-$shape-$cpus"
}

for shape in "${shapes[@]}"; do
    [[ " ${shapes[*]} " == *" $shape "* ]] || continue  # a slow shape since skipped
    if is_slow "$shape"; then
        slowfs_shape=$shape
        if ! mount_slow "$shape"; then
            slow_skipped "slowfs could not mount: $(cat "$work/results/slowfs-$shape")"
            continue
        fi
        # Every run starts after what the kernel cached of the last has
        # expired, as slowfs lets it keep names and attributes for a second.
        for cpus in all two one; do
            time_shape "$shape" "$cpus" warm --runs "$slow_runs" --prepare "sleep 1.5"
        done
        unmount_slow
        continue
    fi
    $warm || continue
    for cpus in all two one; do
        time_shape "$shape" "$cpus" warm --warmup 2 --runs "$runs"
    done
done
fast_shapes=() slow_shapes=()
for shape in "${shapes[@]}"; do
    if is_slow "$shape"; then slow_shapes+=("$shape"); else fast_shapes+=("$shape"); fi
done

cold_shapes=()
if $cold && ((EUID != 0)); then
    echo "cold cache skipped: a loop device, mounts and dropping the page cache need root" |
        tee "$work/results/cold-skipped"
elif $cold; then
    cold_shapes=("${fast_shapes[@]}")
    cold_rows "${cold_shapes[@]}"
fi
$warm || fast_shapes=()

# Address-space randomisation moves peak memory by up to a hundred KiB
# from run to run; without it the figures repeat to the page. The median
# of three all the same.
memory_shapes=()
$warm && memory_shapes=(small)
for shape in "${fast_shapes[@]}"; do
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
    $warm || continue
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
# The rows are warm rows: --cold-only leaves them out.
! $warm || rows_bench

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "machine: $(nproc) CPUs, $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1), Linux $(uname -r)"
    echo "runs: $runs per command, 2 warm-up runs first; cold cache: $cold_runs rounds;" \
        "slow file system: $slow_runs per command"
    cat "$work/results/slow-skipped" 2> /dev/null || true
    python3 "$repo/bench/summarize.py" "$work/results" --time "${fast_shapes[@]}" \
        --slow "${slow_shapes[@]}" --memory "${memory_shapes[@]}" --calls "${call_shapes[@]}"
    ((${#cold_shapes[@]} == 0)) || python3 "$repo/bench/summarize_cold.py" "$work/results" "${cold_shapes[@]}"
    ! $warm || rows_summary
} | tee "$work/results/summary.md"
