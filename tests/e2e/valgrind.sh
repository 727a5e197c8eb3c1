# The program under valgrind: no invalid access, no use of uninitialised
# memory and no lost block, on a normal run and on the exits from inside the
# walk. The list of subdirectories is never given back but stays reachable
# from the run state, so valgrind shows it as still reachable, not as lost.
source "$(dirname "$0")/lib.sh" "$@"

logs=$scratch/valgrind
mkdir "$logs" && chmod 777 "$logs"
memcheck=(valgrind --error-exitcode=1 --leak-check=full
    --errors-for-leak-kinds=definite,indirect,possible --log-file="$logs/%p")
# Where the walk runs in threads: no data race and no misuse of a lock.
helgrind=(valgrind --tool=helgrind --error-exitcode=1 --log-file="$logs/%p")

# expect under valgrind; its log is shown when the case fails.
checked() {
    local failed_before=$failed
    rm -f "$logs"/*
    expect "$@"
    ((failed == failed_before)) || cat "$logs"/*
}

new_tree
head -c 1234 /dev/zero > "$T/top"
ln -s top "$T/link"
ln -s missing "$T/dangling"
mkfifo "$T/fifo"
mkdir -p "$T/src/nested" "$T/a rather long name" "$T/empty"
head -c 100 /dev/zero > "$T/src/a"
ln "$T/src/a" "$T/src/nested/a-again"
ln -s .. "$T/src/nested/up"
head -c 66 /dev/zero > "$T/a rather long name/f"
declare -A row=(
    [src]=' src                            202   13.36%'
    ['a rather long name']=$' a rather long name\n                                 66    4.37%'
    [empty]=' empty                            0    0.00%'
)
report_in_search_order " $T
                              1,244   82.28%" \
    'TOTAL:                        1,512' > "$scratch/mixed.want"
checked "mixed tree" 0 -- "${memcheck[@]}" "$KELVO" < "$scratch/mixed.want"
checked "mixed tree under helgrind" 0 -- "${helgrind[@]}" "$KELVO" < "$scratch/mixed.want"

mkdir -p "$T/src/nested/locked"
chmod 000 "$T/src/nested/locked"
for tool in memcheck helgrind; do
    declare -n command=$tool
    checked "directory that cannot be entered ($tool)" 3 \
        $'kelvo: cannot enter src/nested/locked: Permission denied\n' -- \
        "${as_user[@]}" "${command[@]}" "$KELVO" \
        < <(printf %s "Couldn''t change dir!")
done

# Deeper than the descriptors allow: levels give theirs back and take them
# up again.
new_tree
head -c 3 /dev/zero > "$(chain "$T" a 300)/f"
checked "chain of 300 directories with 64 descriptors" 0 -- \
    bash -c 'ulimit -n 64 && exec "$@"' - "${memcheck[@]}" "$KELVO" <<END
$header
 $T
                                  0    0.00%
 a                                3   100.00%
                        -----------
TOTAL:                            3
END

new_tree
chain "$T" "$(printf 'd%.0s' $(seq 200))" 21 > /dev/null
checked "path too long" 2 $'ERROR in Process_Dirs\nkelvo: path too long: '"$(printf 'd%.0s' $(seq 60))..."$'\n' -- \
    "${memcheck[@]}" "$KELVO" < /dev/null

finish
