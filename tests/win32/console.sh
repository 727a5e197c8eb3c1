# kelvo.exe at a console: Wine gives a Windows program on a terminal a
# console of its own, which it draws on that terminal (a pseudo-terminal of
# pty_run.py, which reads what Wine's console writes with --console). There
# the progress line, names made safe and the summary after the table, the
# notes and the summary written with WriteConsoleW; a stream that is a pipe
# gets the design's bytes, and no progress. Wine's console is not Windows':
# what stays untested is in docs/testing.md.
source "$(dirname "$0")/lib.sh" "$@"

on_console=(python3 "$(dirname "$(realpath "$0")")/../e2e/pty_run.py" --console
    --mask '(?<= in )[0-9]+\.[0-9]{2}(?= s\r?$)')

# A chain of eight directories, read one after the other by any walk, each
# read slowed by 0.15 s (strace on the program's searches of the tree),
# passes the second after which the progress line is drawn. Beside it a
# name with DEL, a control character Windows takes, and one Windows cannot
# take back, which is noted. The tree has a short path, so that no line of
# the report wraps at the console's 80 columns.
T=$(mktemp -d /tmp/kelvo-console.XXXXXX)
trap 'rm -rf "$T"; unmount_all_fuse; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
chmod 755 "$T"
mkdir -p "$T/a/b/c/d/e/f/g/h" "$T/"$'del\x7fx' "$T/café*"
head -c 3 /dev/zero > "$T/a/b/c/d/e/f/g/h/x"
head -c 5 /dev/zero > "$T/"$'del\x7fx/y'
slow=(strace -f -qq -o /dev/null -e trace=getdents64 -e inject=getdents64:delay_enter=150000)
while IFS= read -r dir; do slow+=(-P "$dir"); done < <(find "$T" -type d)
note='kelvo: cannot examine café*: Invalid argument'
progress_line='kelvo: [0-9,]+ director(y|ies), [0-9,]+ files?, [0-9,]+ bytes? so far'

# table DEL: the report, the name with DEL shown as DEL.
table() {
    cat <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $(win_path "$T")
                                  0    0.00%
 a                                3   37.50%
 del$1x                            5   62.50%
                        -----------
TOTAL:                            8
EOF
}
summary='kelvo: 10 directories, 2 files, 8 B in # s'

expect "at a console: the note, the table with a safe name, the summary" 0 -- \
    "${on_console[@]}" --raw "$scratch/raw" -- "${slow[@]}" "${kelvo_exe[@]}" \
    < <(echo "$note" && table '?' && echo "$summary")
holds "at a console: the progress line was drawn" grep -Eq "$progress_line" "$scratch/raw"

expect "standard error a pipe: the note as bytes, neither progress nor summary" 0 \
    "$note"$'\r\n' -- "${on_console[@]}" --err-pipe --raw "$scratch/raw" -- "${slow[@]}" "${kelvo_exe[@]}" \
    < <(table '?')
holds "standard error a pipe: no progress line" bash -c '! grep -q "so far" "$1"' - "$scratch/raw"

# The design's bytes on standard output, the name as it is; what the
# console shows of standard error on pty_run.py's.
expect "standard output a pipe: the design's bytes; the note and the summary at the console" 0 \
    "$note"$'\n'"$summary"$'\n' -- "${on_console[@]}" --out-pipe --raw "$scratch/raw" -- "${slow[@]}" \
    "${kelvo_exe[@]}" < <(table $'\x7f' | crlf)
holds "standard output a pipe: the progress line was drawn" grep -Eq "$progress_line" "$scratch/raw"

finish
