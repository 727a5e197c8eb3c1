# The scan never leaves the tree through a link: a directory that is swapped
# for a symbolic link between its listing and its entry is not entered.
# The swap is made by the shim given as the second argument, at the moment
# the program asks libc to enter the directory.
source "$(dirname "$0")/lib.sh" "$@"
shim=$(realpath "$2")

cannot_enter="Couldn''t change dir!"

# A sanitizer runtime wants to be loaded first; here the shim is.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# Bytes the link leads to; they must never be counted.
outside=$scratch/outside
mkdir -p "$outside/deeper"
head -c 1000 /dev/zero > "$outside/f"
head -c 2000 /dev/zero > "$outside/deeper/g"

# swapped NAME DIR [CALL] -- COMMAND...: expects "Couldn''t change dir!" and
# status 3 from COMMAND with DIR swapped for a link to the outside tree at
# the first entry into it (by CALL alone when given), and fails when the
# shim never saw that entry.
swapped() {
    local name=$1 dir=$(realpath "$2") call=
    shift 2
    if [[ $1 != -- ]]; then call=$1; shift; fi
    shift
    local failed_before=$failed
    expect "$name" 3 -- env LD_PRELOAD="$shim" KELVO_SWAP_DIR="$dir" \
        KELVO_SWAP_TARGET="$outside" ${call:+KELVO_SWAP_CALL=$call} "$@" \
        < <(printf %s "$cannot_enter")
    if ((failed == failed_before)) && [[ ! -L $dir ]]; then
        failed=$((failed + 1))
        echo "FAIL: $name: the shim never saw the entry into $dir"
    fi
}

new_tree
mkdir -p "$T/first" "$T/sub"
head -c 10 /dev/zero > "$T/first/f"
head -c 20 /dev/zero > "$T/sub/f"
swapped "subdirectory swapped at its entry" "$T/sub" -- "$KELVO"

new_tree
mkdir -p "$T/a/b"
head -c 10 /dev/zero > "$T/a/f"
head -c 20 /dev/zero > "$T/a/b/f"
swapped "deeper directory swapped at its entry" "$T/a/b" -- "$KELVO"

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
(cd "$T" && env LD_PRELOAD="$shim" KELVO_SWAP_LOG="$log" "${as_user[@]}" "$KELVO" > /dev/null)
if grep -qxF "chdir $(realpath "$T/locked")" "$log" 2> /dev/null; then
    swapped "search-only directory swapped at its chdir" "$T/locked" chdir -- \
        "${as_user[@]}" "$KELVO"
else
    skip "search-only directory swapped at its chdir: this binding does not enter it by chdir"
fi

finish
