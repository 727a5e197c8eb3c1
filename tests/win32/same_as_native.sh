# kelvo.exe under Wine and the native kelvo on the same tree: the reports are
# the same after the Windows path form and CR LF. Wine lists a directory in
# name order, the native build in the order the directory keeps, so the
# subdirectory rows are compared as a set.
# Usage: same_as_native.sh KELVO.EXE EMULATOR... NATIVE-KELVO
native=${*: -1}
set -- "${@:1:$#-1}"
source "$(dirname "$0")/lib.sh" "$@"

if [[ -z $native ]]; then
    skip "same report as the native build: no native kelvo given (KELVO_NATIVE_PROGRAM)"
    finish
    exit 77
fi

# The report with every long row joined into one line and the subdirectory
# rows sorted.
rows_sorted() {
    awk 'pending != "" { print pending "|" $0; pending = ""; next }
         NR > 3 && !/%\r?$/ && !/-----------/ && !/^TOTAL/ { pending = $0; next }
         { print }' > "$scratch/joined"
    head -n 4 "$scratch/joined"
    sed -n '5,$p' "$scratch/joined" | head -n -2 | LC_ALL=C sort
    tail -n 2 "$scratch/joined"
}

# A tree of all kinds the two builds count alike: files at the top, a dot file,
# nested trees, Latin and CJK names, long and short names, an empty directory,
# sizes past 4 GiB.
new_tree
mkdir -p "$T/src/nested/deeper" "$T/Überschriften" "$T/日本語/下" "$T/empty" "$T/my %s dir" \
    "$T/a rather long directory name"
truncate -s 1234567 "$T/top.txt"
truncate -s 10 "$T/.profile"
truncate -s 300000000 "$T/src/a"
truncate -s 200000000 "$T/src/nested/deeper/b"
truncate -s 30 "$T/src/.hidden-file"
truncate -s 40000000 "$T/Überschriften/ä"
truncate -s 987654321 "$T/日本語/下/字"
truncate -s 5 "$T/my %s dir/f"
truncate -s 5G "$T/a rather long directory name/big"

(cd "$T" && "$native") > "$scratch/native.out"
sed "s|^ $T\$| $(win_path "$T" | sed 's/\\/\\\\/g')|" "$scratch/native.out" | crlf | rows_sorted \
    > "$scratch/native.want"
if ! grep -q '^ Z:' "$scratch/native.want"; then
    echo "FAIL: the native report has no start row to compare"
    exit 1
fi
export -f rows_sorted
export scratch
expect "same report as the native build" 0 -- bash -c 'set -o pipefail; "$@" | rows_sorted' \
    - "${kelvo_exe[@]}" < "$scratch/native.want"

finish
