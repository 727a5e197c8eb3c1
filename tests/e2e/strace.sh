# What the program asks of the kernel, seen through strace: entry where
# openat2 is refused, one stat of each file in the start directory, and
# threads only where the build walks in threads on more than one CPU, never
# in the walk one directory at a time. The second argument, "threads" or
# "sequential", says how this build walks. Nothing here depends on how busy
# the machine is. (A sanitizer's leak checker cannot run under strace; it is
# turned off.)
source "$(dirname "$0")/lib.sh" "$@"
walk=$2

if ! strace -o /dev/null true 2> /dev/null; then
    echo "SKIP: strace cannot trace here"
    exit 77
fi
no_leak_check=(env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0")
# The walk in threads grows where its thread waits: threads are counted
# with strace stopping the program only where it starts one.
only_traced=($(strace_only_traced))

# Both walks, which enter with openat2 on Linux, check entry the other way
# where the kernel has no openat2 or a filter refuses it.
for refusal in ENOSYS EPERM; do
    for program in $(printf '%s\n' "$KELVO" "$sequential" | sort -u); do
        KELVO=$program permission_cases " (openat2 refused with $refusal, ${program##*/})" \
            strace -f -qq -o /dev/null -e trace=openat2 -e inject=openat2:error=$refusal \
            "${no_leak_check[@]}"
    done
done


# A start directory of 10,000 files beside a subdirectory is read once:
# each file is stat'ed once, and none twice, on all CPUs and on one, by both
# walks; the walk one directory at a time starts no thread for it.
new_tree
mkdir "$T/sub"
seq -f "$T/f%04g" 0 9999 | xargs touch
for program in $(printf '%s\n' "$KELVO" "$sequential" | sort -u); do
    for on in all one; do
        prefix=()
        [[ $on == one ]] && prefix=("${one_cpu[@]}")
        (cd "$T" && "${prefix[@]}" strace -f -qq -e 'trace=/stat|^clone' -o "$scratch/stats" \
            "${no_leak_check[@]}" "$program" > /dev/null)
        stats=$(grep -cE '"f[0-9]{4}"' "$scratch/stats")
        twice=$(grep -oE '"f[0-9]{4}"' "$scratch/stats" | sort | uniq -d | wc -l)
        case="start directory on $on CPUs, ${program##*/}"
        holds "stats in the $case: $stats for 10,000 files, $twice names twice" \
            test "$stats" -eq 10000 -a "$twice" -eq 0
        if [[ $program == "$sequential" && ($walk == sequential || $program != "$KELVO") ]]; then
            threads=$(grep -cE '^[0-9]+ +clone' "$scratch/stats")
            holds "threads in the $case: $threads, expected none" test "$threads" -eq 0
        fi
    done
done
rm -rf "$T"

# threads_on CPUS PROGRAM: the threads PROGRAM starts on the CPU list CPUS.
threads_on() {
    (cd "$T" && strace "${only_traced[@]}" -f -qq -e trace=clone,clone3 -o "$scratch/trace" \
        taskset -c "$1" "${no_leak_check[@]}" "$2" > /dev/null)
    grep -c 'clone' "$scratch/trace"
}

new_tree
mkdir -p "$T/a/b" "$T/c"
head -c 10 /dev/zero > "$T/a/b/f"
# The first two CPUs this process may run on.
cpus=()
IFS=, read -ra ranges <<< "$(taskset -pc $$ | sed 's/.*: //')"
for range in "${ranges[@]}"; do cpus+=($(seq "${range%-*}" "${range#*-}")); done
first_cpu=${cpus[0]} second_cpu=${cpus[1]-}
if [[ -z $second_cpu ]]; then
    skip "threads in use: this process may run on one CPU only"
else
    # taskset and env start no threads of their own.
    on_two=$(threads_on "$first_cpu,$second_cpu" "$KELVO") on_one=$(threads_on "$first_cpu" "$KELVO")
    if [[ $walk == threads ]]; then
        holds "threads: $on_two on two CPUs, $on_one on one; expected some and none" \
            test "$on_two" -gt 0 -a "$on_one" -eq 0
        on_two=$(threads_on "$first_cpu,$second_cpu" "$sequential")
        holds "threads of ${sequential##*/}: $on_two on two CPUs, expected none" test "$on_two" -eq 0
    else
        holds "threads: $on_two on two CPUs, $on_one on one; expected none" \
            test "$on_two" -eq 0 -a "$on_one" -eq 0
    fi
fi

finish
