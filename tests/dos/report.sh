# KELVO.EXE under DOSBox: the report, the help screen and the empty result,
# nested searches, the row forms of 8.3 names and start directories, a
# start at the root and totals past 4 GiB.
source "$(dirname "$0")/lib.sh" "$@"

new_volume <<< "$example_volume"
dos_case "the example table" 0 -- < <(example_report ' LONGDI~1                     4,096    0.37%')
dos_case "any argument shows the help screen" 0 -- /? <<< "$help_screen"
dos_case "two arguments show it too" 0 -- A B <<< "$help_screen"

new_volume <<< "$empty_volume"
dos_case "no bytes to report" 4 -- <<'EOF'

 No Disk Usage under: C:\WORK
EOF

new_volume <<< "$nested_volume"
dos_case "nested searches resume where they stood" 0 -- <<< "$nested_report"

# A name of eight and three characters takes the twelve of a short row; a
# start directory of twelve characters does too, and one of thirteen stands
# on a line of its own.
new_volume <<'EOF'
cd C:\WORK\ABCD
file 0x20 5 C:\WORK\ABCD\ABCDEFGH.IJK\F
EOF
dos_case "an 8.3 name and a start directory of 12 characters" 0 -- <<EOF
$header
C:\\WORK\\ABCD                      0    0.00%
 ABCDEFGH.IJK                     5   100.00%
                        -----------
TOTAL:                            5
EOF

new_volume <<'EOF'
cd C:\WORK\ABCDE
file 0x20 1 C:\WORK\ABCDE\FILE
file 0x20 3 C:\WORK\ABCDE\SUB\FILE
EOF
dos_case "a start directory of 13 characters" 0 -- <<EOF
$header
 C:\\WORK\\ABCDE
                                  1   25.00%
 SUB                              3   75.00%
                        -----------
TOTAL:                            4
EOF

new_volume <<< "$root_volume"
dos_case "start at the root" 0 -- <<< "$root_report"

# A FAT entry records up to 4 GiB - 1; three of them pass 2^33.
new_volume <<'EOF'
cd C:\WORK
file 0x20 4294967295 C:\WORK\TOP.DAT
file 0x20 4294967295 C:\WORK\ONE\A.DAT
file 0x20 4294967295 C:\WORK\TWO\A.DAT
file 0x20 1 C:\WORK\TWO\B.DAT
EOF
dos_case "totals past 4 GiB" 0 -- <<EOF
$header
C:\\WORK               4,294,967,295   33.33%
 ONE                  4,294,967,295   33.33%
 TWO                  4,294,967,296   33.33%
                        -----------
TOTAL:               12,884,901,886
EOF

run_cases
finish
