# kelvo.exe's report, empty-result message and help screen under Wine, each
# compared byte for byte, CR LF included.
source "$(dirname "$0")/lib.sh" "$@"

new_tree
for args in x /? --help 'a b'; do
    expect "help for '$args'" 0 -- "${kelvo_exe[@]}" "$args" < <(crlf <<< "$help_screen")
done
expect "help for two arguments" 0 -- "${kelvo_exe[@]}" one two < <(crlf <<< "$help_screen")

new_tree
touch "$T/empty-file"
mkdir -p "$T/empty-dir/deeper"
touch "$T/empty-dir/deeper/nothing"
expect "no bytes anywhere" 4 -- "${kelvo_exe[@]}" < <(crlf <<< $'\n'" No Disk Usage under: $(win_path "$T")")

# Files at the top, a nested tree, a name of twelve characters and one of
# thirteen, an empty subdirectory.
new_tree
head -c 1234 /dev/zero > "$T/top.txt"
head -c 66 /dev/zero > "$T/notes"
mkdir -p "$T/src/nested/deeper" "$T/twelve-chars" "$T/thirteen-char" "$T/empty"
head -c 100 /dev/zero > "$T/src/a"
head -c 200 /dev/zero > "$T/src/nested/b"
head -c 300 /dev/zero > "$T/src/nested/deeper/c"
head -c 12 /dev/zero > "$T/twelve-chars/f"
head -c 13 /dev/zero > "$T/thirteen-char/f"
declare -A row=(
    [src]=' src                            600   31.17%'
    [twelve-chars]=' twelve-chars                    12    0.62%'
    [thirteen-char]=$' thirteen-char\n                                 13    0.68%'
    [empty]=' empty                            0    0.00%'
)
report_in_search_order " $(win_path "$T")
                              1,300   67.53%" \
    'TOTAL:                        1,925' | crlf > "$scratch/mixed.want"
expect "whole report" 0 -- "${kelvo_exe[@]}" < "$scratch/mixed.want"

# Sizes and sums past 32 bits, from sparse files.
past_4gib_tree
report_in_search_order " $(win_path "$T")
                      2,147,483,649   20.00%" \
    'TOTAL:               10,737,418,241' | crlf > "$scratch/big.want"
expect "totals past 4 GiB" 0 -- "${kelvo_exe[@]}" < "$scratch/big.want"

finish
