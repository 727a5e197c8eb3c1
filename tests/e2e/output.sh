# Standard output that cannot be written: the run must not end as if the
# report had been delivered.
source "$(dirname "$0")/lib.sh" "$@"

full="kelvo: write error: No space left on device
"
closed="kelvo: write error: Bad file descriptor
"
broken="kelvo: write error: Broken pipe
"

to_full='exec "$@" > /dev/full'
to_closed='exec "$@" >&-'
# Standard output is a pipe whose reader has gone before the first write.
to_gone_reader='fifo=$(mktemp -u) && mkfifo "$fifo" && exec 3<> "$fifo" 4> "$fifo" 3<&- &&
    rm "$fifo" && exec "$@" >&4 4>&-'

new_tree
mkdir "$T/sub"
head -c 10 /dev/zero > "$T/sub/f"
expect "report to a full disk" 1 "$full" -- bash -c "$to_full" - "$KELVO" < /dev/null
expect "help screen to a full disk" 1 "$full" -- bash -c "$to_full" - "$KELVO" -h < /dev/null
expect "report to a closed descriptor" 1 "$closed" -- bash -c "$to_closed" - "$KELVO" < /dev/null
expect "help screen to a closed descriptor" 1 "$closed" -- bash -c "$to_closed" - "$KELVO" x < /dev/null

# A reader that goes away ends the run by SIGPIPE, as for any filter; a run
# that ignores the signal sees the failed write instead.
expect "report to a reader that has gone" $((128 + 13)) -- \
    bash -c "$to_gone_reader" - env --default-signal=PIPE "$KELVO" < /dev/null
expect "report to a reader that has gone, SIGPIPE ignored" 1 "$broken" -- \
    bash -c "$to_gone_reader" - env --ignore-signal=PIPE "$KELVO" < /dev/null

# A report larger than the output buffer fails while it is being printed,
# not only at the end.
new_tree
(cd "$T" && mkdir $(seq -f 'directory-%g' 2000) && head -c 10 /dev/zero > directory-1/f)
expect "long report to a full disk" 1 "$full" -- bash -c "$to_full" - "$KELVO" < /dev/null

new_tree
touch "$T/empty"
expect "empty-result message to a full disk" 1 "$full" -- bash -c "$to_full" - "$KELVO" < /dev/null

# A scan that failed keeps its status; its lost message is reported.
new_tree
mkdir "$T/locked"
head -c 10 /dev/zero > "$T/locked/f"
chmod 000 "$T/locked"
expect "cannot enter, to a full disk" 3 $'kelvo: cannot enter locked: Permission denied\n'"$full" -- \
    bash -c "$to_full" - "${as_user[@]}" "$KELVO" < /dev/null

# Nothing goes to standard output on this failure, so nothing fails there.
new_tree
chain "$T" "$(printf 'd%.0s' $(seq 200))" 21 > /dev/null
expect "path too long, to a full disk" 2 \
    $'ERROR in Process_Dirs\nkelvo: path too long: '"$(printf 'd%.0s' $(seq 60))..."$'\n' -- \
    bash -c "$to_full" - "$KELVO" < /dev/null

# Standard error that cannot be written: a note of what the run left out
# that never arrived leaves the table short in silence, so the run fails as
# it does for standard output (its own line is lost with the rest); a run
# that has nothing to tell there is not changed by it.
errors_failing=(
    "to a full disk" 'exec "$@" 2> /dev/full'
    "to a closed descriptor" 'exec "$@" 2>&-'
    # Every write to descriptor 2 fails, standard output untouched.
    "failing with EIO" 'exec strace -f -o /dev/null -e trace=write -e inject=write:error=EIO -P "$ERRORS" "$@" 2> "$ERRORS"'
)
new_tree
mkdir "$T/unreadable" "$T/sub"
head -c 10 /dev/zero > "$T/unreadable/f"
head -c 3 /dev/zero > "$T/sub/f"
declare -A row=(
    [unreadable]=' unreadable                      10   76.92%'
    [sub]=' sub                              3   23.08%'
)
report_in_search_order " $T"$'\n''                                  0    0.00%' \
    'TOTAL:                           13' > "$scratch/readable.out"
expect "nothing to tell, standard error closed" 0 -- bash -c 'exec "$@" 2>&-' - "$KELVO" \
    < "$scratch/readable.out"
chmod 0311 "$T/unreadable"
row[unreadable]=' unreadable                       0    0.00%'
row[sub]=' sub                              3   100.00%'
report_in_search_order " $T"$'\n''                                  0    0.00%' \
    'TOTAL:                            3' > "$scratch/unreadable.out"
for ((i = 0; i < ${#errors_failing[@]}; i += 2)); do
    way=${errors_failing[i]}
    if [[ $way == "failing with EIO" ]] && ! command -v strace > /dev/null; then
        skip "a note on standard error $way: strace not found"
        continue
    fi
    expect "a note on standard error $way" 1 -- env ERRORS="$scratch/errors" \
        bash -c "${errors_failing[i + 1]}" - "${as_user[@]}" "$KELVO" < "$scratch/unreadable.out"
done

finish
