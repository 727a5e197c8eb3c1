# Tree shapes meant to break a scanner: a huge directory, a deep chain that
# stays inside the path limit, and one that passes it.
source "$(dirname "$0")/lib.sh" "$@"

header='
Directory               Total Usage  % Usage
---------               -----------  -------'

# One directory holding 200,000 entries: four files of 1 to 4 bytes and
# 49,999 more names for each (hard links, which count once for every name).
new_tree
mkdir "$T/wide"
head -c 125000 /dev/zero > "$T/f"
python3 - "$T/wide" <<'END'
import os, sys
os.chdir(sys.argv[1])
for size in range(1, 5):
    with open("f%d" % size, "wb") as f:
        f.write(b"x" * size)
    for i in range(49999):
        os.link("f%d" % size, "link-%d-%05d" % (size, i))
END
if [[ $(find "$T/wide" -mindepth 1 | wc -l) != 200000 ]]; then
    skip "directory of 200,000 entries: the tree could not be built"
else
    expect "directory of 200,000 entries" 0 -- "$KELVO" <<END
$header
 $T
                            125,000   20.00%
 wide                       500,000   80.00%
                        -----------
TOTAL:                      625,000
END
fi
rm -rf "$T"

# A chain of 2,000 directories named "a", a file at its middle and one at
# its end; the deepest path has 4,000 bytes more than T.
new_tree
if ((${#T} + 4000 > 4095)); then
    skip "chain of 2,000 directories: $T is too long a start"
else
    mkdir "$T/a"
    middle=$(chain "$T/a" a 999)
    bottom=$(chain "$middle" a 1000)
    head -c 3 /dev/zero > "$middle/f"
    head -c 7 /dev/zero > "$bottom/f"
    expect "chain of 2,000 directories" 0 -- "$KELVO" <<END
$header
 $T
                                  0    0.00%
 a                               10   100.00%
                        -----------
TOTAL:                           10
END
fi

# The same chain going on past the longest path: the run stops with the path
# error and prints nothing else.
new_tree
mkdir "$T/a"
chain "$T/a" a 2100 > /dev/null
head -c 7 /dev/zero > "$T/a/f"
expect "chain past the longest path" 2 "ERROR in Process_Dirs" -- "$KELVO" < /dev/null

finish
