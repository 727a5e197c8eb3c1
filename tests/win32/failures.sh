# A directory kelvo.exe cannot enter ends the run with status 3, at the top
# and deeper in a walk; standard error names it and why.
source "$(dirname "$0")/lib.sh" "$@"

unprivileged_wine "directories that cannot be entered"

locked_top_tree
expect "subdirectory that cannot be entered" 3 $'kelvo: cannot enter locked: Permission denied\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

# Where standard output and standard error are one file or one pipe, the
# line that names the directory follows the message on a line of its own.
expect "subdirectory that cannot be entered, one file for both streams" 3 -- \
    bash -c 'exec "$@" 2>&1' - "${as_user[@]}" "${kelvo_exe[@]}" \
    < <(crlf <<< "$cannot_enter"$'\nkelvo: cannot enter locked: Permission denied')
expect "subdirectory that cannot be entered, one pipe for both streams" 3 -- \
    bash -c 'set -o pipefail; "$@" 2>&1 | cat' - "${as_user[@]}" "${kelvo_exe[@]}" \
    < <(crlf <<< "$cannot_enter"$'\nkelvo: cannot enter locked: Permission denied')

locked_deeper_tree
expect "deeper directory that cannot be entered" 3 $'kelvo: cannot enter a\\b\\locked: Permission denied\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

# Wine, whose permissions are the Linux bits, opens a directory for reading
# to enter it: one that may be searched but not read (0311) cannot be
# entered there, and the run ends as for 0000, where the Linux build notes
# it and goes on. One that may be read but not searched (0444) is entered
# and its search refused: a note, where the Linux build cannot enter it.
new_tree
mkdir -p "$T/a/unreadable"
head -c 10 /dev/zero > "$T/a/unreadable/f"
chmod 311 "$T/a/unreadable"
expect "directory that can be searched but not read" 3 \
    $'kelvo: cannot enter a\\unreadable: Permission denied\r\n' -- "${as_user[@]}" "${kelvo_exe[@]}" \
    < <(printf %s "$cannot_enter")

new_tree
mkdir -p "$T/a/readable"
head -c 10 /dev/zero > "$T/a/readable/f"
head -c 3 /dev/zero > "$T/a/f"
chmod 444 "$T/a/readable"
crlf > "$scratch/readable.want" <<EOF
$header
 $(win_path "$T")
                                  0    0.00%
 a                                3   100.00%
                        -----------
TOTAL:                            3
EOF
expect "directory that can be read but not searched" 0 \
    "kelvo: cannot read a\\readable: Permission denied"$'\r\n' -- "${as_user[@]}" "${kelvo_exe[@]}" \
    < "$scratch/readable.want"

# Where that note cannot be written, the table is short in silence: the run
# fails, as for standard output that cannot be written.
expect "directory that can be read but not searched, standard error to a full disk" 1 -- \
    bash -c 'exec "$@" 2> /dev/full' - "${as_user[@]}" "${kelvo_exe[@]}" < "$scratch/readable.want"
expect "directory that can be read but not searched, standard error closed" 1 -- \
    bash -c 'exec "$@" 2>&-' - "${as_user[@]}" "${kelvo_exe[@]}" < "$scratch/readable.want"

finish
