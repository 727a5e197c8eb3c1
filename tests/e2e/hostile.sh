# Tree shapes meant to break a scanner: a huge directory, deep chains that
# stay inside the path limit at low descriptor limits, thousands of
# subdirectories, and a chain that passes the path limit. The second
# argument is the shim that starts the program at the root of a tree.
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
    # The same directory as the start directory.
    T=$T/wide
    expect "directory of 200,000 entries as the start directory" 0 -- "$KELVO" <<END
$header
 $T
                            500,000   100.00%
                        -----------
TOTAL:                      500,000
END
    T=$(dirname "$T")
fi
rm -rf "$T"

# Runs the rest of the command line under the descriptor limit that the
# options of ulimit in $0 set ("-n 16" both limits, "-Sn 16" only the soft
# one, which the program may raise again).
with_descriptors='ulimit $0 && exec "$@"'

# A chain of directories named "a" below $1, $2 deep, a 3-byte file at its
# middle and a 7-byte file at its end; made a step at a time, since its
# paths pass the longest one a call takes.
chain_with_files() {
    python3 - "$@" <<'END'
import os, sys
here = os.open(sys.argv[1], os.O_RDONLY | os.O_DIRECTORY)
depth = int(sys.argv[2])
for level in range(1, depth + 1):
    os.mkdir("a", dir_fd=here)
    below = os.open("a", os.O_RDONLY | os.O_DIRECTORY, dir_fd=here)
    os.close(here)
    here = below
    if level in (depth // 2, depth):
        fd = os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=here)
        os.write(fd, b"\0" * (3 if level < depth else 7))
        os.close(fd)
END
}

# A chain of 1,000 directories, whose deepest path has 2,000 bytes more
# than T, and one of 2,047, the most a path can hold: it starts at "/", in a
# root of its own. With a descriptor limit far below the depth, every level
# above the last few gives its descriptor back and takes it up again on the
# way back. In the sanitizer build, the leak check at the exit needs /proc,
# which a root of its own does not have, and the shim is loaded first.
new_tree
chain_with_files "$T" 1000
chain_1000=$T
cat > "$scratch/chain-1000.want" <<END
$header
 $T
                                  0    0.00%
 a                               10   100.00%
                        -----------
TOTAL:                           10
END
chain_2047=$scratch/root
mkdir -m 755 "$chain_2047"
chain_with_files "$chain_2047" 2047
cat > "$scratch/chain-2047.want" <<END
$header
/                                 0    0.00%
 a                               10   100.00%
                        -----------
TOTAL:                           10
END
at_root=(env LD_PRELOAD="$(realpath "$2")" KELVO_ROOT="$chain_2047"
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:verify_asan_link_order=0" "$KELVO")
can_chroot=true
if ! "${at_root[@]}" help > /dev/null 2>&1; then
    can_chroot=false
    skip "chains of 2,047 directories: no root of its own here (chroot needs the right to it)"
fi
while IFS='|' read -r depth limit name; do
    if ((depth == 2047)) && ! $can_chroot; then continue; fi
    T=$chain_1000 command=("$KELVO")
    ((depth == 2047)) && command=("${at_root[@]}")
    expect "chain of $depth directories $name" 0 -- \
        bash -c "$with_descriptors" "$limit" "${command[@]}" < "$scratch/chain-$depth.want"
done <<'END'
1000|-n 16|with 16 descriptors
1000|-n 64|with 64 descriptors
1000|-Sn 16|with a soft limit of 16 descriptors
2047|-n 16|with 16 descriptors
2047|-n 64|with 64 descriptors
2047|-Sn 16|with a soft limit of 16 descriptors
END
rm -rf "$chain_1000" "$chain_2047"

# A search that gives back its descriptor goes on where it stood: a chain
# of 100 directories each holding 400 names of 150 characters (hard links
# to one 1-byte file), more than one read of entries takes, walked with 16
# descriptors.
new_tree
python3 - "$T" <<'END'
import os, sys
os.chdir(sys.argv[1])
with open("one", "wb") as f:
    f.write(b"x")
one = os.path.abspath("one")
for level in range(100):
    os.mkdir("a")
    os.chdir("a")
    for i in range(400):
        os.link(one, "%03d" % i + "n" * 147)
END
expect "chain of 100 directories of 400 names with 16 descriptors" 0 -- \
    bash -c "$with_descriptors" "-n 16" "$KELVO" <<END
$header
 $T
                                  1    0.00%
 a                           40,000   100.00%
                        -----------
TOTAL:                       40,001
END
rm -rf "$T"

# Thousands of subdirectories at the top, each a few levels deep, with 16
# descriptors: no descriptor stays behind from one to the next.
new_tree
declare -A row=()
python3 - "$T" <<'END'
import os, sys
for i in range(1, 3001):
    os.makedirs("%s/d%04d/x/y" % (sys.argv[1], i))
    with open("%s/d%04d/x/y/f" % (sys.argv[1], i), "wb") as f:
        f.write(b"x")
END
for i in $(seq -w 3000); do row[d$i]=" d$i                            1    0.03%"; done
report_in_search_order " $T
                                  0    0.00%" 'TOTAL:                        3,000' \
    > "$scratch/wide-top.want"
expect "3,000 subdirectories of three levels with 16 descriptors" 0 -- \
    bash -c "$with_descriptors" "-n 16" "$KELVO" < "$scratch/wide-top.want"
rm -rf "$T"

# The same chain going on past the longest path: the run stops with the path
# error and the path cut short, and prints nothing else.
new_tree
mkdir "$T/a"
chain "$T/a" a 2100 > /dev/null
head -c 7 /dev/zero > "$T/a/f"
expect "chain past the longest path" 2 $'ERROR in Process_Dirs\nkelvo: path too long: '"$(printf 'a/%.0s' $(seq 30))..."$'\n' -- \
    "$KELVO" < /dev/null

finish
