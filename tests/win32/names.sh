# Names under Wine: Latin and CJK names go out as UTF-8 in the table, and
# Linux names that Windows would read otherwise are handled.
source "$(dirname "$0")/lib.sh" "$@"

# Names are measured and padded in columns, as in the native build: "Ärger"
# (five columns) and "日本語" (six) take the short form and end their figures
# in column 35, "Überschriften" (thirteen) and "日本語フォルダ" (fourteen) the
# long one.
new_tree
mkdir -p "$T/Ärger" "$T/日本語" "$T/Überschriften" "$T/日本語フォルダ/下" "$T/café/x"
head -c 1 /dev/zero > "$T/Ärger/ä"
head -c 2 /dev/zero > "$T/日本語/文"
head -c 4 /dev/zero > "$T/Überschriften/f"
head -c 8 /dev/zero > "$T/日本語フォルダ/下/字"
head -c 16 /dev/zero > "$T/café/x/ñ"
head -c 9 /dev/zero > "$T/résumé.txt"
crlf > "$scratch/names.want" <<EOF
$header
 $(win_path "$T")
                                  9   22.50%
 café                            16   40.00%
 Ärger                            1    2.50%
 Überschriften
                                  4   10.00%
 日本語                           2    5.00%
 日本語フォルダ
                                  8   20.00%
                        -----------
TOTAL:                           40
EOF
expect "Latin and CJK names" 0 -- "${kelvo_exe[@]}" < "$scratch/names.want"

# A start directory with a CJK name is printed in UTF-8 too.
new_tree
T=$T/始まり
mkdir -p "$T"
head -c 3 /dev/zero > "$T/f"
crlf > "$scratch/start.want" <<EOF
$header
 $(win_path "$T")
                                  3   100.00%
                        -----------
TOTAL:                            3
EOF
expect "CJK start directory" 0 -- "${kelvo_exe[@]}" < "$scratch/start.want"

# Directories named like DOS devices are plain directories on Linux, and
# walked as such.
new_tree
mkdir -p "$T/aux" "$T/con/nul"
head -c 1 /dev/zero > "$T/aux/f"
head -c 2 /dev/zero > "$T/con/nul/f"
crlf > "$scratch/devices.want" <<EOF
$header
 $(win_path "$T")
                                  0    0.00%
 aux                              1   33.33%
 con                              2   66.67%
                        -----------
TOTAL:                            3
EOF
expect "device names" 0 -- "${kelvo_exe[@]}" < "$scratch/devices.want"

# A trailing dot or blank, which Windows drops from a path of its own form,
# stays in the long form: "x.", "x " and "x" are three directories.
new_tree
mkdir -p "$T/x" "$T/x." "$T/x "
head -c 1 /dev/zero > "$T/x/f"
head -c 2 /dev/zero > "$T/x./f"
head -c 4 /dev/zero > "$T/x /f"
declare -A row=(
    [x]=' x                                1   14.29%'
    [x.]=' x.                               2   28.57%'
    ['x ']=' x                                4   57.14%'
)
report_in_search_order " $(win_path "$T")
                                  0    0.00%" \
    'TOTAL:                            7' | crlf > "$scratch/dots.want"
expect "trailing dot and blank" 0 -- "${kelvo_exe[@]}" < "$scratch/dots.want"

# Names a Linux file system holds and Windows lists but cannot take back:
# with a character Windows reserves or a control character (a "?" in the
# note). A directory so named is noted and adds nothing; a file so named
# counts, since its size comes with the listing.
new_tree
notes=
for name in 'a*' 'b\c' 'd<' 'e>' 'f|' 'g"' 'h?' 'i:j' $'k\tl' $'m\nn'; do
    mkdir "$T/$name"
    head -c 100 /dev/zero > "$T/$name/f"
    head -c 1 /dev/zero > "$T/file $name"
    notes+="kelvo: cannot examine ${name//[$'\t\n']/?}: Invalid argument"$'\r\n'
done
mkdir "$T/ok"
head -c 10 /dev/zero > "$T/ok/f"
crlf > "$scratch/reserved.want" <<EOF_WANT
$header
 $(win_path "$T")
                                 10   50.00%
 ok                              10   50.00%
                        -----------
TOTAL:                           20
EOF_WANT
expect "names Windows cannot take back" 0 "$notes" -- "${kelvo_exe[@]}" < "$scratch/reserved.want"

# Bytes that are not UTF-8, among them the three that would encode a lone
# surrogate, reach Windows as U+FFFD, which Wine takes back by matching it
# with the names the directory holds: such a directory is walked, under the
# name Windows lists (which list_dir.exe prints), as is one whose name holds
# U+FFFD itself; a file so named counts. Where two names come out the same
# (two Latin-1 accents), neither can be told from the other: each is noted
# and adds nothing.
new_tree
mkdir "$T/"{$'bad\xff',$'lone\xed\xa0\x80',$'real\xef\xbf\xbd',$'caf\xe9',$'caf\xe8'}
for dir in bad lone real caf; do
    for each in "$T/$dir"*; do head -c 100 /dev/zero > "$each/f"; done
done
head -c 1 /dev/zero > "$T/"$'file\xff'
# A listing that Wine gave empty (seen once on a prefix just made) is
# asked again: it is the fixture, not the program under test.
listed() {
    local try
    for try in 1 2 3; do
        (cd "$T" && "${wine[@]}" "$KELVO_LIST_DIR" "$(win_path "$T")") | tr -d '\r' | grep -m 1 "^$1" && return
    done
    echo "fixture: list_dir.exe listed no name beginning $1" >&2
}
# The row of one of those names, padded by its columns: U+FFFD takes one
# and three bytes.
row_of() {
    local replaced
    replaced=$(grep -o $'\xef\xbf\xbd' <<< "$1" | wc -l)
    printf ' %-*s %21s   %s\n' $((12 + 2 * replaced)) "$1" 100 33.22%
}
crlf > "$scratch/undecoded.want" <<EOF_WANT
$header
 $(win_path "$T")
                                  1    0.33%
$(for dir in bad lone real; do row_of "$(listed $dir)"; done)
                        -----------
TOTAL:                          301
EOF_WANT
caf="kelvo: cannot examine $(listed caf): Invalid or incomplete multibyte or wide character"$'\r\n'
expect "names that are not UTF-8" 0 "$caf$caf" -- "${kelvo_exe[@]}" < "$scratch/undecoded.want"

finish
