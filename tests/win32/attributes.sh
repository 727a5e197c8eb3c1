# Which entries kelvo.exe walks and counts, from the attributes Wine reports:
# hidden and system come from the user.DOSATTRIB extended attribute, a dot
# name is hidden, read-only follows the write bits, a link to a directory is
# a reparse point.
source "$(dirname "$0")/lib.sh" "$@"

# A hidden, a system, a hidden-and-system and a read-only subdirectory at the
# top and inside a walk, with hidden and system files beside them. Only the
# plain and the read-only directories are walked; the files are all counted.
new_tree
if can_set_dos_attributes; then
    mkdir -p "$T"/{plain,hidden,system,both,read-only} "$T/plain"/{hidden,system,read-only}
    for dir in "$T" "$T/plain"; do
        head -c 1 /dev/zero > "$dir/hidden/f"
        head -c 2 /dev/zero > "$dir/system/f"
        head -c 4 /dev/zero > "$dir/read-only/f"
        dos_attributes 0x2 "$dir/hidden"
        dos_attributes 0x4 "$dir/system"
    done
    head -c 8 /dev/zero > "$T/both/f"
    dos_attributes 0x6 "$T/both"
    head -c 16 /dev/zero > "$T/hidden-file"
    head -c 32 /dev/zero > "$T/system-file"
    head -c 64 /dev/zero > "$T/plain/hidden-file"
    head -c 128 /dev/zero > "$T/plain/system-file"
    dos_attributes 0x2 "$T/hidden-file" "$T/plain/hidden-file"
    dos_attributes 0x4 "$T/system-file" "$T/plain/system-file"
    chmod a-w "$T/read-only" "$T/plain/read-only"
    crlf > "$scratch/attributes.want" <<EOF
$header
 $(win_path "$T")
                                 48   19.35%
 plain                          196   79.03%
 read-only                        4    1.61%
                        -----------
TOTAL:                          248
EOF
    expect "hidden, system and read-only entries" 0 -- "${kelvo_exe[@]}" < "$scratch/attributes.want"
else
    skip "hidden, system and read-only entries: setfattr cannot set user.DOSATTRIB here"
fi

# A dot directory is hidden under Wine, so it is neither listed nor walked;
# a dot file is counted like any hidden file.
new_tree
mkdir -p "$T/.git/objects" "$T/src/.cache"
head -c 100 /dev/zero > "$T/.git/objects/x"
head -c 10 /dev/zero > "$T/.profile"
head -c 20 /dev/zero > "$T/src/.cache/c"
head -c 30 /dev/zero > "$T/src/.keep"
crlf > "$scratch/dot.want" <<EOF
$header
 $(win_path "$T")
                                 10   25.00%
 src                             30   75.00%
                        -----------
TOTAL:                           40
EOF
expect "dot names are hidden" 0 -- "${kelvo_exe[@]}" < "$scratch/dot.want"

# Links to directories, at the top and inside a walk, one looping upwards:
# none is followed. A dangling link is not listed at all; a link to a file
# shows as that file.
new_tree
mkdir -p "$T/src/nested"
head -c 100 /dev/zero > "$T/src/a"
head -c 200 /dev/zero > "$T/src/nested/b"
ln -s src "$T/dir-link"
ln -s ../.. "$T/src/nested/up"
ln -s "$T/src" "$T/src/absolute-link"
ln -s nowhere "$T/dangling"
ln -s src/a "$T/file-link"
crlf > "$scratch/links.want" <<EOF
$header
 $(win_path "$T")
                                100   25.00%
 src                            300   75.00%
                        -----------
TOTAL:                          400
EOF
expect "links to directories not followed" 0 -- "${kelvo_exe[@]}" < "$scratch/links.want"

finish
