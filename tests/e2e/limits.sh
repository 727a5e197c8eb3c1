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

# At the smallest stacks the system's own programs start with, hard limits
# and a soft one with no hard limit, the help screen needs no more than the
# program's start, and a run either has the stack its deepest walk needs or
# says so; neither ends by a signal. Below about 16 KiB the loader itself at
# times runs out of stack before the program starts (as it does for
# /bin/true); it tells where it hands over to the program (LD_DEBUG=files),
# and a run it never handed over to is tried again.
# run_started OUT LIMIT PROGRAM [ARG]: as run_limited, under the stack limit
# LIMIT; fails where the loader never handed over in ten tries.
run_started() {
    local out=$1 limit=$2 try
    shift 2
    for try in {1..10}; do
        rm -f "$scratch/loader".*
        (cd "$T" && env -i LD_DEBUG=files LD_DEBUG_OUTPUT="$scratch/loader" prlimit --stack="$limit" "$@" \
            > "$out" 2>&1 < /dev/null
            echo "status $?" >> "$out") 2> /dev/null
        grep -qsF "transferring control: $1" "$scratch/loader".* && return
    done
    return 1
}
# one_of OUT OUTCOME...: whether OUT is one of those outcomes.
one_of() {
    local out=$1 outcome
    shift
    for outcome; do cmp -s "$scratch/outcomes/$outcome" "$out" && return; done
    return 1
}
new_tree
echo x > "$T/f"
{ printf '%s\n' "$help_screen" && echo "status 0"; } > "$scratch/outcomes/help"
{ report_in_search_order " $T
                                  2   100.00%" 'TOTAL:                            2' && echo "status 0"; } \
    > "$scratch/outcomes/table"
for limit in 16:16 20:20 24:24 32:32 14:unlimited; do
    hard=${limit#*:}
    [[ $hard != unlimited ]] && hard=$((hard << 10))
    for program in "$KELVO" "$sequential"; do
        for run in 1 2 3; do
            for arg in x ""; do
                name="stack $limit KiB, ${program##*/}${arg:+ $arg}, run $run"
                if ! run_started "$scratch/run" $((${limit%:*} << 10)):$hard "$program" $arg; then
                    skip "$name: the loader never started the program"
                elif one_of "$scratch/run" ${arg:+help} ${arg:-table stack_too_small}; then
                    passed=$((passed + 1))
                else
                    failed=$((failed + 1))
                    echo "FAIL: $name: ended otherwise"
                    cat -A "$scratch/run" | head -20
                fi
            done
        done
    done
done

# What tells a stack that cannot grow is a fault of the kernel's: a SIGSEGV
# that another process sends (kill) ends the run as it ends any program,
# with no table. The run is kept going by every read of a directory waiting
# 0.2 s, along a chain of eight.
if command -v strace > /dev/null; then
    new_tree
    mkdir -p "$T/a/b/c/d/e/f/g/h"
    for program in "$KELVO" "$sequential"; do
        rm -f "$scratch/pid"
        (cd "$T" && ulimit -c 0 && exec strace -f -qq -o /dev/null -e trace=getdents64 \
            -e inject=getdents64:delay_enter=200000 \
            bash -c 'echo $$ > "$0.new" && mv "$0.new" "$0" && exec "$1"' "$scratch/pid" "$program") \
            > "$scratch/out" 2> /dev/null &
        until [[ -s $scratch/pid ]]; do sleep 0.05; done
        sleep 0.5
        kill -SEGV "$(cat "$scratch/pid")"
        status=0
        { wait $! || status=$?; } 2> /dev/null
        holds "SIGSEGV sent during a run, ${program##*/}: ended by it, no table" \
            test "$status" = $((128 + 11)) -a ! -s "$scratch/out"
    done
else
    skip "SIGSEGV sent during a run: strace not found"
fi

finish
