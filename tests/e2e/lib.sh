# Shared by the end-to-end suites: fresh trees, a run of the program, and a
# byte-for-byte comparison of its standard output, standard error and status.
# Usage from a suite: source lib.sh "$@"; then cases; then finish.

set -u
KELVO=$(realpath "$1")
# The real path: the program reports the directory as the system gives it.
scratch=$(realpath "$(mktemp -d "${TMPDIR:-/tmp}/kelvo-e2e.XXXXXX")")
chmod 755 "$scratch"
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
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

# Root enters every directory, so a case that needs a permission failure
# runs the program as an unprivileged user where the test runs as root.
as_user=()
if ((EUID == 0)); then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi

# A command prefix that runs a command on one CPU, where a build that walks
# in threads on more CPUs walks one directory at a time.
one_cpu=(bash "$(dirname "$(realpath "${BASH_SOURCE[0]}")")/one_cpu.sh")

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

# expect NAME STATUS [STDERR] -- COMMAND...: runs COMMAND in T and compares
# its standard output with this function's standard input.
expect() {
    local name=$1 want_status=$2 want_err= status=0
    shift 2
    if [[ $1 != -- ]]; then want_err=$1; shift; fi
    shift
    cat > "$scratch/want.out"
    printf %s "$want_err" > "$scratch/want.err"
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

skip() {
    skipped=$((skipped + 1))
    echo "SKIP: $1"
}

finish() {
    echo "$passed passed, $failed failed, $skipped skipped"
    ((failed == 0))
}
