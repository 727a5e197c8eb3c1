# kelvo.exe under Wine and the native kelvo on the same tree: the reports are
# the same after the Windows path form and CR LF. Wine lists a directory in
# name order, the native build in the order the directory keeps, so the
# subdirectory rows are compared as a set.
# Usage: same_as_native.sh KELVO.EXE EMULATOR... NATIVE-KELVO (or none)
native=${*: -1}
set -- "${@:1:$#-1}"
source "$(dirname "$0")/lib.sh" "$@"

if [[ $native == none ]]; then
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

# The native report of T in Windows' form: the start directory as Wine
# shows it, CR LF.
in_windows_form() {
    sed "s|$T|$(win_path "$T" | sed 's/\\/\\\\/g')|" | crlf
}

(cd "$T" && "$native") > "$scratch/native.out"
in_windows_form < "$scratch/native.out" | rows_sorted > "$scratch/native.want"
if ! grep -q '^ Z:' "$scratch/native.want"; then
    echo "FAIL: the native report has no start row to compare"
    exit 1
fi
export -f rows_sorted
export scratch
expect "same report as the native build" 0 -- bash -c 'set -o pipefail; "$@" | rows_sorted' \
    - "${kelvo_exe[@]}" < "$scratch/native.want"

# Random trees of names Windows takes back as they are: byte for byte but
# for the order of the rows. No name begins with a dot, which makes a
# directory hidden under Wine, and no two in a directory differ only in
# case, which Windows would take for one.
specials=(aux nul con.txt 'x.' 'y ' 'dots...' twelve-chars thirteen-char '100% sure' '%s%n'
    café Überschriften 日本語 日本語フォルダ "$(printf 'n%.0s' {1..255})" "$(printf '語%.0s' {1..85})")
alphabet='abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 %-_+,;=[]{}()!#$&~.'
declare -A taken

# Sets name to a name new in the directory $1 (no subshell, so that RANDOM's
# sequence goes on).
new_name() {
    local i
    while true; do
        name=
        if ((RANDOM % 8 == 0)); then
            name=${specials[RANDOM % ${#specials[@]}]}
        else
            for ((i = RANDOM % 16 + 1; i > 0; i--)); do name+=${alphabet:RANDOM % ${#alphabet}:1}; done
        fi
        [[ $name == .* || -n ${taken["$1/${name,,}"]+x} ]] && continue
        taken["$1/${name,,}"]=1
        return
    done
}

# random_tree DIR DEPTH: up to six entries in DIR (three more at the top),
# files of sizes from 0 to past 4 GiB (sparse) and directories, filled the
# same way, down to four levels.
random_tree() {
    local dir=$1 depth=$2 count i
    for ((count = RANDOM % 7 + (depth == 0 ? 3 : 0), i = 0; i < count; i++)); do
        new_name "$dir"
        if ((depth < 4 && RANDOM % 2 == 0)); then
            mkdir "$dir/$name"
            random_tree "$dir/$name" $((depth + 1))
        else
            local sizes=(0 $((RANDOM)) $((RANDOM * RANDOM)) $((RANDOM << 19)))
            truncate -s "${sizes[RANDOM % 4]}" "$dir/$name"
        fi
    done
}

for ((seed = 1; seed <= ${KELVO_WINE_SEEDS:-30}; seed++)); do
    new_tree
    RANDOM=$seed
    taken=()
    random_tree "$T" 0
    status=0
    (cd "$T" && "$native") > "$scratch/native.out" || status=$?
    in_windows_form < "$scratch/native.out" | rows_sorted > "$scratch/native.want"
    expect "random tree $seed" "$status" -- bash -c 'set -o pipefail; "$@" | rows_sorted' \
        - "${kelvo_exe[@]}" < "$scratch/native.want"
done

finish
