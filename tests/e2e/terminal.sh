# What a person at a terminal sees: the program's standard output and
# standard error on a pseudo-terminal (pty_run.py), the final screen
# compared whole, the run's time in the summary line shown as "#"; and that
# where either stream is a pipe it carries what it always does there.
source "$(dirname "$0")/lib.sh" "$@"

if ! command -v python3 > /dev/null; then
    echo "SKIP: python3 is not installed"
    exit 77
fi
on_terminal=(python3 "$(dirname "$(realpath "$0")")/pty_run.py" --mask '(?<= in )[0-9]+\.[0-9]{2}(?= s$)')
cannot_enter="Couldn''t change dir!"
progress_line=$'\rkelvo: [0-9,]+ director(y|ies), [0-9,]+ files?, [0-9,]+ bytes? so far\e\\[K'
# A terminal that can rewrite a line, whatever the environment of the test
# says; the cases of a dumb terminal set their own.
export TERM=xterm

# summary DIRECTORIES FILES BYTES: the line after the table, its time masked.
summary() {
    local directories files
    directories=$(grouped "$1")
    files=$(grouped "$2")
    (($1 == 1)) && directories+=" directory" || directories+=" directories"
    (($2 == 1)) && files+=" file" || files+=" files"
    echo "kelvo: $directories, $files, $3 in # s"
}


# The progress line, on a walk slowed past a second: every read of a
# directory waits 0.15 s, and a chain of eight is read one after the other
# by any walk. (A sanitizer's leak checker cannot run under strace.)
if strace -o /dev/null true 2> /dev/null; then
    slow=(strace -f -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:delay_enter=150000
        env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
    new_tree
    mkdir -p "$T/a/b/c/d/e/f/g/h"
    head -c 3 /dev/zero > "$T/a/b/c/d/e/f/g/h/x"
    cat > "$scratch/chain.want" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  0    0.00%
 a                                3   100.00%
                        -----------
TOTAL:                            3
EOF
    expect "long run: progress, then the table and the summary" 0 -- \
        "${on_terminal[@]}" --raw "$scratch/raw" -- "${slow[@]}" "$KELVO" \
        < <(cat "$scratch/chain.want" && summary 9 1 "3 B")
    holds "long run: the progress line was shown" grep -Eq "$progress_line" "$scratch/raw"

    expect "long run, standard error a pipe: neither progress nor summary" 0 -- \
        "${on_terminal[@]}" --err-pipe --raw "$scratch/raw" -- "${slow[@]}" "$KELVO" \
        < "$scratch/chain.want"
    holds "long run, standard error a pipe: no progress line" \
        bash -c '! grep -q "so far" "$1"' - "$scratch/raw"

    # A dumb terminal, or one that says nothing of itself, cannot have a line
    # rewritten: it gets no progress line and no escape sequence at all.
    for term in TERM=dumb "-u TERM"; do
        expect "long run, env $term: the table and the summary" 0 -- \
            "${on_terminal[@]}" --raw "$scratch/raw" -- env $term "${slow[@]}" "$KELVO" \
            < <(cat "$scratch/chain.want" && summary 9 1 "3 B")
        holds "long run, env $term: no escape sequence" \
            bash -c '! grep -q $'"'"'\e'"'"' "$1"' - "$scratch/raw"
    done
else
    skip "progress line: strace cannot trace here"
fi

# The summary counts what the table counts: every directory walked, the
# start directory too, and every entry that is not a directory, as find
# sees them; the bytes in binary units.
new_tree
mkdir -p "$T/big/a/b" "$T/big/c" "$T/small"
truncate -s 4831838208 "$T/big/a/b/sparse"
truncate -s 1000 "$T/big/c/f" "$T/small/g" "$T/top"
ln -s top "$T/small/link"
mkfifo "$T/big/fifo"
directories=$(find "$T" -type d | wc -l)
files=$(find "$T" ! -type d | wc -l)
declare -A row=(
    [big]=' big                  4,831,839,208   100.00%'
    [small]=' small                        1,003    0.00%'
)
expect "summary of a tree of all kinds" 0 -- "${on_terminal[@]}" -- "$KELVO" < <(
    report_in_search_order " $T
                              1,000    0.00%" 'TOTAL:                4,831,841,211'
    summary "$directories" "$files" "4.5 GiB")

# Each directory counts once, also where the walk in threads leaves trees
# to the walk one directory at a time: a binary tree of 11 levels with 16
# descriptors, more parents waiting than there are descriptors for.
new_tree
binary_tree "$T" 11
declare -A row=(
    [a]=' a                            1,024   50.00%'
    [b]=' b                            1,024   50.00%'
)
expect "summary of a tree beyond the descriptors" 0 -- \
    "${on_terminal[@]}" -- bash -c 'ulimit -n 16 && exec "$@"' - "$KELVO" < <(
    report_in_search_order " $T
                                  0    0.00%" 'TOTAL:                        2,048'
    summary 4095 2048 "2.0 KiB")

# A run that ends where a directory cannot be entered names it, and why.
locked_deeper_tree
expect "cannot enter, at a terminal" 3 -- "${on_terminal[@]}" -- "${as_user[@]}" "$KELVO" <<EOF
$cannot_enter
kelvo: cannot enter a/b/locked: Permission denied
EOF
expect "cannot enter, standard output a pipe" 3 \
    $'kelvo: cannot enter a/b/locked: Permission denied\n' -- "${on_terminal[@]}" --out-pipe -- "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")
