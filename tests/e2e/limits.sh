# Under limits on the address space and the stack, the walk in threads ends
# exactly as the walk one directory at a time does, on all CPUs and on one,
# and no run ends by a signal: on a wide directory, a chain of 2,000 levels
# and a bushy tree. Each run prints the tree's table or says that memory or
# the stack would not do.
source "$(dirname "$0")/lib.sh" "$@"

# run_limited OUT LIMIT... -- COMMAND...: COMMAND, the program last, in T
# under prlimit, with an empty environment (which would take the start of a
# 16 KiB stack, and a sanitizer's start-up the rest); its output and status
# in OUT.
run_limited() {
    local out=$1
    shift
    local limits=()
    while [[ $1 != -- ]]; do limits+=("$1"); shift; done
    shift
    (cd "$T" && "${@:1:$#-1}" env -i prlimit "${limits[@]}" "${@: -1}" > "$out" 2>&1 < /dev/null
        echo "status $?" >> "$out")
}

# same_outcome NAME LIMIT...: the program on all CPUs and on one against the
# walk one directory at a time, under the limits; no run ends by a signal.
# That walk's outcome is one of those in $scratch/outcomes.
same_outcome() {
    local name=$1
    shift
    run_limited "$scratch/reference" "$@" -- "$sequential"
    if ! cmp -s "$scratch/reference" "$scratch/outcomes/table" &&
        ! cmp -s "$scratch/reference" "$scratch/outcomes/no_memory" &&
        ! cmp -s "$scratch/reference" "$scratch/outcomes/stack_too_small"; then
        failed=$((failed + 1))
        echo "FAIL: $name: neither the table nor a message of memory or stack"
        diff -u --label table --label sequential "$scratch/outcomes/table" "$scratch/reference" | head -20
    else
        passed=$((passed + 1))
    fi
    local on status
    for on in all one; do
        local prefix=()
        [[ $on == one ]] && prefix=("${one_cpu[@]}")
        run_limited "$scratch/$on" "$@" -- "${prefix[@]}" "$KELVO"
        status=$(tail -1 "$scratch/$on")
        status=${status#status }
        if ((status >= 128)); then
            failed=$((failed + 1))
            echo "FAIL: $name, $on CPUs: ended by signal $((status - 128))"
        elif cmp -s "$scratch/reference" "$scratch/$on"; then
            passed=$((passed + 1))
        else
            failed=$((failed + 1))
            echo "FAIL: $name: $on CPUs and the walk one directory at a time differ"
            diff -u --label sequential --label "$on" "$scratch/reference" "$scratch/$on" | head -20
        fi
    done
}

# Whether this build runs within an address-space limit at all: the
# sanitizers reserve their shadow memory first.
new_tree
echo x > "$T/f"
address_limits=true
(cd "$T" && prlimit --as=$((1 << 30)) "$KELVO" > /dev/null 2>&1) || address_limits=false

# Each tree sets row and total to its table's lines.
wide_tree() {
    new_tree
    mkdir "$T/a"
    (cd "$T/a" && seq 1 20000 | xargs mkdir)
    echo x > "$T/a/1/f"
    declare -gA row=([a]=' a                                2   100.00%')
    total='TOTAL:                            2'
}
chain_tree() {
    new_tree
    deepest=$(chain "$T" d 2000)
    echo x > "$deepest/f"
    declare -gA row=([d]=' d                                2   100.00%')
    total='TOTAL:                            2'
}
bushy_tree() {
    new_tree
    (cd "$T" && mkdir -p {a,b,c}/{a,b,c}/{a,b,c}/{a,b,c}/{a,b,c} &&
        find . -mindepth 5 -type d -exec sh -c 'echo x > "$1/f"' - {} \;)
    declare -gA row=()
    for name in a b c; do row[$name]=" $name                              162   33.33%"; done
    total='TOTAL:                          486'
}

mkdir "$scratch/outcomes"
printf 'kelvo: out of memory\nstatus 1\n' > "$scratch/outcomes/no_memory"
printf 'kelvo: stack limit too small\nstatus 1\n' > "$scratch/outcomes/stack_too_small"
for tree in wide_tree chain_tree bushy_tree; do
    $tree
    { report_in_search_order " $T
                                  0    0.00%" "$total" && echo "status 0"; } > "$scratch/outcomes/table"
    if $address_limits; then
        for mib in 6 8 12 24 48 96 160; do
            same_outcome "${tree%_tree} tree, address space $mib MiB" --as=$((mib << 20))
        done
    fi
    for kib in 16 64 256 512 1024 8192; do
        same_outcome "${tree%_tree} tree, stack $kib KiB" --stack=$((kib << 10))
        same_outcome "${tree%_tree} tree, soft stack $kib KiB" --stack=$((kib << 10)):unlimited
    done
done
$address_limits || skip "address-space limits: this build does not run within one"

# The layout needs no locale file: under address-space limits just above
# the least the program runs in, too tight to map one, a name of twelve
# columns in 18 bytes keeps its row, on all CPUs and one directory at a
# time. A run that the limit stops says so.
if $address_limits; then
    new_tree
    mkdir "$T/写真フォルダ" "$T/ab"
    head -c 5 /dev/zero > "$T/写真フォルダ/f"
    head -c 3 /dev/zero > "$T/ab/g"
    declare -A row=(
        [写真フォルダ]=' 写真フォルダ                     5   62.50%'
        [ab]=' ab                               3   37.50%'
    )
    report_in_search_order " $T
                                  0    0.00%" "TOTAL:                            8" > "$scratch/wide.want"
    echo "status 0" >> "$scratch/wide.want"
    tables=0
    for ((kib = 6 << 10; kib <= 7680; kib += 64)); do
        for program in "$KELVO" "$sequential"; do
            run_limited "$scratch/wide" --as=$((kib << 10)) -- "$program"
            if cmp -s "$scratch/wide.want" "$scratch/wide"; then
                tables=$((tables + 1))
            elif ! cmp -s "$scratch/outcomes/no_memory" "$scratch/wide"; then
                failed=$((failed + 1))
                echo "FAIL: wide name, address space $kib KiB, ${program##*/}"
                diff -u --label expected --label actual "$scratch/wide.want" "$scratch/wide"
            fi
        done
    done
    holds "wide name: some run within 6 to 7.5 MiB printed its table" test "$tables" -gt 0
fi

# A stack the hard limit keeps too small for the deepest walk ends before
# anything is walked; a soft limit alone is raised.
new_tree
echo x > "$T/f"
expect "stack limit too small" 1 "kelvo: stack limit too small
" -- prlimit --stack=$((64 << 10)) "$KELVO" < /dev/null
expect "soft stack limit raised" 0 -- prlimit --stack=$((64 << 10)):unlimited "$KELVO" <<END

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  2   100.00%
                        -----------
TOTAL:                            2
END

finish
