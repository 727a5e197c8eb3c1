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

# Windows drops a trailing dot and reads a colon as a drive: such a name has
# no Windows path of its own, and the run ends rather than walk another
# directory in its place.
for name in x. c:src; do
    new_tree
    mkdir -p "$T/x" "$T/src" "$T/$name"
    head -c 1 /dev/zero > "$T/$name/f"
    expect "no Windows path for '$name'" 2 "ERROR in Process_Dirs" -- "${kelvo_exe[@]}" < /dev/null
done

finish
