# How a run ends when it cannot go on: a directory it may not enter, a path
# too long to form.
source "$(dirname "$0")/lib.sh" "$@"

cannot_enter="Couldn''t change dir!"

# A directory that may be read but not searched, two levels down.
readable_only_tree() {
    new_tree
    mkdir -p "$T/a/readable"
    head -c 10 /dev/zero > "$T/a/readable/f"
    chmod 444 "$T/a/readable"
}

# permission_cases WAY PREFIX...: the directories a user may not enter or
# read, the program run as that user behind PREFIX.
permission_cases() {
    local way=$1 tree
    shift
    local -A cannot_enter_cases=(
        [locked_top_tree]="subdirectory that cannot be entered"
        [locked_deeper_tree]="deeper directory that cannot be entered"
        [readable_only_tree]="directory that can be read but not searched"
    )
    for tree in locked_top_tree locked_deeper_tree readable_only_tree; do
        $tree
        expect "${cannot_enter_cases[$tree]}$way" 3 -- "$@" "${as_user[@]}" "$KELVO" \
            < <(printf %s "$cannot_enter")
    done

    # A directory that can be entered but not read adds nothing, like an empty one.
    new_tree
    mkdir -p "$T/unreadable"
    head -c 10 /dev/zero > "$T/unreadable/f"
    head -c 3 /dev/zero > "$T/f"
    chmod 111 "$T/unreadable"
    expect "directory that cannot be read$way" 0 -- "$@" "${as_user[@]}" "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  3   100.00%
 unreadable                       0    0.00%
                        -----------
TOTAL:                            3
EOF
}

permission_cases ""

# The same where the kernel has no openat2 or a filter refuses it: the walk
# one directory at a time, which enters with it on Linux, checks entry the
# other way. (A sanitizer's leak checker cannot run under strace.)
if command -v strace > /dev/null; then
    for refusal in ENOSYS EPERM; do
        permission_cases " (openat2 refused with $refusal)" "${one_cpu[@]}" \
            strace -f -qq -o /dev/null -e trace=openat2 -e inject=openat2:error=$refusal \
            env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
    done
else
    skip "entry where openat2 is refused: strace is not installed"
fi

# The longest path a run can form has 4095 bytes, one less than its buffer.
new_tree
mkdir "$T/chain"
chain_to "$T/chain" 4095
expect "path of 4095 bytes" 0 -- "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  0    0.00%
 chain                            7   100.00%
                        -----------
TOTAL:                            7
EOF

new_tree
mkdir "$T/chain"
chain_to "$T/chain" 4096
expect "path of 4096 bytes" 2 "ERROR in Process_Dirs" -- "$KELVO" < /dev/null

finish
