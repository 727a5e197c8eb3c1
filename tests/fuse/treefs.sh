# The tests' synthetic file system, treefs, serves the tree its description
# gives: names longer than any Linux disk file system takes, a directory
# listed without its type, an entry listed that cannot be looked up; and it
# refuses a wrong description with its line and reason.
# Usage: treefs.sh KELVO TREEFS ("missing" where it was not built).
source "$(dirname "$0")/../e2e/lib.sh" "$@"
treefs=$2

# 255 x "日": 765 bytes, the longest name NTFS and exFAT hand Linux.
long=$(printf '日%.0s' {1..255})
long_dir=$(printf 'd%.0s' {1..300})

new_tree
mount_treefs "$treefs" "$T/m" <<EOF_TREE
# Sizes of their own powers of ten, so that each line shows which entry it is.
$long file 1002000
docs dir 4096
docs/a.txt file 10
$long_dir/$long file 3
nt dir notype
nt/inner file 100
nt/deeper/f file 1000
bad file 5 eio
odd\x20name\\\\ file 7
EOF_TREE
T=$T/m

# Every entry with its type and size, found in the order described; the one
# that cannot be looked up is named with its error.
expect "the tree as find sees it" 1 "find: './bad': Input/output error
" -- env LC_ALL=C find . -printf '%y %s %P\n' <<EOF_LIST
d 0 
f 1002000 $long
d 4096 docs
f 10 docs/a.txt
d 0 $long_dir
f 3 $long_dir/$long
d 0 nt
f 100 nt/inner
d 0 nt/deeper
f 1000 nt/deeper/f
f 7 odd name\\
EOF_LIST

expect "the long names by stat" 0 -- stat -c '%s %F' "$long" "$long_dir/$long" <<'EOF_STAT'
1002000 regular file
3 regular file
EOF_STAT

# The types the top directory lists, as getdents64 gives them.
if command -v strace > /dev/null; then
    expect "the types listed, none for nt" 0 -- bash -c \
        'strace -v -e trace=getdents64 -o "$1" ls -f > /dev/null && grep -o "d_type=DT_[A-Z]*" "$1"' \
        - "$scratch/getdents" <<'EOF_TYPES'
d_type=DT_DIR
d_type=DT_DIR
d_type=DT_REG
d_type=DT_DIR
d_type=DT_DIR
d_type=DT_UNKNOWN
d_type=DT_REG
d_type=DT_REG
EOF_TYPES
else
    skip "the types listed: strace is not installed"
fi

if unmount_fuse "$T" && ! mountpoint -q "$T"; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
    echo "FAIL: treefs did not unmount cleanly"
fi

# Directories whose reads fail, at once and after two entries: find lists
# what they gave and names each with its error.
new_tree
mount_treefs "$treefs" "$T/r" <<'EOF_TREE'
at-once dir readeio
at-once/f file 1
part-way dir readeio=2
part-way/a file 1
part-way/b file 2
part-way/c file 3
EOF_TREE
T=$T/r
expect "reads that fail" 1 "find: './at-once': Input/output error
find: './part-way': Input/output error
" -- env LC_ALL=C find . -printf '%y %s %P\n' <<'EOF_LIST'
d 0 
d 0 at-once
d 0 part-way
f 1 part-way/a
f 2 part-way/b
EOF_LIST

# A directory whose reads past its second entry are never answered: a
# read in the background gets no further until treefs ends.
new_tree
mount_treefs "$treefs" "$T/h" <<'EOF_TREE'
stops dir readhang=2
stops/a file 1
stops/b file 2
stops/c file 3
EOF_TREE
ls -f "$T/h/stops" > "$scratch/hang.out" 2>&1 &
lister=$!
sleep 1
holds "a read past the second entry waits" kill -0 "$lister"
end_fuse "$T/h"
wait "$lister" || true

# Wrong descriptions: refused before anything is mounted.
while IFS='|' read -r description message; do
    new_tree
    expect "description $description" 2 "treefs: -, line 3: $message
" -- bash -c 'printf "a dir\nf file 1\n%b\n" "$2" | "$1" - m' - "$treefs" "$description" \
        < /dev/null
done <<'EOF_WRONG'
f/g file 2|a file cannot hold entries
a link 1|the type must be file or dir
b file 1 big|unknown flag big
b/../c file 1|a path of names other than "", "." and ".." expected
a\\q file 1|a \ that is neither \\ nor \xHH
a dir|the entry was described before
g file 1 readeio|only a directory is read
d dir readeio=x|unknown flag readeio=x
g file 1 readhang=3|only a directory is read
d dir readhang|unknown flag readhang
EOF_WRONG

finish
