# A directory kelvo.exe cannot enter ends the run with status 3, at the top
# and deeper in a walk; standard error names it (Windows tells no reason
# the program passes on yet).
source "$(dirname "$0")/lib.sh" "$@"

# Root enters every directory, so as root the program runs as an
# unprivileged user. Wine refuses a prefix its user does not own, so that
# user gets a prefix and a server of its own, and a copy of the program and
# trees where it can reach them.
as_user=()
if ((EUID == 0)); then
    user_run=$(mktemp -d /tmp/kelvo-wine-user.XXXXXX)
    trap 'as_user wineserver -k 2>/dev/null; chmod -R u+rwx "$scratch" "$user_run"; rm -rf "$scratch" "$user_run"' EXIT
    chmod 755 "$user_run"
    mkdir "$user_run"/{prefix,tmp,home}
    chown 65534:65534 "$user_run"/{prefix,tmp,home}
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups
        env WINEPREFIX="$user_run/prefix" TMPDIR="$user_run/tmp" HOME="$user_run/home")
    rmdir "$scratch"
    scratch=$user_run/tmp
    cp "$KELVO" "$user_run/kelvo.exe"
    kelvo_exe=("${wine[@]}" "$user_run/kelvo.exe")
    # As in wine_server.sh: the server must not hold the suite's output open.
    if ! "${as_user[@]}" wineserver -p < /dev/null > /dev/null 2>&1 ||
        ! "${as_user[@]}" wineboot -i < /dev/null > /dev/null 2>&1; then
        skip "directories that cannot be entered: no Wine prefix for an unprivileged user"
        finish
        exit 77
    fi
fi
as_user() { "${as_user[@]}" "$@"; }

locked_top_tree
expect "subdirectory that cannot be entered" 3 $'kelvo: cannot enter locked\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

locked_deeper_tree
expect "deeper directory that cannot be entered" 3 $'kelvo: cannot enter a\\b\\locked\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

finish
