# Reads that fail, on a tree that treefs serves: a directory whose read fails
# at once or part-way, deeper and as the start directory, and entries that
# cannot be examined, EIO or gone (ENOENT). What was read still counts, and
# each loss is named on standard error, the same by both walks.
# Usage: reads.sh KELVO TREEFS.
source "$(dirname "$0")/lib.sh" "$@"
treefs=$2

# files DIR COUNT [FLAG]: COUNT files of one byte in DIR, of treefs lines.
files() {
    for ((i = 0; i < $2; i++)); do printf '%s/f%04d file 1\n' "$1" "$i"; done
}

new_tree
mount_treefs "$treefs" "$T/m" <<EOF_TREE
$(printf 'big dir readeio=1000\n'; files big 3000)
$(printf 'c dir readeio\n'; files c 5)
$(printf 'deep/er dir readeio=2\n'; files deep/er 4)
d/kept file 10
d/bad file 5 eio
d/gone file 7 enoent
$(printf 'top dir readeio=2\n')
top/s1/f file 100
top/s2/f file 200
top/s3/f file 300
top/s4/f file 400
top/s5/f file 500
EOF_TREE
T=$T/m

long_row() {  # long_row NAME FIGURE SHARE: a row of a name past twelve columns
    printf ' %s\n%35s%9s\n' "$1" "$2" "$3"
}

expect "reads that fail at once and part-way, entries that cannot be examined" 0 "\
kelvo: cannot read big: Input/output error
kelvo: cannot read c: Input/output error
kelvo: cannot read deep/er: Input/output error
kelvo: cannot examine d/bad: Input/output error
kelvo: cannot examine d/gone: No such file or directory
kelvo: cannot read top: Input/output error
" -- "$KELVO" <<EOF_REPORT
$header
$(long_row "$T" 0 0.00%)
 big                          1,000   76.22%
 c                                0    0.00%
 deep                             2    0.15%
 d                               10    0.76%
 top                            300   22.87%
                        -----------
TOTAL:                        1,312
EOF_REPORT

# The start directory's own read fails after two entries: the rows it gave,
# and the note.
expect "a start directory whose read fails part-way" 0 "\
kelvo: cannot read $T/top: Input/output error
" -- sh -c 'cd top && exec "$1"' - "$KELVO" <<EOF_REPORT
$header
$(long_row "$T/top" 0 0.00%)
 s1                             100   33.33%
 s2                             200   66.67%
                        -----------
TOTAL:                          300
EOF_REPORT

finish
