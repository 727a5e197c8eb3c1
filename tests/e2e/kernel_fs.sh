# Kernel interface file systems hold no file data: a proc, sysfs or cgroup2
# mount inside the tree keeps its row with 0 bytes and is not walked, while
# tmpfs and plain directories are; the start directory is walked whatever
# it is. Mounts are made in a mount namespace of the suite's own, which
# takes them away when it ends.
if [[ ${1:-} != --in-namespace ]]; then
    if ((EUID != 0)) || ! unshare --mount --propagation private true 2> /dev/null; then
        echo "SKIP: kernel mounts: needs root and unshare (util-linux)"
        exit 77
    fi
    exec unshare --mount --propagation private bash "$0" --in-namespace "$@"
fi
shift
source "$(dirname "$0")/lib.sh" "$@"

# The mounts go before the scratch directory is removed, the deepest first.
mounted=()
trap 'for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}"; done
    rm -rf "$scratch"' EXIT

# mount_or_skip TYPE DIR: mounts a file system of TYPE at DIR; false, with
# the reason as a skip, where this machine does not allow it.
mount_or_skip() {
    mkdir -p "$2"
    if mount -t "$1" "$1" "$2" 2> /dev/null; then
        mounted+=("$2")
        return
    fi
    rmdir "$2"
    skip "a $1 mount in the tree: the machine does not allow mounting $1 here"
    return 1
}

new_tree
declare -A row=(
    [proc]=' proc                             0    0.00%'
    [sys]=' sys                              0    0.00%'
    [cg]=' cg                               0    0.00%'
    [tmp]=' tmp                            500   33.33%'
    [data]=' data                         1,000   66.67%'
)
mount_or_skip proc "$T/proc"
mount_or_skip sysfs "$T/sys"
mount_or_skip cgroup2 "$T/cg"
mount_or_skip tmpfs "$T/tmp" && head -c 500 /dev/zero > "$T/tmp/f"
mkdir -p "$T/data/deep"
head -c 1000 /dev/zero > "$T/data/f"
mount_or_skip proc "$T/data/deep/proc"
if [[ -d $T/tmp ]]; then
    expect "kernel mounts beside tmpfs and a plain directory" 0 -- "$KELVO" \
        < <(report_in_search_order " $T
                                  0    0.00%" 'TOTAL:                        1,500')
fi

# The start directory inside a sysfs mount: walked, its files counted at the
# sizes sysfs gives, as find sees them.
if [[ -d $T/sys/kernel ]]; then
    total=$(find "$T/sys/kernel" ! -type d -printf '%s\n' | awk '{ s += $1 } END { print s }' |
        sed ':a;s/\B[0-9]\{3\}\>/,&/;ta')
    (cd "$T/sys/kernel" && "$KELVO" > "$scratch/out") && status=0 || status=$?
    if [[ $status == 0 && $(tail -1 "$scratch/out") == "TOTAL: "*" $total" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: start directory in a sysfs mount: status $status, expected 0 and $total bytes"
        tail -3 "$scratch/out"
    fi
fi

finish
