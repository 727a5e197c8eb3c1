# Entries a FUSE file system gives that disk file systems do not: names
# longer than 255 bytes (NTFS and exFAT give up to 765 bytes of UTF-8), an
# entry listed that cannot be looked up, a directory listed without its
# type. Every entry counts, or is left out only where it cannot be
# examined, and is then named on standard error; the report is the same on
# all CPUs and on one.
# Usage: long_names.sh KELVO TREEFS ("missing" where it was not built).
source "$(dirname "$0")/lib.sh" "$@"
treefs=$2

long=$(printf '日%.0s' {1..255})        # 765 bytes
long_dir=$(printf 'd%.0s' {1..300})
longest=$(printf 'x%.0s' {1..1100})     # more than a search record holds
new_tree
mount_treefs "$treefs" "$T/m" <<EOF_TREE
$long file 1002000
photos/$long file 1000
$long_dir/$long file 3
$long_dir/sub/$long_dir/f file 20
nt dir notype
nt/inner file 100
bad file 5 eio
broken dir notype eio
broken/f file 9
$longest file 7
$longest-dir/f file 9
EOF_TREE
T=$T/m

# The name longer than a search record holds is named as far as it holds it.
expect "long names, an entry that cannot be examined, an untyped directory" 0 \
    "kelvo: cannot examine bad: Input/output error
kelvo: cannot examine broken: Input/output error
kelvo: cannot examine ${longest:0:1024}: File name too long
" -- "$KELVO" <<EOF_REPORT

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                          1,002,007   99.89%
 photos                       1,000    0.10%
 $long_dir
                                 23    0.00%
 nt                             100    0.01%
                        -----------
TOTAL:                    1,003,130
EOF_REPORT

finish
