# How a run ends when it cannot go on: a directory it may not enter, a path
# too long to form.
source "$(dirname "$0")/lib.sh" "$@"

permission_cases ""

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
