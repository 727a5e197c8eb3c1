# Shared by the Windows suites: the end-to-end helpers, with kelvo.exe run
# under Wine. Usage from a suite: source lib.sh "$@", where the arguments are
# kelvo.exe and the command that runs it (wine).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"
shift
wine=("$@")
kelvo_exe=("${wine[@]}" "$KELVO")

# The Windows form of the Linux path $1, as Wine shows it on drive Z:.
win_path() {
    printf 'Z:%s' "${1//\//\\}"
}

# Standard input with CR LF line ends, as a Windows program writes text.
crlf() {
    sed 's/$/\r/'
}

# Wine delivers a directory's entries sorted by name, case folded; ASCII
# folding is enough for the names these suites use.
dirs_in_search_order() {
    find "$T" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | LC_ALL=C sort -f
}

# Whether Wine's hidden and system bits can be set here: they live in an
# extended attribute, which needs a file system that keeps them.
can_set_dos_attributes() {
    local probe=$scratch/attribute-probe
    mkdir -p "$probe"
    setfattr -n user.DOSATTRIB -v '"0x2"' "$probe" 2> /dev/null
}

# dos_attributes VALUE PATH...: sets Wine's hidden (0x2) and system (0x4) bits.
dos_attributes() {
    local value=$1
    shift
    setfattr -n user.DOSATTRIB -v "\"$value\"" "$@"
}

# The process id of this run's Wine server: the process working in the
# directory Wine names after the prefix's device and inode.
wine_server_pid() {
    local id proc
    id=$(printf 'server-%x-%x' $(stat -c '%d %i' "$WINEPREFIX"))
    for proc in /proc/[0-9]*; do
        if [[ $(readlink "$proc/cwd" 2> /dev/null) == */"$id" ]]; then
            echo "${proc#/proc/}"
            return
        fi
    done
    return 1
}

# failing_opens DIR ERROR COMMAND...: runs COMMAND while the Wine server,
# which opens files for Windows programs, fails each open of the directory
# DIR with ERROR (EIO, EACCES) from the second on: strace attached to it
# injects the fault. The first open is the walk's entering the directory
# (for the start directory, the program's start), the second its search.
failing_opens() {
    local dir=$1 error=$2 server tracer
    shift 2
    server=$(wine_server_pid) || { echo "FAIL: no Wine server found for $WINEPREFIX"; return 1; }
    strace -p "$server" -o /dev/null -P "$WINEPREFIX/dosdevices/z:$dir/" -e trace=openat \
        -e inject=openat:error="$error":when=2+ 2> /dev/null &
    tracer=$!
    until grep -q "^TracerPid:[[:space:]]*$tracer\$" "/proc/$server/status"; do
        kill -0 "$tracer" 2> /dev/null || { echo "FAIL: strace could not attach to the Wine server"; return 1; }
        sleep 0.05
    done
    "$@"
    kill -INT "$tracer"
    wait "$tracer"
}
