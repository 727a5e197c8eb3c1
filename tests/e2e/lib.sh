# Shared by the end-to-end suites: fresh trees, a run of the program, and a
# byte-for-byte comparison of its standard output, standard error and status.
# Usage from a suite: source lib.sh "$@"; then cases; then finish.

set -u
# The tools this suite's test needs (KELVO_NEEDS, set by ctest): where one
# is missing the suite is skipped, naming it.
for tool in ${KELVO_NEEDS-}; do
    command -v "$tool" > /dev/null || { echo "SKIP: $tool not found"; exit 77; }
done
KELVO=$(realpath "$1")
# The real path: the program reports the directory as the system gives it.
scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kelvo-e2e.XXXXXX")")
chmod 755 "$scratch"
trap 'unmount_all_fuse; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
passed=0 failed=0 skipped=0

# What every build prints for the help screen, and the report's first lines.
help_screen=$'\t\t\t**KELVO**  Disk usage by directory
\t\t\t\tBytes of file data in and below here
VERSION: 1.10
PURPOSE:
\tKELVO.EXE will recursively determine the amount of disk space
\tused by the current directory and below.  Each immediate
\tsub directory will be listed, showing its name, total disk
\tusage (in bytes), and the percentage of all files contained
\tbeneath (and including) the current directory.
TO USE:
\tKELVO requires no parameters.
\tPlace KELVO.EXE in a directory in your PATH'

header='
Directory               Total Usage  % Usage
---------               -----------  -------'

# The message of a run that stops at a directory it cannot enter.
cannot_enter="Couldn''t change dir!"

# Root enters every directory, so a case that needs a permission failure
# runs the program as an unprivileged user where the test runs as root.
as_user=()
if ((EUID == 0)); then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A command prefix that runs a command on one CPU, where the walk in threads
# starts with one thread.
one_cpu=(bash "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/one_cpu.sh")
# The build of the program that walks one directory at a time, the
# reference of the walk in threads (ctest names it); where the program does
# not walk in threads, the program itself.
sequential=$(realpath "${KELVO_SEQUENTIAL:-$KELVO}")

# Prints the option that has strace stop the program only at the calls it
# traces, where this strace has one: stopped at every call, the program
# runs many times slower, and its threads wait on strace, longer the busier
# the machine.
strace_only_traced() {
    strace --seccomp-bpf -f -o /dev/null true 2> /dev/null && echo --seccomp-bpf
}

# Makes a fresh, empty tree and sets T to its path.
new_tree() {
    T=$(mktemp -d "$scratch/t.XXXXXX")
    chmod 755 "$T"
}

# The immediate subdirectories of T in the order the directory delivers
# them, which is the order the report lists them in.
dirs_in_search_order() {
    find "$T" -mindepth 1 -maxdepth 1 -type d -printf '%f\n'
}

