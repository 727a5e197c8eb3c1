# How a run ends when it cannot go on: a directory it may not enter, a path
# too long to form; and what it leaves out when it goes on. Standard error
# names each, wherever it goes, here a file.
source "$(dirname "$0")/lib.sh" "$@"

permission_cases ""

# Where standard output and standard error are one file, the line that
# names the directory follows the message on a line of its own.
locked_top_tree
expect "subdirectory that cannot be entered, one file for both streams" 3 -- \
    bash -c 'exec "$@" 2>&1' - "${as_user[@]}" "$KELVO" <<EOF
$cannot_enter
kelvo: cannot enter locked: Permission denied
EOF

# Of 22 directories that cannot be read, the first 20 the walk meets are
# named, then how many more.
new_tree
head -c 1 /dev/zero > "$T/f"
for i in $(seq 10 31); do
    mkdir "$T/u$i"
    chmod 311 "$T/u$i"
done
declare -A row=()
for dir in $(dirs_in_search_order); do row[$dir]=$(printf ' %-12s  %20s    0.00%%' "$dir" 0); done
expect "22 directories that cannot be read: 20 named, 2 counted" 0 \
    "$(dirs_in_search_order | head -20 | sed 's/.*/kelvo: cannot read &: Permission denied/')
kelvo: 2 more directories or entries could not be read
" -- "${as_user[@]}" "$KELVO" < <(report_in_search_order " $T
                                  1   100.00%" 'TOTAL:                            1')

# An entry whose stat fails adds nothing and is named, with the reason.
if strace -o /dev/null true 2> /dev/null; then
    new_tree
    mkdir "$T/a"
    head -c 3 /dev/zero > "$T/a/victim"
    head -c 10 /dev/zero > "$T/a/other"
    expect "entry that cannot be examined" 0 $'kelvo: cannot examine a/victim: Input/output error\n' -- \
        strace -f -qq -o /dev/null -P victim -e trace=newfstatat -e inject=newfstatat:error=EIO \
        env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$KELVO" <<EOF
$header
 $T
                                  0    0.00%
 a                               10   100.00%
                        -----------
TOTAL:                           10
EOF
else
    skip "entry that cannot be examined: strace cannot trace here (or is not installed)"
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
expect "path of 4096 bytes" 2 $'ERROR in Process_Dirs\nkelvo: path too long: chain/...\n' -- "$KELVO" < /dev/null

finish
