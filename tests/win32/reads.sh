# What kelvo.exe cannot read it names on standard error, as the Linux build
# does, and goes on: a directory Windows enters but whose search it cannot
# open (the Wine server's opens of it failed with strace), deeper and at the
# start; and directories whose reads fail at once or part-way (served by
# treefs, $KELVO_TREEFS), where Wine lets Windows see the failure.
source "$(dirname "$0")/lib.sh" "$@"

# A search that cannot be opened adds nothing; the rest is counted.
for error in EIO:'Input/output error' EACCES:'Permission denied'; do
    new_tree
    mkdir -p "$T/ok" "$T/a/b"
    head -c 1 /dev/zero > "$T/f"
    head -c 10 /dev/zero > "$T/ok/g"
    head -c 100 /dev/zero > "$T/a/g"
    head -c 1000 /dev/zero > "$T/a/b/g"
    crlf > "$scratch/want" <<EOF
$header
 $(win_path "$T")
                                  1    0.90%
 a                              100   90.09%
 ok                              10    9.01%
                        -----------
TOTAL:                          111
EOF
    failing_opens "$T/a/b" "${error%%:*}" expect "a search that cannot be opened (${error%%:*})" 0 \
        "kelvo: cannot read a\\b: ${error#*:}"$'\r\n' -- "${kelvo_exe[@]}" < "$scratch/want"
done

# The start directory's own search.
new_tree
mkdir "$T/sub"
head -c 10 /dev/zero > "$T/sub/f"
failing_opens "$T" EIO expect "the start directory's search cannot be opened" 4 \
    "kelvo: cannot read $(win_path "$T"): Input/output error"$'\r\n' -- "${kelvo_exe[@]}" \
    < <(crlf <<< $'\n'" No Disk Usage under: $(win_path "$T")")

# reads_fail NAME DIR DESCRIPTION REPORT NOTE: on the tree DESCRIPTION
# mounted by treefs, whose reads of DIR fail, the report REPORT (START
# standing for the start directory) and the note NOTE, where Windows sees
# the failure: list_dir.exe (the Windows build's $KELVO_LIST_DIR) says
# whether it does.
reads_fail() {
    local name=$1 dir=$2 description=$3 report=$4 note=$5
    if [[ ${KELVO_TREEFS:-missing} == missing ]]; then
        skip "$name: treefs was not built (libfuse3-dev and pkg-config were not found)"
        return
    fi
    new_tree
    local top=$T
    mount_treefs "$KELVO_TREEFS" "$top/m" <<< "$description"
    T=$top/m
    if (cd "$T" && "${wine[@]}" "$KELVO_LIST_DIR" "$(win_path "$T/$dir")") > /dev/null 2>&1; then
        skip "$name: Wine takes the failed read of the directory for its end (list_dir.exe)"
    else
        expect "$name" 0 "kelvo: cannot read $note"$'\r\n' -- "${kelvo_exe[@]}" \
            < <(crlf <<< "${report/START/$(win_path "$T")}")
    fi
    # The Wine server may still hold the directory it read: detach it then.
    unmount_fuse "$top/m" 2> /dev/null || fusermount3 -uz "$top/m"
}

reads_fail "a read that fails at once" at-once "f file 1
at-once dir readeio
at-once/g file 10
ok/g file 100" "$header
 START
                                  1    0.99%
 at-once                          0    0.00%
 ok                             100   99.01%
                        -----------
TOTAL:                          101" "at-once: Input/output error"

reads_fail "a read that fails part-way, deeper" deep/part-way "deep/part-way dir readeio=1
deep/part-way/a file 10
deep/part-way/b file 100
deep/c file 1000" "$header
 START
                                  0    0.00%
 deep                         1,010   100.00%
                        -----------
TOTAL:                        1,010" "deep\\part-way: Input/output error"

finish