# chain DIR NAME DEPTH: makes DEPTH nested directories NAME below DIR, also
# past the longest path the system takes in one call, and prints the path of
# the deepest.
chain() {
    local dir=$1 name=$2 depth=$3 step
    local most=$((2048 / (${#name} + 1)))
    (
        cd "$dir" || exit
        while ((depth > 0)); do
            step=$((depth < most ? depth : most))
            mkdir -p "$(printf "$name/%.0s" $(seq "$step"))" || exit
            cd "$(printf "$name/%.0s" $(seq "$step"))" || exit
            depth=$((depth - step))
        done
        pwd
    )
}

# chain_to DIR LENGTH: a chain of directories below DIR whose deepest one,
# holding a 7-byte file f, has a path of exactly LENGTH bytes; sets steps to
# the names that lead to it from DIR, one component each, since no single
# call takes a path longer than the system's limit.
chain_to() {
    local path=$1 length=$2 name room
    steps=()
    while ((${#path} < length)); do
        room=$((length - ${#path} - 1))
        ((room > 200)) && room=200
        # A one-character directory cannot end a chain exactly; leave two.
        ((length - ${#path} - 1 - room == 1)) && room=$((room - 2))
        name=$(printf "%${room}s" '' | tr ' ' d)
        steps+=("$name")
        path+=/$name
    done
    (cd "$1" && for name in "${steps[@]}"; do mkdir "$name" && cd "$name" || exit; done &&
        head -c 7 /dev/zero > f)
}

# volume_chain LENGTH LONGEST: adds to the volume description V a chain of
# directories below C:\CHAIN whose deepest one has a path of exactly LENGTH
# characters, in names of at most LONGEST; sets P to that path.
volume_chain() {
    local length=$1 longest=$2 room
    P='C:\CHAIN'
    echo "dir 0x10 $P" >> "$V"
    while ((${#P} < length)); do
        room=$((length - ${#P} - 1))
        ((room > longest)) && room=$longest
        # Leave no single character: a name needs it and its backslash.
        ((length - ${#P} - 1 - room == 1)) && room=$((room - 1))
        P+=\\$(printf "%${room}s" '' | tr ' ' D)
        echo "dir 0x10 $P" >> "$V"
    done
}

# grouped NUMBER: NUMBER with a comma between groups of three digits.
grouped() {
    local digits=$1 text=
    while ((${#digits} > 3)); do
        text=,${digits: -3}$text
        digits=${digits:0:${#digits}-3}
    done
    echo "$digits$text"
}

# many_volume COUNT FILES: a volume whose start directory C:\MANY holds
# nothing but COUNT subdirectories D1, D2, ..., each with FILES files of
# 4 GiB - 1 bytes.
many_volume() {
    awk -v count="$1" -v files="$2" 'BEGIN {
        print "cd C:\\MANY"
        for (d = 1; d <= count; d++)
            for (f = 1; f <= files; f++)
                printf "file 0x20 4294967295 C:\\MANY\\D%d\\F%d\n", d, f
    }'
}

# many_report COUNT FILES: the report of many_volume COUNT FILES.
many_report() {
    local figure share i
    figure=$(grouped $(($2 * 4294967295)))
    share=$(awk -v count="$1" 'BEGIN { printf "%5.2f", 100 / count }')
    echo "$header"
    printf '%-12s%23s    0.00%%\n' 'C:\MANY' 0
    for ((i = 1; i <= $1; i++)); do printf ' %-12s %21s   %s%%\n' "D$i" "$figure" "$share"; done
    echo '                        -----------'
    printf 'TOTAL: %28s\n' "$(grouped $(($1 * $2 * 4294967295)))"
}

# The example volume of the DOS and OS/2 builds, after the manual page's:
# C:\WORK with files of 1,234 bytes, and subdirectories with nested trees,
# an empty one, a twelve-character name and a long name, which DOS knows by
# its 8.3 alias.
example_volume='cd C:\WORK
file 0x20 1000 C:\WORK\README.TXT
file 0x02 234 C:\WORK\HIDDEN.SYS
dir 0x10 C:\WORK\SRC
file 0x20 50000 C:\WORK\SRC\MAIN.C
dir 0x10 C:\WORK\SRC\LIB
file 0x21 6789 C:\WORK\SRC\LIB\UTIL.C
dir 0x10 C:\WORK\DOCS
dir 0x10 C:\WORK\PROJECTS.OLD
file 0x20 1048576 C:\WORK\PROJECTS.OLD\ARCHIVE.ZIP
dir 0x10 C:\WORK\Long Directory Name
file 0x20 4096 C:\WORK\Long Directory Name\notes.txt'

# example_report LONG_DIR_ROW: the example volume's report, given the row of
# its long-named directory, whose form the build decides.
example_report() {
    cat <<EOF
$header
C:\\WORK                       1,234    0.11%
 SRC                         56,789    5.11%
 DOCS                             0    0.00%
 PROJECTS.OLD             1,048,576   94.41%
$1
                        -----------
TOTAL:                    1,110,695
EOF
}

# A start directory with no bytes below it: an empty file, an empty
# directory and a hidden one, whose bytes do not count.
empty_volume='cd C:\WORK
file 0x20 0 C:\WORK\EMPTY.TXT
dir 0x10 C:\WORK\EMPTY
dir 0x12 C:\WORK\HIDDEN
file 0x20 10 C:\WORK\HIDDEN\F'

# attribute_volume ATTRIB: a directory D of attribute ATTRIB at the top and
# inside the walk of OUTER. Walked, it adds its 100 or 1,000 bytes, and the
# report is $walked; passed over at the top, it has no row, and inside a
# walk it counts as one entry of size 0 (or, with the volume-label bit, is
# not delivered at all): $passed_over. The start
# directory's total never takes a directory.
attribute_volume() {
    cat <<EOF
cd C:\\WORK
file 0x20 1 C:\\WORK\\TOP.TXT
dir $1 C:\\WORK\\D
file 0x20 100 C:\\WORK\\D\\IN.TXT
dir 0x10 C:\\WORK\\OUTER
file 0x20 10 C:\\WORK\\OUTER\\F.TXT
dir $1 C:\\WORK\\OUTER\\D
file 0x20 1000 C:\\WORK\\OUTER\\D\\IN.TXT
EOF
}
walked="$header
C:\\WORK                           1    0.09%
 D                              100    9.00%
 OUTER                        1,010   90.91%
                        -----------
TOTAL:                        1,111"
passed_over="$header
C:\\WORK                           1    9.09%
 OUTER                           10   90.91%
                        -----------
TOTAL:                           11"

# Files of every attribute, all of them counted (63 bytes in C:\WORK and
# 1,920 in its subdirectory) but those with the volume-label bit, which no
# search of the walk delivers.
file_attributes_volume='cd C:\WORK
file 0x00 1 C:\WORK\PLAIN
file 0x01 2 C:\WORK\READONLY
file 0x02 4 C:\WORK\HIDDEN
file 0x04 8 C:\WORK\SYSTEM
file 0x20 16 C:\WORK\ARCHIVE
file 0x27 32 C:\WORK\ALL
file 0x01 128 C:\WORK\SUB\READONLY
file 0x02 256 C:\WORK\SUB\HIDDEN
file 0x04 512 C:\WORK\SUB\SYSTEM
file 0x07 1024 C:\WORK\SUB\ALL
file 0x08 2048 C:\WORK\LABEL
file 0x28 4096 C:\WORK\SUB\LABEL'

# Every file has a size of its own power of two, so the total shows which
# were counted: a parent's search must go on after each subdirectory, several
# levels deep, exactly where it stood.
nested_volume='cd C:\WORK
file 0x20 512 C:\WORK\FIRST
file 0x20 1 C:\WORK\TOP\A1
file 0x20 2 C:\WORK\TOP\L1\B1
file 0x20 4 C:\WORK\TOP\L1\L2\C1
file 0x20 8 C:\WORK\TOP\L1\L2\L3\D1
file 0x20 16 C:\WORK\TOP\L1\L2\C2
dir 0x10 C:\WORK\TOP\L1\L2\EMPTY
file 0x20 32 C:\WORK\TOP\L1\L2\C3
file 0x20 64 C:\WORK\TOP\L1\B2
file 0x20 128 C:\WORK\TOP\A2
file 0x20 256 C:\WORK\NEXT\N1'
nested_report="$header
C:\\WORK                         512   50.05%
 TOP                            255   24.93%
 NEXT                           256   25.02%
                        -----------
TOTAL:                        1,023"

# The start row at the root of a drive.
root_volume='cd C:\
file 0x20 5 C:\CONFIG.SYS
file 0x20 7 C:\SRC\MAIN.C'
root_report="$header
C:\\                               5   41.67%
 SRC                              7   58.33%
                        -----------
TOTAL:                           12"

# Fixtures that every build is run on. Each makes a fresh tree in T.

# Sums past 32 bits, from sparse files; sets row to the subdirectories' lines.
past_4gib_tree() {
    new_tree
    mkdir "$T/five" "$T/three"
    truncate -s 5G "$T/five/f"
    truncate -s 3G "$T/three/g"
    truncate -s 2147483649 "$T/two"
    declare -gA row=(
        [five]=' five                 5,368,709,120   50.00%'
        [three]=' three                3,221,225,472   30.00%'
    )
}

# A subdirectory that nobody but root may enter, beside one that may be.
locked_top_tree() {
    new_tree
    mkdir -p "$T/ok" "$T/locked"
    head -c 10 /dev/zero > "$T/ok/f"
    head -c 10 /dev/zero > "$T/locked/f"
    chmod 000 "$T/locked"
}

# The same, two levels down.
locked_deeper_tree() {
    new_tree
    mkdir -p "$T/a/b/locked" "$T/z"
    head -c 10 /dev/zero > "$T/a/f"
    head -c 10 /dev/zero > "$T/z/f"
    chmod 000 "$T/a/b/locked"
}

# A directory that may be read but not searched, two levels down.
readable_only_tree() {
    new_tree
    mkdir -p "$T/a/readable"
    head -c 10 /dev/zero > "$T/a/readable/f"
    chmod 444 "$T/a/readable"
}

# permission_cases WAY PREFIX...: the directories a user may not enter or
# read, the program run as that user behind PREFIX. Standard error names
# each, and why.
permission_cases() {
    local way=$1 tree
    shift
    local -A cannot_enter_cases=(
        [locked_top_tree]="subdirectory that cannot be entered"
        [locked_deeper_tree]="deeper directory that cannot be entered"
        [readable_only_tree]="directory that can be read but not searched"
    ) cannot_enter_paths=(
        [locked_top_tree]=locked
        [locked_deeper_tree]=a/b/locked
        [readable_only_tree]=a/readable
    )
    for tree in locked_top_tree locked_deeper_tree readable_only_tree; do
        $tree
        expect "${cannot_enter_cases[$tree]}$way" 3 \
            "kelvo: cannot enter ${cannot_enter_paths[$tree]}: Permission denied"$'\n' -- \
            "$@" "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")
    done

    # A directory that can be entered but not read adds nothing, like an empty one.
    new_tree
    mkdir -p "$T/unreadable"
    head -c 10 /dev/zero > "$T/unreadable/f"
    head -c 3 /dev/zero > "$T/f"
    chmod 111 "$T/unreadable"
    expect "directory that cannot be read$way" 0 $'kelvo: cannot read unreadable: Permission denied\n' -- \
        "$@" "${as_user[@]}" "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  3   100.00%
 unreadable                       0    0.00%
                        -----------
TOTAL:                            3
EOF
}

# report_in_search_order START_ROW TOTAL_LINE: the whole report expected of
# T, given the start row as printed, the array row holding each
# subdirectory's line by name, and the TOTAL line as printed.
report_in_search_order() {
    local dir
    echo "$header"
    echo "$1"
    while IFS= read -r dir; do echo "${row[$dir]}"; done < <(dirs_in_search_order)
    echo '                        -----------'
    echo "$2"
}

# binary_tree DIR DEPTH: directories a and b in DIR, and in each of them,
# DEPTH levels deep, with a file of one byte at each of the 2^DEPTH leaves.
binary_tree() {
    python3 - "$1" "$2" <<'END'
import os, sys
def make(path, depth):
    if depth == 0:
        with open(os.path.join(path, "f"), "wb") as f:
            f.write(b"x")
        return
    for name in "ab":
        os.mkdir(os.path.join(path, name))
        make(os.path.join(path, name), depth - 1)
make(sys.argv[1], int(sys.argv[2]))
END
}

# expect NAME STATUS [STDERR] -- COMMAND...: runs COMMAND in T and compares
# its standard output with this function's standard input. Where the suite
# runs once for both walks (KELVO_BOTH, which ctest sets), the case runs
# again on the same tree with $sequential in place of $KELVO.
expect() {
    local name=$1 want_status=$2 want_err= program arg
    shift 2
    if [[ $1 != -- ]]; then want_err=$1; shift; fi
    shift
    cat > "$scratch/want.out"
    printf %s "$want_err" > "$scratch/want.err"
    local programs=("$KELVO")
    [[ -n ${KELVO_BOTH-} && $sequential != "$KELVO" ]] && programs+=("$sequential")
    for program in "${programs[@]}"; do
        local command=()
        for arg; do
            [[ $arg == "$KELVO" ]] && arg=$program
            command+=("$arg")
        done
        [[ $program != "$KELVO" ]] && name+=" (${program##*/})"
        compare_run "$name" "$want_status" "${command[@]}"
    done
}

# compare_run NAME STATUS COMMAND...: a run of expect, against the output
# and standard error it keeps in the scratch directory.
compare_run() {
    local name=$1 want_status=$2 status=0
    shift 2
    (cd "$T" && exec "$@") > "$scratch/out" 2> "$scratch/err" < /dev/null || status=$?
    if [[ $status == "$want_status" ]] && cmp -s "$scratch/want.out" "$scratch/out" &&
        cmp -s "$scratch/want.err" "$scratch/err"; then
        passed=$((passed + 1))
        return
    fi
    failed=$((failed + 1))
    echo "FAIL: $name: status $status, expected $want_status"
    diff -u --label expected --label actual "$scratch/want.out" "$scratch/out" | cat -A
    diff -u --label 'expected stderr' --label 'actual stderr' "$scratch/want.err" "$scratch/err" | cat -A
}

# FUSE file systems of the tests' own, each mounted in the foreground and
# kept by its mount point with its process and the file its output goes to;
# unmounted at exit before the scratch directory is removed.
declare -A fuse_pid=() fuse_log=()

# Ends the suite as skipped where a FUSE file system cannot be mounted here.
require_fuse() {
    local reason=
    if [[ ! -c /dev/fuse ]]; then
        reason="there is no /dev/fuse"
    elif ! command -v fusermount3 > /dev/null; then
        reason="fusermount3 is not installed (fuse3)"
    elif ! command -v mountpoint > /dev/null; then
        reason="mountpoint is not installed (util-linux)"
    fi
    if [[ -n $reason ]]; then
        echo "SKIP: FUSE: $reason"
        exit 77
    fi
}

# mount_fuse DIR COMMAND...: runs COMMAND, a FUSE file system that mounts
# itself at DIR in the foreground, and returns once it has; call it from the
# suite's own shell, not a subshell. One that could not mount (status 1)
# ends the suite as skipped with its message; one that was given wrong
# arguments (any other status) fails the suite.
mount_fuse() {
    local dir=$1 log status
    shift
    require_fuse
    mkdir -p "$dir"
    log=$(mktemp "$scratch/fuse.XXXXXX")
    "$@" > "$log" 2>&1 &
    fuse_pid[$dir]=$! fuse_log[$dir]=$log
    until mountpoint -q "$dir"; do
        if ! kill -0 "${fuse_pid[$dir]}" 2> /dev/null; then
            status=0
            wait "${fuse_pid[$dir]}" || status=$?
            unset "fuse_pid[$dir]"
            ((status == 1)) && { echo "SKIP: FUSE: ${1##*/} cannot mount: $(cat "$log")"; exit 77; }
            echo "FAIL: ${1##*/} ended with status $status before it mounted: $(cat "$log")"
            exit 1
        fi
        sleep 0.05
    done
}

# unmount_fuse DIR: unmounts the file system at DIR and waits for it to
# end; fails unless both went cleanly.
unmount_fuse() {
    local pid=${fuse_pid[$1]}
    unset "fuse_pid[$1]"
    fusermount3 -u "$1" && wait "$pid"
}

# end_fuse DIR: ends the file system at DIR at once, so that a request it
# left unanswered fails and whoever waits on it goes on, and unmounts it.
end_fuse() {
    local pid=${fuse_pid[$1]}
    unset "fuse_pid[$1]"
    kill "$pid"
    wait "$pid" 2> /dev/null || true
    if mountpoint -q "$1"; then
        fusermount3 -u "$1" 2> /dev/null || fusermount3 -uz "$1"
    fi
}

unmount_all_fuse() {
    local dir
    for dir in "${!fuse_pid[@]}"; do
        unmount_fuse "$dir" 2> /dev/null || fusermount3 -uz "$dir" 2> /dev/null
    done
}

# mount_treefs TREEFS DIR [OPTION...]: mounts at DIR, with the treefs at
# TREEFS (tests/fuse/treefs.cpp; "missing" where it was not built), the tree
# that standard input describes, with libfuse's options (-o allow_other for
# runs as another user). Ends the suite as skipped where treefs was not
# built or FUSE cannot be used.
mount_treefs() {
    local treefs=$1 dir=$2 description
    shift 2
    if [[ $treefs == missing ]]; then
        echo "SKIP: FUSE: treefs was not built (libfuse3-dev and pkg-config were not found)"
        exit 77
    fi
    description=$(mktemp "$scratch/tree.XXXXXX")
    cat > "$description"
    mount_fuse "$dir" "$treefs" "$description" "$dir" -f "$@"
}

# holds NAME COMMAND...: a case that passes where COMMAND succeeds.
holds() {
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: $name"
    fi
}

skip() {
    skipped=$((skipped + 1))
    echo "SKIP: $1"
}

finish() {
    echo "$passed passed, $failed failed, $skipped skipped"
    ((failed == 0))
}
