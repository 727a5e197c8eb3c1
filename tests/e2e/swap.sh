# The scan never leaves the tree through a link: a directory that is swapped
# for a symbolic link between its listing and its entry is not entered.
# The swap is made by the shim given as the second argument, at the moment
# the program asks libc to enter the directory.
source "$(dirname "$0")/lib.sh" "$@"
shim=$(realpath "$2")

# A sanitizer runtime wants to be loaded first; here the shim is.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Bytes the link leads to; they must never be counted.
outside=$scratch/outside
mkdir -p "$outside/deeper"
head -c 1000 /dev/zero > "$outside/f"
head -c 2000 /dev/zero > "$outside/deeper/g"

# Runs a command with the reason the system gives for a link where a
# directory was asked for shown as "LINK" on standard error: ELOOP or
# ENOTDIR, as the binding asks.
link_refused=(bash -c 'set -o pipefail; exec 3>&1; "$@" 2>&1 >&3 3>&- |
    sed -E "s/: (Too many levels of symbolic links|Not a directory)\$/: LINK/" >&2' -)

# swapped NAME DIR [CALL] -- COMMAND...: expects "Couldn''t change dir!" and
# status 3 from COMMAND, and on standard error DIR and that the link was
# refused, with DIR swapped for a link to the outside tree at the first
# entry into it (by CALL alone when given), and fails when the shim never
# saw that entry.
swapped() {
    local name=$1 dir=$(realpath "$2") call=
    shift 2
    if [[ $1 != -- ]]; then call=$1; shift; fi
    shift
    local failed_before=$failed
    expect "$name" 3 "kelvo: cannot enter ${dir#"$T"/}: LINK"$'\n' -- \
        "${link_refused[@]}" env LD_PRELOAD="$shim" KELVO_SWAP_DIR="$dir" \
        KELVO_SWAP_TARGET="$outside" ${call:+KELVO_SWAP_CALL=$call} "$@" \
        < <(printf %s "$cannot_enter")
    if ((failed == failed_before)) && [[ ! -L $dir ]]; then
        failed=$((failed + 1))
        echo "FAIL: $name: the shim never saw the entry into $dir"
    fi
}

# name, the directories made (each with a file), the one swapped, and
# "sequential" for the walk one directory at a time alone (walking in
# threads, see below)
while IFS='|' read -r name dirs dir walk; do
    new_tree
    for made in $dirs; do
        mkdir -p "$T/$made"
        head -c 10 /dev/zero > "$T/$made/f"
    done
    program=$KELVO
    [[ $walk == sequential ]] && program=$sequential
    swapped "$name" "$T/$dir" -- "$program"
done <<'END'
subdirectory swapped at its entry|first sub|sub|
deeper directory swapped at its entry|a a/b|a/b|sequential
END

# Walking in threads, the entry fails in a thread, and the tree it lies in
# is walked again one directory at a time, which lists the link for what
# it is by then: a plain entry as long as its target's path, never the
# target. Where no threads walk, the entry fails as above.
new_tree
mkdir -p "$T/a/b"
head -c 10 /dev/zero > "$T/a/f"
(cd "$T" && env LD_PRELOAD="$shim" KELVO_SWAP_DIR="$T/a/b" KELVO_SWAP_TARGET="$outside" "$KELVO" \
    > "$scratch/out" 2> /dev/null) || true
holds "deeper directory swapped at its entry, in threads or not: the link never followed" \
    grep -qxE "TOTAL: +$((10 + ${#outside}))|$cannot_enter" "$scratch/out"

# A directory above the walk, or the one it is about to return to, swapped
# for a link to a copy of itself whose every file has 1 GiB: the walk goes
# on in the directories it entered and never counts the copy.

# A tree with a chain a/b/c/d/e, siblings of b and of a, and a file in each
# directory.
above_tree() {
    new_tree
    mkdir -p "$T/a/b/c/d/e" "$T/a/p" "$T/a/q" "$T/y" "$T/z"
    local size=1 dir
    for dir in . a a/b a/b/c a/b/c/d a/b/c/d/e a/p a/q y z; do
        head -c "$size" /dev/zero > "$T/$dir/f"
        size=$((size * 2))
    done
}

# A copy of the directory $1 under the scratch directory, each file 1 GiB
# (sparse); prints its path.
gigabyte_copy() {
    local copy
    copy=$(mktemp -d "$scratch/copy.XXXXXX")
    (cd "$1" && find . -mindepth 1 -type d -exec mkdir -p "$copy/{}" \; &&
        find . -type f -exec truncate -s 1G "$copy/{}" \;)
    echo "$copy"
}

# The first subdirectory of $1 in search order.
first_dir() {
    find "$1" -mindepth 1 -maxdepth 1 -type d -printf '%p\n' | head -1
}

# Its whole report, as long as nothing is swapped.
above_report() {
    local -A row=(
        [a]=' a                              254   24.83%'
        [y]=' y                              256   25.02%'
        [z]=' z                              512   50.05%'
    )
    report_in_search_order " $T
                                  1    0.10%" 'TOTAL:                        1,023'
}

above_tree
expect "tree for the swaps above the walk" 0 -- "$KELVO" < <(above_report)

# name, the directory whose entry sets off the swap, the one swapped (both
# relative to T; "" is T itself)
while IFS='|' read -r name at dir; do
    above_tree
    [[ $at == first:* ]] && at=$(realpath --relative-to="$T" "$(first_dir "$T/${at#first:}")")
    expect "$name" 0 -- env LD_PRELOAD="$shim" KELVO_SWAP_AT="$(realpath -m "$T/$at")" \
        KELVO_SWAP_DIR="$(realpath "$T/$dir")" KELVO_SWAP_TARGET="$(gigabyte_copy "$T/$dir")" \
        "$KELVO" < <(above_report)
    [[ -L $T/$dir || -L $T ]] || { failed=$((failed + 1)); echo "FAIL: $name: no swap"; }
done <<'END'
parent swapped two levels above the walk|a/b/c|a
parent swapped three levels above the walk|a/b/c/d|a
directory returned to by ".." swapped|first:a|a
start directory swapped before the return to it|first:.|
END

# A directory moved out of the tree, a link in its place, while the walk is
# below it and the directory above it gave back its descriptor at the
# descriptor limit: the walk cannot go back up into the tree.
new_tree
deepest=$(chain "$T" a 40)
head -c 5 /dev/zero > "$deepest/f"
# Only the walk one directory at a time gives descriptors back: walking in
# threads, the directories opened stay open until their subdirectories are,
# and the walk goes on in them as above. So that walk alone.
expect "directory moved away while its parent's descriptor was given back" 3 \
    $'kelvo: cannot enter a/a/a/a/a/a/a/a/a: no longer the directory the walk left\n' -- \
    bash -c 'ulimit -n 16 && exec "$@"' - env LD_PRELOAD="$shim" \
    KELVO_SWAP_AT="$(dirname "$(dirname "$deepest")")" KELVO_SWAP_DIR="$T/a/a/a/a/a/a/a/a/a/a" \
    KELVO_SWAP_AWAY="$scratch/moved" KELVO_SWAP_TARGET="$outside" "$sequential" \
    < <(printf %s "$cannot_enter")
[[ -d $scratch/moved ]] || { failed=$((failed + 1)); echo "FAIL: the directory was never moved"; }

# The shim alone changes nothing.
new_tree
mkdir -p "$T/a/b"
head -c 20 /dev/zero > "$T/a/b/f"
expect "shim loaded, nothing swapped" 0 -- env LD_PRELOAD="$shim" "$KELVO" <<END

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  0    0.00%
 a                               20   100.00%
                        -----------
TOTAL:                           20
END

# A directory that may be searched but not read cannot be opened for
# reading; a binding that enters it by chdir instead must still not follow a
# link put in its place. Run unprivileged, in a tree the user may change, so
# that the shim can make the swap.
new_tree
mkdir "$T/locked"
head -c 10 /dev/zero > "$T/locked/f"
chmod 111 "$T/locked"
((EUID == 0)) && chown 65534:65534 "$T"
log=$(mktemp "$scratch/entries.XXXXXX")
chmod 666 "$log"
(cd "$T" && env LD_PRELOAD="$shim" KELVO_SWAP_LOG="$log" "${as_user[@]}" "$KELVO" > /dev/null 2>&1)
if grep -qxF "chdir $(realpath "$T/locked")" "$log" 2> /dev/null; then
    swapped "search-only directory swapped at its chdir" "$T/locked" chdir -- \
        "${as_user[@]}" "$KELVO"
else
    skip "search-only directory swapped at its chdir: this binding does not enter it by chdir"
fi

finish
