# The walk in threads, where more than one CPU is free: of several failures
# the first in the order of the walk one directory at a time decides,
# whichever is met first, and its notes are those of kelvo-sequential
# ($KELVO_SEQUENTIAL), without which the suite does not run. (That threads
# run at all is seen in strace.sh.)
source "$(dirname "$0")/lib.sh" "$@"

if [[ $sequential == "$KELVO" ]]; then
    skip "the walk in threads against the walk one directory at a time: no kelvo-sequential given (KELVO_SEQUENTIAL)"
    finish
    exit 77
fi

# Below DIR, a path too long to form in the subdirectory LONG, deep down,
# and a directory nobody may enter in LOCKED, two levels down. The locked
# one is found long before the end of the chain, but need not come first.
two_failures() {
    local dir=$1 long=$2 locked=$3
    mkdir -p "$dir/$long" "$dir/$locked/x/locked"
    chain "$dir/$long" "$(printf 'd%.0s' $(seq 200))" 21 > /dev/null
    chmod 000 "$dir/$locked/x/locked"
}

# expect_first_failure NAME DIR LONG LOCKED: standard error names the one
# that decides, relative to T, where DIR is.
expect_first_failure() {
    local first below=${2#"$T"}
    below=${below#/}
    below=${below:+$below/}
    first=$(find "$2" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | head -1)
    if [[ $first == "$3" ]]; then
        expect "$1: the long path first" 2 $'ERROR in Process_Dirs\n'"kelvo: path too long: $below$3/..."$'\n' -- \
            "${as_user[@]}" "$KELVO" < /dev/null
    else
        expect "$1: the locked directory first" 3 "kelvo: cannot enter $below$4/x/locked: Permission denied"$'\n' -- \
            "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")
    fi
}

# Each way round, at the top and one level down, so that both orders occur
# whatever order the directory gives.
for layout in "p q" "q p"; do
    read -r long locked <<< "$layout"
    new_tree
    two_failures "$T" "$long" "$locked"
    expect_first_failure "two failing subdirectories ($long long)" "$T" "$long" "$locked"
    new_tree
    mkdir "$T/a" "$T/b"
    head -c 10 /dev/zero > "$T/b/f"
    two_failures "$T/a" "$long" "$locked"
    expect_first_failure "two failing directories one level down ($long long)" "$T/a" "$long" "$locked"
done

# A binary tree of directories 13 levels deep, with a file at each of its
# 8,192 leaves, and 16 descriptors: more parents wait for their
# subdirectories than the threads have descriptors for, so the walk one
# directory at a time, which gives descriptors back, takes over. The whole
# report all the same.
new_tree
binary_tree "$T" 13
declare -A row=(
    [a]=' a                            4,096   50.00%'
    [b]=' b                            4,096   50.00%'
)
expect "binary tree 13 levels deep with 16 descriptors" 0 -- bash -c 'ulimit -n 16 && exec "$@"' - "$KELVO" \
    < <(report_in_search_order " $T
                                  0    0.00%" 'TOTAL:                        8,192')
# Only the walk one directory at a time gives descriptors back, and saves
# where a search stood with lseek as it does: so it is the one that finished.
(cd "$T" && ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" bash -c 'ulimit -n 16 && exec "$@"' - \
    strace $(strace_only_traced) -f -qq -e trace=lseek -o "$scratch/trace" "$KELVO" > /dev/null)
holds "with 16 descriptors the walk one directory at a time gives descriptors back" grep -q 'lseek' "$scratch/trace"

# like_sequential NAME RUNS: the program's output, standard error and status
# in T are those of the walk one directory at a time, run after run, as the
# unprivileged user: the notes of what could not be read included, their
# number and their order, and none of a directory past where the run stops.
like_sequential() {
    local i status want_status=0
    (cd "$T" && "${as_user[@]}" "$sequential" > "$scratch/want.out" 2> "$scratch/want.err") || want_status=$?
    for ((i = 0; i < $2; i++)); do
        status=0
        (cd "$T" && "${as_user[@]}" "$KELVO" > "$scratch/out" 2> "$scratch/err") || status=$?
        if [[ $status != "$want_status" ]] || ! cmp -s "$scratch/want.out" "$scratch/out" ||
            ! cmp -s "$scratch/want.err" "$scratch/err"; then
            holds "$1 (run $((i + 1)))" false
            diff -u --label sequential --label threads "$scratch/want.err" "$scratch/err"
            return
        fi
    done
    holds "$1" true
}

if [[ ${#as_user[@]} -eq 0 && $(id -u) -eq 0 ]]; then
    skip "notes like the walk one directory at a time: no unprivileged user"
else
    # Sixty directories that may be searched but not read, and one holding a
    # directory nobody may enter, in whatever order the directory lists them.
    new_tree
    mkdir -p "$T/a/zz7/locked" "$T/b"
    for i in $(seq -w 0 59); do mkdir -m 0311 "$T/a/r$i"; done
    chmod 000 "$T/a/zz7/locked"
    head -c 10 /dev/zero > "$T/b/f"
    like_sequential "sixty unreadable directories and a locked one" 10
    # A run that stops at one directory notes none that it never reached.
    new_tree
    mkdir -p "$T/b" "$T/c" "$T/d/e"
    chmod 000 "$T/b"
    chmod 0311 "$T/c" "$T/d/e"
    like_sequential "a locked directory beside unreadable ones" 10
    # Where nothing stops the run the threads make every note themselves:
    # sixty unreadable directories in three trees, the first 20 and a count.
    new_tree
    for top in a b c; do
        mkdir "$T/$top"
        for i in $(seq -w 0 19); do mkdir -m 0311 "$T/$top/r$i"; done
    done
    head -c 10 /dev/zero > "$T/b/f"
    like_sequential "sixty unreadable directories in three trees, nothing locked" 10
fi

finish
