# Shared by the Windows suites: the end-to-end helpers, with kelvo.exe run
# under Wine. Usage from a suite: source lib.sh "$@", where the arguments are
# kelvo.exe and the command that runs it (wine).
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh" "$1"
shift
wine=("$@")
kelvo_exe=("${wine[@]}" "$KELVO")
# The build that walks one directory at a time (e2e/lib.sh), under Wine.
sequential_exe=("${wine[@]}" "$sequential")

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

# Root enters every directory, so as root a case that needs a permission
# failure runs the program as an unprivileged user. Wine refuses a prefix its
# user does not own, so that user gets a prefix and a server of its own, and
# copies of kelvo_exe and sequential_exe and the scratch directory where it
# can reach them; as_user is the command prefix that runs a command so. Ends
# the suite as skipped where Wine cannot start for that user.
unprivileged_wine() {
    as_user=()
    ((EUID == 0)) || return 0
    user_run=$(mktemp -d /tmp/kelvo-wine-user.XXXXXX)
    trap 'as_user wineserver -k 2>/dev/null; unmount_all_fuse; chmod -R u+rwx "$scratch" "$user_run"; rm -rf "$scratch" "$user_run"' EXIT
    chmod 755 "$user_run"
    mkdir "$user_run"/{prefix,tmp,home}
    chown 65534:65534 "$user_run"/{prefix,tmp,home}
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups
        env WINEPREFIX="$user_run/prefix" TMPDIR="$user_run/tmp" HOME="$user_run/home")
    rmdir "$scratch"
    scratch=$user_run/tmp
    cp "$KELVO" "$user_run/kelvo.exe"
    cp "$sequential" "$user_run/kelvo-sequential.exe"
    kelvo_exe=("${wine[@]}" "$user_run/kelvo.exe")
    sequential_exe=("${wine[@]}" "$user_run/kelvo-sequential.exe")
    # As in wine_server.sh: the server must not hold the suite's output open.
    if ! "${as_user[@]}" wineserver -p < /dev/null > /dev/null 2>&1 ||
        ! "${as_user[@]}" wineboot -i < /dev/null > /dev/null 2>&1; then
        skip "${1}: no Wine prefix for an unprivileged user"
        finish
        exit 77
    fi
}
as_user() { "${as_user[@]}" "$@"; }
