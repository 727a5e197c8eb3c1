# A directory kelvo.exe cannot enter ends the run with status 3, at the top
# and deeper in a walk; standard error names it and why.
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
expect "subdirectory that cannot be entered" 3 $'kelvo: cannot enter locked: Permission denied\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

locked_deeper_tree
expect "deeper directory that cannot be entered" 3 $'kelvo: cannot enter a\\b\\locked: Permission denied\r\n' -- \
    "${as_user[@]}" "${kelvo_exe[@]}" < <(printf %s "$cannot_enter")

# Wine, whose permissions are the Linux bits, opens a directory for reading
# to enter it: one that may be searched but not read (0311) cannot be
# entered there, and the run ends as for 0000, where the Linux build notes
# it and goes on. One that may be read but not searched (0444) is entered
# and its search refused: a note, where the Linux build cannot enter it.
new_tree
mkdir -p "$T/a/unreadable"
head -c 10 /dev/zero > "$T/a/unreadable/f"
chmod 311 "$T/a/unreadable"
expect "directory that can be searched but not read" 3 \
    $'kelvo: cannot enter a\\unreadable: Permission denied\r\n' -- "${as_user[@]}" "${kelvo_exe[@]}" \
    < <(printf %s "$cannot_enter")

new_tree
mkdir -p "$T/a/readable"
head -c 10 /dev/zero > "$T/a/readable/f"
head -c 3 /dev/zero > "$T/a/f"
chmod 444 "$T/a/readable"
crlf > "$scratch/readable.want" <<EOF
$header
 $(win_path "$T")
                                  0    0.00%
 a                                3   100.00%
                        -----------
TOTAL:                            3
EOF
expect "directory that can be read but not searched" 0 \
    "kelvo: cannot read a\\readable: Permission denied"$'\r\n' -- "${as_user[@]}" "${kelvo_exe[@]}" \
    < "$scratch/readable.want"

finish
