# kelvo-mpi's help screen, on many ranks and without a launcher, and its run
# without a launcher where TMPDIR cannot be written; where a job cannot make
# one run: ranks that stand in different start directories, a rank that cannot read
# it, and a rank that dies, hangs, waits on a file system that answers no
# more or runs out of memory mid-run, which strace stops, kills or holds up
# at its third directory entered. (Runs that make a table are compared with
# kelvo's in mpi_trees.py.)
# Usage: mpi.sh KELVO_MPI MPIRUN STARVE_SHIM ROGUE_RANK (tests/shim/starve.cpp,
# rogue_rank.cpp).
source "$(dirname "$0")/lib.sh" "$@"
starve_shim=$(realpath "$3")
rogue_rank=$(realpath "$4")

# No rank bound to a CPU of its own, so that the CPUs the suite is given
# hold for every rank; bounds of seconds, not minutes, for the runs that
# wait on one.
mpirun=("$(realpath "$2")" -q --oversubscribe --bind-to none)
export KELVO_MPI_BOUNDS=3,6
# MPI's start looks at the machine's I/O devices too, which ranks on one
# host do not need (docs/mpi.md).
export HWLOC_COMPONENTS=-linuxio,-pci
((EUID == 0)) && mpirun+=(--allow-run-as-root)
# Where a rank ends with a status other than 0, mpirun signals the others
# a second apart, which costs two seconds; where none is left to tell of
# it, or only rank 0 speaks and first, mpirun is told not to wait.
quick=("${mpirun[@]}" --mca odls_base_sigkill_timeout 0)
# A rank under strace, which a sanitizer's leak checker cannot run under: it
# goes without.
under_strace=(env ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" strace -f -o /dev/null)

# kelvo-mpi's own help screen, on rank 0 alone, and without a launcher.
mpi_help=$'\t\t\t**KELVO-MPI**  Disk usage by directory, over an MPI job
\t\t\t\tBytes of file data in and below here
VERSION: 1.10
PURPOSE:
\tkelvo-mpi prints what kelvo prints, with the walk spread over
\tthe ranks of an MPI job, one or two on each of many hosts: for
\ta tree on a parallel or network file system, where one client
\tgets only so many answers a second whatever its threads.
TO USE:
\tkelvo-mpi requires no parameters.  Start it from the directory,
\tthe same path on every host:
\t\tmpirun --bind-to none kelvo-mpi
\t\tsrun --mpi=pmix kelvo-mpi
\tWith one rank, or started without a launcher, it is kelvo.
\tSee kelvo-mpi(1).'
new_tree
mkdir "$T/a"
expect "the help screen on three ranks, once" 0 -- "${mpirun[@]}" -np 3 "$KELVO" x <<< "$mpi_help"
expect "the help screen without a launcher" 0 -- "$KELVO" --help <<< "$mpi_help"

# Without a launcher kelvo-mpi starts no MPI, which wants a session
# directory it can write in TMPDIR: it runs as kelvo where none can be.
new_tree
mkdir -p "$T/a" "$T/tmp"
head -c 10 /dev/zero > "$T/a/f"
chmod 555 "$T/tmp"
declare -A row=([a]=' a                               10   100.00%' [tmp]=' tmp                              0    0.00%')
expect "without a launcher, TMPDIR not writable" 0 -- env TMPDIR="$T/tmp" "${as_user[@]}" "$KELVO" \
    < <(report_in_search_order " $T"$'\n''                                  0    0.00%' \
        'TOTAL:                           10')

# Another path: rank 2 of three is started elsewhere.
new_tree
mkdir -p "$T/a/x" "$T/b/x"
expect "ranks started in two directories" 1 "kelvo: rank 2 stands in $T/b, not in $T/a"$'\n' -- \
    "${quick[@]}" -np 2 --wdir "$T/a" "$KELVO" : -np 1 --wdir "$T/b" "$KELVO" < /dev/null

# The same path with another tree: rank 1 sees another directory mounted
# there, in a mount namespace of its own.
# elsewhere NAME LINE START OTHER: rank 1 of three sees the tree the shell
# commands OTHER make where the others see the one START makes.
elsewhere() {
    new_tree
    mkdir "$T/start" "$T/other"
    (cd "$T/start" && eval "$3") && (cd "$T/other" && eval "$4") ||
        { failed=$((failed + 1)); echo "FAIL: $1: its trees could not be made"; return; }
    expect "$1" 1 "kelvo: rank 1 $2"$'\n' -- "${quick[@]}" --wdir "$T/start" -np 1 "$KELVO" : \
        -np 1 unshare -m --propagation private sh -c 'mount --bind "$0" "$1" && cd "$1" && exec "$2"' \
        "$T/other" "$T/start" "$KELVO" : -np 1 "$KELVO" < /dev/null
}
if ((EUID == 0)) && command -v unshare > /dev/null; then
    tree='mkdir x y && head -c 1000 /dev/zero > f'
    elsewhere "a rank with one entry more" "sees 4 entries in the start directory, not 3" "$tree" "$tree && mkdir z"
    elsewhere "a rank with another entry" "sees other entries in the start directory" "$tree" \
        'mkdir x w && head -c 1000 /dev/zero > f'
    elsewhere "a rank with a file of another size" "sees entries of other types or sizes in the start directory" \
        "$tree" 'mkdir x y && head -c 999 /dev/zero > f'
    elsewhere "a rank with a directory for a file" \
        "sees entries of other types or sizes in the start directory" 'mkdir x y && touch f' 'mkdir x y f'
    elsewhere "a rank with a copy of the tree" "sees entries with other inode numbers in the start directory" \
        "$tree" "$tree"
else
    skip "the same path with another tree: a mount namespace needs root and unshare"
fi

# Bounds not as they are written, and messages that are not as their kind
# says: rank 1 sends where it stands cut short, or with a byte more, or a
# message of a kind there is not.
new_tree
mkdir "$T/x"
bad_bounds="kelvo: KELVO_MPI_BOUNDS is not SECONDS or SECONDS,SECONDS, whole seconds from 1 to 86400"$'\n'
for bounds in 0 3,0 3,6,9 86401 3s; do
    expect "bounds of $bounds" 1 "$bad_bounds" -- env KELVO_MPI_BOUNDS=$bounds "${quick[@]}" -np 2 "$KELVO" < /dev/null
done
for rogue in "1 3" "1 65" "99 0" "3 1"; do
    read -r tag bytes <<< "$rogue"
    expect "a message of kind $tag and $bytes bytes" 1 \
        "kelvo: rank 1 sent a message that cannot be read (kind $tag, $bytes bytes)"$'\n' -- \
        "${quick[@]}" -np 1 "$KELVO" : -np 1 "$rogue_rank" $rogue < /dev/null
done

# A start directory that one rank of three cannot read: strace fails every
# read of it there (of that directory alone, by its path) with EIO. Another
# rank says so; where rank 0 cannot, the run is kelvo's own on that failure:
# the note, and no bytes found.
new_tree
mkdir "$T/x" "$T/y"
echo data > "$T/x/f"
unreadable=("${under_strace[@]}" -P "$T" -e trace=getdents64 -e inject=getdents64:error=EIO "$KELVO")
expect "a rank that cannot read the start directory" 1 \
    "kelvo: rank 2 cannot read the start directory: Input/output error"$'\n' -- \
    "${quick[@]}" -np 2 "$KELVO" : -np 1 "${unreadable[@]}" < /dev/null
expect "rank 0 cannot read the start directory" 4 "kelvo: cannot read $T: Input/output error"$'\n' -- \
    "${quick[@]}" -np 1 "${unreadable[@]}" : -np 2 "$KELVO" <<< $'\n'" No Disk Usage under: $T"
# Where that note cannot be written, nothing tells what was left out: the
# run fails.
expect "rank 0 cannot read the start directory nor write the note" 1 -- "${mpirun[@]}" -np 1 \
    bash -c 'exec "$@" 2> /dev/full' - "${unreadable[@]}" : -np 2 "$KELVO" <<< $'\n'" No Disk Usage under: $T"

# expect_end NAME STATUS COMMAND...: the run ends with STATUS, no table and
# the lines of standard input on standard error, in any order (they come
# from several ranks).
expect_end() {
    local name=$1 want=$2 status=0
    shift 2
    sort > "$scratch/want.err"
    (cd "$T" && "$@") > "$scratch/out" 2> "$scratch/err" < /dev/null || status=$?
    if [[ $status == "$want" && ! -s $scratch/out ]] && sort "$scratch/err" | cmp -s - "$scratch/want.err"; then
        passed=$((passed + 1))
        return
    fi
    failed=$((failed + 1))
    echo "FAIL: $name: status $status, expected $want"
    cat -A "$scratch/out"
    sort "$scratch/err" | diff -u --label 'expected stderr' --label 'actual stderr' "$scratch/want.err" - | cat -A
}

# A tree of 6,400 directories, which every rank has some of, and a job of
# four, each rank under strace so that all go alike, whose rank 2 strace
# stops or signals as it enters its third directory: the first of its walk.
new_tree
mkdir -p "$T"/d{0..39}/e{0..39}/f{0..3}
# struck INJECTION [RANK]: sets job to the job's ranks, rank RANK (2 unless
# told) struck by INJECTION, every other rank started by the command prefix
# others (none unless set). The struck rank's standard error, where only
# one rank writes, is strace's: what it says of a thread held up as others
# go on is left out.
others=()
struck() {
    local traced=("${under_strace[@]}" -e trace=openat2) rank
    job=()
    for rank in 0 1 2 3; do
        ((rank > 0)) && job+=(:)
        if ((rank == ${2:-2})); then
            job+=(-np 1 sh -c 'exec "$@" 2> /dev/null' sh "${traced[@]}" -e inject=openat2:"$1":when=3 "$KELVO")
        else
            job+=(-np 1 "${others[@]}" "${traced[@]}" "$KELVO")
        fi
    done
}
stopped="kelvo: the job was stopped before the walk was done"
struck signal=TERM
expect_end "rank 2 of 4 ended mid-run" 1 "${mpirun[@]}" "${job[@]}" <<< "$stopped"
# mpirun ends a job whose rank was killed with 128 and the signal, not with
# the status of a rank that could still tell.
struck signal=KILL
expect_end "rank 2 of 4 killed mid-run" 137 "${mpirun[@]}" "${job[@]}" <<< "$stopped"
struck signal=STOP
expect_end "rank 2 of 4 hanging mid-run" 1 "${quick[@]}" "${job[@]}" \
    <<< "kelvo: rank 2 has not answered for 3 seconds"
# A file system that stops answering rank 2 as it enters its directory: the
# rank goes on telling rank 0 of its walk, which goes no further.
# Rank 0 stopped: every other rank finds it silent, the lowest says so, by
# the bounds rank 0 told them.
others=(env -u KELVO_MPI_BOUNDS)
struck signal=STOP 0
others=()
expect_end "rank 0 of 4 hanging mid-run" 1 "${quick[@]}" "${job[@]}" <<< "kelvo: rank 0 has not answered for 3 seconds"
struck delay_enter=1000s
expect_end "rank 2 of 4 with no answer from the file system" 1 "${quick[@]}" "${job[@]}" \
    <<< "kelvo: rank 2 has had no answer from the file system for 6 seconds"

# Out of memory on rank 2, from its third directory entered on (the first
# two are its start directory's); the shim makes every allocation fail. A
# sanitizer build allocates with its own allocator, which the shim cannot
# starve: there the program does not run with the shim at all, not even for
# the help screen.
starving=(env LD_PRELOAD="$starve_shim" KELVO_STARVE_AFTER=3 "$KELVO")
if ! (env LD_PRELOAD="$starve_shim" "$KELVO" x) > /dev/null 2>&1; then
    skip "rank 2 of 4 out of memory mid-run: this build does not run with the shim that starves it"
else
    expect_end "rank 2 of 4 out of memory mid-run" 1 "${mpirun[@]}" -np 2 "$KELVO" : -np 1 "${starving[@]}" \
        : -np 1 "$KELVO" <<< "kelvo: out of memory
$stopped"
fi

finish
