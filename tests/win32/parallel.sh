# kelvo.exe walks in threads; kelvo-sequential.exe ($KELVO_SEQUENTIAL) one
# directory at a time. On random trees with directories Windows cannot
# enter or read and names it cannot take back, the threads give the other
# walk's report, notes and status, byte for byte, run as an unprivileged
# user, who meets those failures.
source "$(dirname "$0")/lib.sh" "$@"

if [[ $sequential == "$KELVO" ]]; then
    skip "the walk in threads against the sequential walk: no kelvo-sequential.exe given (KELVO_SEQUENTIAL)"
    finish
    exit 77
fi
unprivileged_wine "the walk in threads against the sequential walk"

# like_sequential NAME RUNS: in T, kelvo.exe's output, standard error and
# status are kelvo-sequential.exe's, run after run.
like_sequential() {
    local i status want_status=0
    (cd "$T" && as_user "${sequential_exe[@]}" > "$scratch/want.out" 2> "$scratch/want.err" < /dev/null) ||
        want_status=$?
    for ((i = 0; i < $2; i++)); do
        status=0
        (cd "$T" && as_user "${kelvo_exe[@]}" > "$scratch/out" 2> "$scratch/err" < /dev/null) || status=$?
        if [[ $status != "$want_status" ]] || ! cmp -s "$scratch/want.out" "$scratch/out" ||
            ! cmp -s "$scratch/want.err" "$scratch/err"; then
            holds "$1 (run $((i + 1)))" false
            echo "status $status, sequential $want_status"
            diff -u --label sequential --label threads "$scratch/want.out" "$scratch/out" | cat -A
            diff -u --label sequential --label threads "$scratch/want.err" "$scratch/err" | cat -A
            return
        fi
    done
    holds "$1" true
}

alphabet='abcdefghijklmnopqrstuvwxyz0123456789 -_+,;=()!#$&~'
declare -A taken

# Sets name to a name new in the directory $1, never beginning with a dot,
# which makes a directory hidden under Wine, and never one that differs
# from another only in case (no subshell, so that RANDOM's sequence goes on).
new_name() {
    local i
    while true; do
        name=
        for ((i = RANDOM % 12 + 1; i > 0; i--)); do name+=${alphabet:RANDOM % ${#alphabet}:1}; done
        [[ $name == .* || -n ${taken["$1/${name,,}"]+x} ]] && continue
        taken["$1/${name,,}"]=1
        return
    done
}

# random_tree DIR DEPTH LOCKED: up to eight entries in DIR (four more at the
# top): files of sizes from 0 to past 4 GiB (sparse), directories filled the
# same way down to four levels, and now and then a directory that may be
# read but not searched (noted under Wine), one whose name holds a
# character Windows reserves (noted), a hidden one (passed over) and, where
# LOCKED is 1, one nobody may enter (the end of the run).
random_tree() {
    local dir=$1 depth=$2 locked=$3 count i
    for ((count = RANDOM % 9 + (depth == 0 ? 4 : 0), i = 0; i < count; i++)); do
        new_name "$dir"
        local kind=$((RANDOM % 24))
        if ((depth < 4 && kind < 10)); then
            mkdir "$dir/$name"
            random_tree "$dir/$name" $((depth + 1)) "$locked"
        elif ((kind == 10)); then
            mkdir "$dir/$name"
            head -c 10 /dev/zero > "$dir/$name/f"
            chmod 444 "$dir/$name"
        elif ((kind == 11)); then
            mkdir "$dir/$name*"
            head -c 10 /dev/zero > "$dir/$name*/f"
        elif ((kind == 12)); then
            mkdir -p "$dir/.$name/x"
            head -c 10 /dev/zero > "$dir/.$name/x/f"
        elif ((kind == 13 && locked == 1)); then
            mkdir "$dir/$name"
            chmod 000 "$dir/$name"
        else
            local sizes=(0 $((RANDOM)) $((RANDOM * RANDOM)) $((RANDOM << 19)))
            truncate -s "${sizes[RANDOM % 4]}" "$dir/$name"
        fi
    done
}

# Every third tree may hold directories nobody may enter: the run ends at
# the first the walk one directory at a time meets, with its notes before.
for ((seed = 1; seed <= ${KELVO_WINE_SEEDS:-30}; seed++)); do
    new_tree
    RANDOM=$seed
    taken=()
    random_tree "$T" 0 $((seed % 3 == 0))
    like_sequential "random tree $seed" 1
done

# Sixty directories that may be read but not searched, and one holding a
# directory nobody may enter, in whatever order the threads meet them.
new_tree
mkdir -p "$T/a/zz7/locked" "$T/b"
for i in $(seq -w 0 59); do mkdir -m 0444 "$T/a/r$i"; done
chmod 000 "$T/a/zz7/locked"
head -c 10 /dev/zero > "$T/b/f"
like_sequential "sixty unreadable directories and a locked one" 5
chmod 755 "$T/a/zz7/locked"
like_sequential "sixty unreadable directories" 5

# The root of a drive, whose path ends in its separator (J:\), as the start
# directory: the threads name what lies below it as the other walk does.
if [[ -n ${user_run-} ]]; then
    drive=$user_run/prefix/dosdevices/j:
else
    drive=$WINEPREFIX/dosdevices/j:
fi
new_tree
ln -sfn "$T" "$drive"
mkdir -p "$T/a/b" "$T/c*" "$T/d"
head -c 10 /dev/zero > "$T/a/b/f"
chmod 444 "$T/d"
like_sequential "the root of a drive" 3
holds "the root of a drive is the start" grep -q '^J:\\ ' "$scratch/out"
holds "the root of a drive: its notes" grep -qx 'kelvo: cannot examine c\*: Invalid argument.' "$scratch/err"
rm -f "$drive"

finish
