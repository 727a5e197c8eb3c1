# The benchmark's slow file system, slowfs, passes a tree through unchanged:
# kelvo's report and find's listing on the mount equal those on the tree
# below it, on all CPUs and on one, also where kelvo grows while it waits;
# and it unmounts cleanly.
# Usage: slowfs.sh KELVO SLOWFS ("missing" where it was not built) [threads|sequential].
source "$(dirname "$0")/../e2e/lib.sh" "$@"

if [[ $2 == missing ]]; then
    echo "SKIP: FUSE: slowfs was not built (libfuse3-dev and pkg-config were not found)"
    exit 77
fi
slowfs=$(realpath "$2")

# The source and the mount point have names of one length, so that the two
# reports differ only in the start directory's path, not in its layout.
new_tree
src=$T/src mnt=$T/mnt
mkdir -p "$src"/{docs/old,empty,'with space',.hidden,日本} "$mnt"
truncate -s 5G "$src/docs/old/big"
truncate -s 3G "$src/with space/f"
head -c 10 /dev/zero > "$src/top"
head -c 100 /dev/zero > "$src/.hidden/f"
head -c 1000 /dev/zero > "$src/日本/ファイル"
ln -s docs "$src/link"
# More entries than one readdir reply holds, and a walk some levels deep.
mkdir "$src/many"
for i in $(seq 700); do head -c "$i" /dev/zero > "$src/many/entry-with-a-long-name-$i"; done
deepest=$(chain "$src/docs" level 30)
truncate -s 7 "$deepest/f"

mount_fuse "$mnt" "$slowfs" 50 "$src" "$mnt" -f

# same_as_tree NAME COMMAND...: runs COMMAND on the tree and on the mount,
# and compares the mount's output, errors and status with the tree's, the
# start directory's path swapped for the mount's.
same_as_tree() {
    local name=$1 status=0 err
    shift
    (cd "$src" && "$@") > "$scratch/tree.out" 2> "$scratch/tree.err" < /dev/null || status=$?
    err=$(sed "s|$src|$mnt|" "$scratch/tree.err"; printf x)
    T=$mnt expect "$name" "$status" "${err%x}" -- "$@" < <(sed "s|$src|$mnt|" "$scratch/tree.out")
}

same_as_tree "find" find . -printf '%y %s %P %l\n'
same_as_tree "kelvo on all CPUs" "$KELVO"
same_as_tree "kelvo on one CPU" "${one_cpu[@]}" "$KELVO"

# A walk whose every request waits 1 ms grows where it waits, on one CPU
# too, tries more threads than 40 directories keep busy, and lets those it
# did not need end: its report is the tree's all the same. Its threads are
# counted from /proc as it runs; a tracer's stops would be taken for waits.
threads_at_most() {
    local most=0 now
    "$@" > "$scratch/walk.out" &
    local pid=$!
    while now=$(sed -n 's/^Threads:[[:space:]]*//p' "/proc/$pid/status" 2> /dev/null) && [[ -n $now ]]; do
        ((now > most)) && most=$now
        sleep 0.02
    done
    wait "$pid"
    echo "$most"
}
slow_src=$T/slow-src slow_mnt=$T/slow-mnt
mkdir -p "$slow_src" "$slow_mnt"
for i in $(seq 40); do
    mkdir "$slow_src/d$i"
    truncate -s "$i" "$slow_src/d$i/"f{1..25}
done
mount_fuse "$slow_mnt" "$slowfs" 1000 "$slow_src" "$slow_mnt" -f
src=$slow_src mnt=$slow_mnt same_as_tree "kelvo on one CPU, 1 ms a request" "${one_cpu[@]}" "$KELVO"
unmount_fuse "$slow_mnt"
# Counted at 20 ms a request, on a tree of its own small enough for that:
# on a CPU that other work keeps busy, the walk's wait to run can outweigh
# a wait of 1 ms, and a walk that waits on a busy CPU is meant not to grow.
wait_src=$T/wait-src
for i in $(seq 12); do
    mkdir -p "$wait_src/d$i"
    truncate -s "$i" "$wait_src/d$i/"f{1..8}
done
# The third argument, "threads" or "sequential", says how this build walks.
if [[ ${3:-threads} == threads ]]; then
    mount_fuse "$slow_mnt" "$slowfs" 20000 "$wait_src" "$slow_mnt" -f
    most=$(cd "$slow_mnt" && threads_at_most "${one_cpu[@]}" "$KELVO")
    holds "threads on one CPU, 20 ms a request: $most at most, expected more than one" test "$most" -gt 1
    unmount_fuse "$slow_mnt"
fi

# The requests went through slowfs, which ends once it is unmounted.
log=${fuse_log[$mnt]}
if unmount_fuse "$mnt" && ! mountpoint -q "$mnt" && grep -q '^slowfs: [1-9][0-9]* lookup' "$log"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL: slowfs did not serve and unmount cleanly: $(cat "$log")"
fi

finish
