# The DOS build (kelvo-dos) and the OS/2 build (kelvo2) on volumes of the
# stand-in platform: the attribute rules, nested searches, the path limits, a
# directory that cannot be entered, the layout of drive-letter paths and the
# CR LF line ends of both systems. Run once for each build.
source "$(dirname "$0")/lib.sh" "$@"

case $(basename "$KELVO") in
kelvo-dos) build=dos longest_path=142 longest_name=8 ;;
kelvo2) build=os2 longest_path=258 longest_name=255 ;;
*) echo "not a DOS or OS/2 build: $KELVO"; exit 1 ;;
esac

# new_volume: a fresh tree holding the volume file V, read from standard
# input (the instructions are listed in standin/standin.hpp).
new_volume() {
    new_tree
    V=$T/volume
    cat > "$V"
}

# expect_lines NAME STATUS [STDERR] -- COMMAND...: like expect, with a
# carriage return before every line feed of the expected standard output.
expect_lines() {
    expect "$@" < <(sed 's/$/\r/')
}

if [[ $build == dos ]]; then
    long_dir_row=' LONGDI~1                     4,096    0.37%'
else
    long_dir_row=' Long Directory Name
                              4,096    0.37%'
fi
example_table=$(example_report "$long_dir_row")

new_volume <<< "$example_volume"
expect_lines "the example table" 0 -- "$KELVO" "$V" <<< "$example_table"

# DosFindFirst answers 275 when extended attributes did not fit, having
# delivered the entry: a success. DOS has no such answer.
if [[ $build == os2 ]]; then
    new_volume <<< "$example_volume"$'\nfind-first-answers 275'
    expect_lines "DosFindFirst answering 275" 0 -- "$KELVO" "$V" <<< "$example_table"
fi

new_volume <<< "$example_volume"
expect_lines "any argument shows the help screen" 0 -- "$KELVO" "$V" /? <<'EOF'
			**KELVO**  Disk usage by directory
				Bytes of file data in and below here
VERSION: 1.10
PURPOSE:
	KELVO.EXE will recursively determine the amount of disk space
	used by the current directory and below.  Each immediate
	sub directory will be listed, showing its name, total disk
	usage (in bytes), and the percentage of all files contained
	beneath (and including) the current directory.
TO USE:
	KELVO requires no parameters.
	Place KELVO.EXE in a directory in your PATH
EOF

new_volume <<< "$empty_volume"
expect_lines "no bytes to report" 4 -- "$KELVO" "$V" <<'EOF'

 No Disk Usage under: C:\WORK
EOF

# A directory of each attribute (attribute_volume); bits above the low eight
# do not count.
while read -r attrib outcome; do
    new_volume < <(attribute_volume "$attrib")
    expect_lines "directory of attribute $attrib $outcome" 0 -- "$KELVO" "$V" <<< "${!outcome}"
done <<'EOF'
0x10 walked
0x11 walked
0x30 walked
0x31 walked
0x12 passed_over
0x14 passed_over
0x16 passed_over
0x32 passed_over
0x18 passed_over
0x38 passed_over
0x4010 walked
0x8112 passed_over
EOF

# Files of every attribute, and one whose bits above the low eight are set.
new_volume <<< "$file_attributes_volume"$'\nfile 0x8020 64 C:\\WORK\\HIGHBITS'
expect_lines "hidden, system and read-only files" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\WORK                         127    6.20%
 SUB                          1,920   93.80%
                        -----------
TOTAL:                        2,047
EOF

# Sizes are the lengths the entries record, not the room they take, and
# use all 32 bits.
new_volume <<'EOF'
cd C:\WORK
file 0x20 1/4096 C:\WORK\ONE
file 0x20 2047 C:\WORK\ALMOST
file 0x20 16909060/16910336 C:\WORK\SUB\BYTES
file 0x20 4294967295/4294967295 C:\WORK\SUB\LARGEST
EOF
expect_lines "sizes, not allocations" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\WORK                       2,048    0.00%
 SUB                  4,311,876,355   100.00%
                        -----------
TOTAL:                4,311,878,403
EOF

new_volume <<< "$nested_volume"
expect_lines "nested searches resume where they stood" 0 -- "$KELVO" "$V" <<< "$nested_report"

# A chain to the deepest path the build handles, and one a character
# deeper; then the same limit for a subdirectory of a long start directory.
new_volume < /dev/null
volume_chain "$longest_path" "$longest_name"
printf '%s\n' "file 0x20 7 $P\\F" 'cd C:\' >> "$V"
expect_lines "walk to a path of $longest_path characters" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\                               0    0.00%
 CHAIN                            7   100.00%
                        -----------
TOTAL:                            7
EOF

new_volume < /dev/null
volume_chain $((longest_path + 1)) "$longest_name"
printf '%s\n' "file 0x20 7 $P\\F" 'cd C:\' >> "$V"
expect "walk to a path of $((longest_path + 1)) characters" 2 "ERROR in Process_Dirs" \
    -- "$KELVO" "$V" < /dev/null

new_volume < /dev/null
volume_chain $((longest_path - 4)) "$longest_name"
printf '%s\n' "file 0x20 7 $P\\ABC\\F" "cd $P" >> "$V"
expect_lines "listed subdirectory of $longest_path characters" 0 -- "$KELVO" "$V" <<EOF
$header
 $P
                                  0    0.00%
 ABC                              7   100.00%
                        -----------
