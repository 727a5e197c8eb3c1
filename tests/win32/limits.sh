# kelvo.exe's path limit: 32,767 UTF-16 units, the most Windows takes, at
# any depth and whatever it takes in UTF-8. Under Wine a path must also fit
# in the 4,095 bytes Linux takes once Wine has made a Linux path of it: past
# that Wine fails the open, and the run ends as where a directory cannot be
# entered. The trees sit at the root of a drive of their own (K:, mapped in
# the run's Wine prefix).
source "$(dirname "$0")/lib.sh" "$@"

# K: for kelvo.exe, L: for kelvo-sequential.exe, whose suite may run at the
# same time in the same prefix.
letter=K
[[ $KELVO == "$sequential" ]] && letter=L
drive=$WINEPREFIX/dosdevices/${letter,}:
trap 'rm -f "$drive"; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

# Makes a fresh tree and the root of the drive of it.
new_drive_tree() {
    new_tree
    ln -sfn "$T" "$drive"
}

# chain_to LENGTH NAME: makes K:\c (or L:\c) and below it directories
# named NAME, or a shorter part of it to come out exactly, until the deepest
# has a path of LENGTH characters, and puts a 7-byte file in it. Each
# directory is made from the one above, so that no path given to Linux
# passes its 4,095 bytes.
chain_to() {
    local length=$1 name=$2 path=$letter':\c' part
    (
        cd "$T" && mkdir c && cd c || exit
        while ((${#path} < length)); do
            part=${name:0:length - ${#path} - 1}
            # One character left would have no room for its backslash.
            ((length - ${#path} - 1 - ${#part} == 1)) && part=${part:0:${#part} - 2}
            path+=\\$part
            mkdir "$part" && cd "$part" || exit
        done
        head -c 7 /dev/zero > f
    )
}

chain_report() {
    crlf <<EOF
$header
$letter:\\                               0    0.00%
 c                                7   100.00%
                        -----------
TOTAL:                            7
EOF
}

long=$(printf '%200s' '' | tr ' ' d)
new_drive_tree
chain_to 600 "$long"
expect "path of 600 characters" 0 -- "${kelvo_exe[@]}" < <(chain_report)

# 85 three-byte characters a level, the most Linux allows in a name: 600
# characters in all take 1,778 bytes of UTF-8.
new_drive_tree
chain_to 600 "$(printf '%85s' '' | sed 's/ /語/g')"
expect "CJK path of 600 characters" 0 -- "${kelvo_exe[@]}" < <(chain_report)

# 300 levels of one letter each. (Wine looks every name of a path up again
# for each call, so that a walk under it takes time growing with the cube of
# the depth: the 1,100 levels and more that pass the 1 MiB of stack a
# Windows program gets by default are out of its reach.)
new_drive_tree
chain_to 604 a
expect "300 levels deep" 0 -- "${kelvo_exe[@]}" < <(chain_report)

# A path of 4,300 characters passes what Linux takes, as Wine forms it from
# the prefix's dosdevices/k: (or l:) and the chain.
# Which directory that is depends on the prefix's path, so the note is held
# to its form.
new_drive_tree
chain_to 4300 "$long"
stops_past_linux_path() {
    local status=0
    (cd "$T" && exec "${kelvo_exe[@]}") > "$scratch/out" 2> "$scratch/err" || status=$?
    ((status == 3)) && [[ $(< "$scratch/out") == "$cannot_enter" ]] &&
        grep -qxE 'kelvo: cannot enter c(\\d+)+: Input/output error.' "$scratch/err" &&
        (($(wc -l < "$scratch/err") == 1))
}
holds "past the Linux path Wine forms" stops_past_linux_path

skip "a path past 32,767 units (status 2): under Wine no path gets that far"

# Names of 255 characters, the longest Windows and Linux allow, two deep.
new_drive_tree
name=$(printf '%255s' '' | tr ' ' n)
mkdir -p "$T/$name/$name"
head -c 4 /dev/zero > "$T/$name/$name/f"
head -c 4 /dev/zero > "$T/f"
crlf > "$scratch/long-name.want" <<EOF
$header
$letter:\\                               4   50.00%
 $name
                                  4   50.00%
                        -----------
TOTAL:                            8
EOF
expect "names of 255 characters" 0 -- "${kelvo_exe[@]}" < "$scratch/long-name.want"

finish
