# Which entries kelvo.exe walks and counts, from the attributes Wine reports:
# a dot name is hidden, a link to a directory is a reparse point. (Hidden and
# system bits set by hand are in hidden_system.sh.)
source "$(dirname "$0")/lib.sh" "$@"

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