expect "cannot enter, standard error a pipe" 3 $'kelvo: cannot enter a/b/locked: Permission denied\n' -- \
    "${on_terminal[@]}" --err-pipe -- "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")

# A path too long to form is named, cut to a readable length.
new_tree
mkdir "$T/chain"
chain_to "$T/chain" 4096
expect "path too long, at a terminal" 2 -- "${on_terminal[@]}" -- "$KELVO" <<'EOF'
ERROR in Process_Dirs
kelvo: path too long: chain/...
EOF
expect "path too long, standard error a pipe" 2 $'ERROR in Process_Dirs\nkelvo: path too long: chain/...\n' -- \
    "${on_terminal[@]}" --err-pipe -- "$KELVO" < /dev/null

# A start directory that was removed has no path: the reason is all there is.
new_tree
T=$T/gone
mkdir "$T"
expect "removed start directory, at a terminal" 2 -- \
    "${on_terminal[@]}" -- bash -c 'rmdir "$PWD" && exec "$@"' - "$KELVO" <<'EOF'
ERROR in Process_Dirs
kelvo: cannot get the current directory: No such file or directory
EOF

# A directory that may be entered but not read adds nothing, and says so;
# its name is made safe on standard error too.
closed=$'closed\e[2J'
new_tree
mkdir -p "$T/a/$closed"
head -c 10 /dev/zero > "$T/a/$closed/f"
head -c 3 /dev/zero > "$T/f"
chmod 311 "$T/a/$closed"
cat > "$scratch/closed.want" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  3   100.00%
 a                                0    0.00%
                        -----------
TOTAL:                            3
EOF
expect "unreadable directory, at a terminal" 0 -- "${on_terminal[@]}" -- "${as_user[@]}" "$KELVO" \
    < <(echo 'kelvo: cannot read a/closed?[2J: Permission denied' && cat "$scratch/closed.want" &&
        summary 3 1 "3 B")
expect "unreadable directory, standard error a pipe" 0 $'kelvo: cannot read a/closed?[2J: Permission denied\n' -- \
    "${on_terminal[@]}" --err-pipe -- "${as_user[@]}" "$KELVO" < "$scratch/closed.want"

# A directory that cannot be read beside one below which the run stops: a
# note the walk in threads made is not made again by the walk that takes
# over the tree. The first directory listed is the unreadable one.
new_tree
mkdir -p "$T/a/p" "$T/a/q/locked"
first=$(find "$T/a" -mindepth 1 -maxdepth 1 -printf '%f\n' | head -1)
[[ $first == q ]] && mv "$T/a/q" "$T/a/r" && mv "$T/a/p" "$T/a/q" && mv "$T/a/r" "$T/a/p"
chmod 311 "$T/a/$first"
chmod 000 "$(find "$T/a" -name locked)"
(cd "$T" && "${on_terminal[@]}" -- "${as_user[@]}" "$KELVO") > "$scratch/screen" || true
holds "a note before the directory that stops the run is shown once" \
    bash -c '[[ $(grep -c "^kelvo: cannot read a/$1: Permission denied" "$2") == 1 ]]' - "$first" "$scratch/screen"

