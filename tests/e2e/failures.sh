# How a run ends when it cannot go on: a directory it may not enter, a path
# too long to form.
source "$(dirname "$0")/lib.sh" "$@"

cannot_enter="Couldn''t change dir!"

locked_top_tree
expect "subdirectory that cannot be entered" 3 -- "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")

locked_deeper_tree
expect "deeper directory that cannot be entered" 3 -- "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")

# One that may be read but not searched cannot be entered either.
new_tree
mkdir -p "$T/a/readable"
head -c 10 /dev/zero > "$T/a/readable/f"
chmod 444 "$T/a/readable"
expect "directory that can be read but not searched" 3 -- "${as_user[@]}" "$KELVO" < <(printf %s "$cannot_enter")

# A directory that can be entered but not read adds nothing, like an empty one.
new_tree
mkdir -p "$T/unreadable"
head -c 10 /dev/zero > "$T/unreadable/f"
head -c 3 /dev/zero > "$T/f"
chmod 111 "$T/unreadable"
expect "directory that cannot be read" 0 -- "${as_user[@]}" "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  3   100.00%
 unreadable                       0    0.00%
                        -----------
TOTAL:                            3
EOF

# The longest path a run can form has 4095 bytes, one less than its buffer.
new_tree
mkdir "$T/chain"
chain_to "$T/chain" 4095
expect "path of 4095 bytes" 0 -- "$KELVO" <<EOF

Directory               Total Usage  % Usage
---------               -----------  -------
 $T
                                  0    0.00%
 chain                            7   100.00%
                        -----------
TOTAL:                            7
EOF

new_tree
mkdir "$T/chain"
chain_to "$T/chain" 4096
expect "path of 4096 bytes" 2 "ERROR in Process_Dirs" -- "$KELVO" < /dev/null

finish
