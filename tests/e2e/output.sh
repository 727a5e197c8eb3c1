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

finish