# Of 22 such directories, the first 20 are named, then how many more, and
# the table and the summary follow.
new_tree
head -c 1 /dev/zero > "$T/f"
for i in $(seq 10 31); do
    mkdir "$T/u$i"
    chmod 311 "$T/u$i"
done
(cd "$T" && "${on_terminal[@]}" -- "${as_user[@]}" "$KELVO") > "$scratch/screen"
holds "22 unreadable directories: 20 named, 2 counted" bash -c '
    [[ $(grep -c "^kelvo: cannot read u[0-9]*: Permission denied$" "$1") == 20 &&
        $(grep -c "^kelvo: " "$1") == 22 &&
        $(sed -n 21p "$1") == "kelvo: 2 more directories or entries could not be read" &&
        $(tail -n 2 "$1") == "TOTAL:                            1
$2" ]]' - "$scratch/screen" "$(summary 23 1 "1 B")"

# Control characters in names (ESC, a C1 control, a newline) print as '?'
# on a terminal and as they are into a pipe. The name still takes ten
# columns.
new_tree
start=$'start\e[1m'
name=$'\e[1mred\xc2\x9b\nx'
mkdir -p "$T/$start/$name"
head -c 5 /dev/zero > "$T/$start/$name/f"
T=$T/$start
shown_start=${T//$'\e'/?}
expect "control characters, at a terminal" 0 -- \
    "${on_terminal[@]}" --raw "$scratch/raw" -- "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $shown_start
                                  0    0.00%
 ?[1mred??x                       5   100.00%
                        -----------
TOTAL:                            5
$(summary 2 1 "5 B")
EOF
expect "control characters, standard output a pipe" 0 "$(summary 2 1 "5 B")"$'\n' -- \
    "${on_terminal[@]}" --out-pipe -- "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  0    0.00%
 $name                       5   100.00%
                        -----------
TOTAL:                            5
EOF

rm "$T/$name/f"
expect "control characters in the empty-result message, at a terminal" 4 -- \
    "${on_terminal[@]}" -- "$KELVO" <<< $'\n'" No Disk Usage under: $shown_start"
expect "control characters in the empty-result message, standard output a pipe" 4 -- \
    "${on_terminal[@]}" --out-pipe -- "$KELVO" <<< $'\n'" No Disk Usage under: $T"

# So do a lone byte 0x9B, the 8-bit CSI, and the right-to-left override
# U+202E, which would reorder what is read after it. Into a pipe the
# override takes no column, so its name pads one blank more.
new_tree
csi=$'csi\x9b2J'
override=$'rlo\xe2\x80\xaegpj.exe'
mkdir -p "$T/start"$'\x9b\xe2\x80\xae'"/$csi" "$T/start"$'\x9b\xe2\x80\xae'"/$override"
shown_start=$T/start??
T=$T/start$'\x9b\xe2\x80\xae'
head -c 5 /dev/zero > "$T/$csi/f"
head -c 3 /dev/zero > "$T/$override/f"
declare -A row=([$csi]=' csi?2J                           5   62.50%'
    [$override]=' rlo?gpj.exe                      3   37.50%')
{
    report_in_search_order " $shown_start
                                  0    0.00%" "TOTAL:                            8"
    summary 3 2 "8 B"
} > "$scratch/c1.want"
expect "C1 byte and override, at a terminal" 0 -- "${on_terminal[@]}" -- "$KELVO" < "$scratch/c1.want"
row=([$csi]=" $csi                           5   62.50%"
    [$override]=" $override                       3   37.50%")
report_in_search_order " $T
                                  0    0.00%" "TOTAL:                            8" > "$scratch/c1.want"
expect "C1 byte and override, standard output a pipe" 0 "$(summary 3 2 "8 B")"$'\n' -- \
    "${on_terminal[@]}" --out-pipe -- "$KELVO" < "$scratch/c1.want"

finish
