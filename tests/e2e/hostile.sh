# Tree shapes meant to break a scanner: a huge directory, a deep chain that
# stays inside the path limit, and one that passes it.
source "$(dirname "$0")/lib.sh" "$@"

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
# its end; the deepest path has 4,000 bytes more than T. Every level keeps
# its search open, so the walk may need a descriptor per level.
with_descriptors='ulimit -n "$0" && exec "$@"'
new_tree
mkdir "$T/a"
middle=$(chain "$T/a" a 999)
bottom=$(chain "$middle" a 1000)
head -c 3 /dev/zero > "$middle/f"
head -c 7 /dev/zero > "$bottom/f"
cat > "$scratch/chain.want" <<END
$header
 $T
                                  0    0.00%
 a                               10   100.00%
                        -----------
TOTAL:                           10
END
if ((${#T} + 4000 > 4095)); then
    skip "chain of 2,000 directories: $T is too long a start"
elif ! (ulimit -n 4096) 2> /dev/null; then
    skip "chain of 2,000 directories: 4096 descriptors are not allowed here"
else
    expect "chain of 2,000 directories" 0 -- bash -c "$with_descriptors" 4096 "$KELVO" \
        < "$scratch/chain.want"

    # With too few descriptors for one per level: the whole report, or the
    # run stops at the directory it cannot enter; never a wrong total. (A
    # leak checker would find no descriptor left for itself at the exit.)
    (cd "$T" && export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" &&
        exec bash -c "$with_descriptors" 512 "$KELVO") > "$scratch/out" 2>&1
    status=$?
    if { ((status == 0)) && cmp -s "$scratch/out" "$scratch/chain.want"; } ||
        { ((status == 3)) && [[ $(< "$scratch/out") == "Couldn''t change dir!" ]]; }; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: chain of 2,000 directories with 512 descriptors: status $status"
        head -c 2000 "$scratch/out"
    fi
fi

# The same chain going on past the longest path: the run stops with the path
# error and prints nothing else.
new_tree
mkdir "$T/a"
chain "$T/a" a 2100 > /dev/null
head -c 7 /dev/zero > "$T/a/f"
expect "chain past the longest path" 2 "ERROR in Process_Dirs" -- "$KELVO" < /dev/null

finish