TOTAL:                            7
EOF

new_volume < /dev/null
volume_chain $((longest_path - 4)) "$longest_name"
printf '%s\n' "file 0x20 7 $P\\ABCD\\F" "cd $P" >> "$V"
expect "listed subdirectory of $((longest_path + 1)) characters" 2 "ERROR in Process_Dirs" \
    -- "$KELVO" "$V" < /dev/null

# A start directory deeper than the longest path has no path to report.
new_volume < /dev/null
volume_chain $((longest_path + 1)) "$longest_name"
printf '%s\n' "file 0x20 7 $P\\F" "cd $P" >> "$V"
expect "start directory of $((longest_path + 1)) characters" 2 "ERROR in Process_Dirs" \
    -- "$KELVO" "$V" < /dev/null

# A directory that cannot be entered ends the run, also after others were
# walked, and no table is printed.
new_volume <<'EOF'
cd C:\WORK
file 0x20 10 C:\WORK\A\F
file 0x20 10 C:\WORK\B\F
locked C:\WORK\B
EOF
expect "subdirectory that cannot be entered" 3 -- "$KELVO" "$V" < <(printf %s "$cannot_enter")

new_volume <<'EOF'
cd C:\WORK
file 0x20 10 C:\WORK\A\SIBLING\F
file 0x20 10 C:\WORK\A\B\LOCKED\F
file 0x20 10 C:\WORK\Z\F
locked C:\WORK\A\B\LOCKED
EOF
expect "deeper directory that cannot be entered" 3 -- "$KELVO" "$V" < <(printf %s "$cannot_enter")

# A search that fails with "file not found" (2) or "no more files" (18)
# found an empty directory; one the system refuses (3: path not found, 5:
# access denied) leaves the directory's total unknown and ends the run, in
# a subdirectory as in the start directory. The codes are the same on DOS
# and OS/2.
refusal_volume='cd C:\WORK
file 0x20 10 C:\WORK\TEN
file 0x20 1 C:\WORK\SUB\DEEP\F'
while read -r code dir; do
    new_volume <<< "$refusal_volume"$'\n'"find-first-fails $code $dir"
    if ((code == 2 || code == 18)); then
        expect_lines "search failing with $code in $dir: empty" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\WORK                          10   100.00%
 SUB                              0    0.00%
                        -----------
TOTAL:                           10
EOF
    else
        expect "search failing with $code in $dir: refused" 2 "ERROR in Process_Dirs" \
            -- "$KELVO" "$V" < /dev/null
    fi
done <<'EOF'
2 C:\WORK\SUB\DEEP
18 C:\WORK\SUB\DEEP
3 C:\WORK\SUB\DEEP
5 C:\WORK\SUB\DEEP
3 C:\WORK
EOF

# Memory that runs out, cut by the volume's memory instruction to the least
# with which the table of 1,000 subdirectories prints, and one byte less:
# the whole table, or nothing on standard output, the message and status 1;
# with figures of 17 characters (a file of 4 GiB - 1 in each subdirectory)
# and of 21 (233 in each, more than 10^15 bytes in all). The least is found
# on the first volume; the second holds the same list.
out_of_memory=$'kelvo: out of memory\r\n'
with_memory() {
    { cat "$V"; echo "memory $1"; } > "$V.cut"
}
new_volume < <(many_volume 1000 1)
low=0 high=1048576
while ((high - low > 1)); do
    mid=$(((low + high) / 2))
    with_memory "$mid"
    if "$KELVO" "$V.cut" > /dev/null 2>&1; then high=$mid; else low=$mid; fi
done
for files in 1 233; do
    width=$((files == 1 ? 17 : 21))
    new_volume < <(many_volume 1000 "$files")
    with_memory "$high"
    expect_lines "memory for 1,000 subdirectories, figures of $width" 0 -- "$KELVO" "$V.cut" \
        < <(many_report 1000 "$files")
    with_memory $((high - 1))
    expect "a byte less memory, figures of $width" 1 "$out_of_memory" \
        -- "$KELVO" "$V.cut" < /dev/null
done

new_volume <<< "$root_volume"
expect_lines "start at the root" 0 -- "$KELVO" "$V" <<< "$root_report"

# Each drive has its current directory; the run starts on the current drive.
new_volume <<'EOF'
cd C:\WORK
file 0x20 9 C:\WORK\SRC\F
file 0x20 1 D:\DATA\F
file 0x20 2 D:\DATA\OLD\F
cd D:\DATA
EOF
expect_lines "start on drive D" 0 -- "$KELVO" "$V" <<EOF
$header
D:\\DATA                           1   33.33%
 OLD                              2   66.67%
                        -----------
TOTAL:                            3
EOF

# A name of 255 characters, the longest OS/2 has, fits below a root.
if [[ $build == os2 ]]; then
    name=$(printf '%255s' '' | tr ' ' n)
    new_volume <<< "cd C:\\
file 0x20 3 C:\\$name\\F"
    expect_lines "name of 255 characters" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\                               0    0.00%
 $name
                                  3   100.00%
                        -----------
TOTAL:                            3
EOF
fi

finish
