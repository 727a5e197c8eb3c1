# kelvo.exe's path limit: a directory path of 258 UTF-16 units, the longest
# Windows makes current, whatever it takes in UTF-8. The trees sit at the
# root of a drive of their own (K:, mapped in the run's Wine prefix), where
# the longest names and the deepest trees fit.
source "$(dirname "$0")/lib.sh" "$@"

drive=$WINEPREFIX/dosdevices/k:
trap 'rm -f "$drive"; chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT

# Makes a fresh tree and the root of drive K: of it.
new_drive_tree() {
    new_tree
    ln -sfn "$T" "$drive"
}

# chain_to LENGTH NAME: makes K:\c and below it directories named NAME, or a
# shorter part of it to come out exactly, until the deepest has a path of
# LENGTH characters, and puts a 7-byte file in it.
chain_to() {
    local length=$1 name=$2 dir=$T/c path='K:\c'
    while ((${#path} < length)); do
        local part=${name:0:length - ${#path} - 1}
        # One character left would have no room for its backslash.
        ((length - ${#path} - 1 - ${#part} == 1)) && part=${part:0:${#part} - 2}
        dir+=/$part
        path+=\\$part
    done
    mkdir -p "$dir"
    head -c 7 /dev/zero > "$dir/f"
}

chain_report() {
    crlf <<EOF
$header
K:\\                               0    0.00%
 c                                7   100.00%
                        -----------
TOTAL:                            7
EOF
}

long=$(printf '%200s' '' | tr ' ' d)
new_drive_tree
chain_to 258 "$long"
expect "path of 258 characters" 0 -- "${kelvo_exe[@]}" < <(chain_report)

new_drive_tree
chain_to 259 "$long"
expect "path of 259 characters" 2 "ERROR in Process_Dirs" -- "${kelvo_exe[@]}" < /dev/null

# 85 three-byte characters a level, the most Linux allows in a name: 258
# characters in all take 760 bytes of UTF-8.
new_drive_tree
chain_to 258 "$(printf '%85s' '' | sed 's/ /語/g')"
expect "CJK path of 258 characters" 0 -- "${kelvo_exe[@]}" < <(chain_report)

# The deepest tree the limit allows: 128 levels of one letter each below
# K:\. Its walk holds one search record per level on the stack.
new_drive_tree
chain_to 258 a
expect "128 levels deep" 0 -- "${kelvo_exe[@]}" < <(chain_report)

# A name of 255 characters, the longest Windows and Linux allow, fits only
# below a root: K:\ and the name are 258 characters.
new_drive_tree
name=$(printf '%255s' '' | tr ' ' n)
mkdir "$T/$name"
head -c 4 /dev/zero > "$T/$name/f"
head -c 4 /dev/zero > "$T/f"
crlf > "$scratch/long-name.want" <<EOF
$header
K:\\                               4   50.00%
 $name
                                  4   50.00%
                        -----------
TOTAL:                            8
EOF
expect "name of 255 characters" 0 -- "${kelvo_exe[@]}" < "$scratch/long-name.want"

finish
