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

cannot_enter="Couldn''t change dir!"
# The example of the manual page: C:\WORK with files of 1,234 bytes, and
# subdirectories with nested trees, an empty one, a twelve-character name
# and a long name, which DOS knows by its 8.3 alias.
example_volume='cd C:\WORK
file 0x20 1000 C:\WORK\README.TXT
file 0x02 234 C:\WORK\HIDDEN.SYS
dir 0x10 C:\WORK\SRC
file 0x20 50000 C:\WORK\SRC\MAIN.C
dir 0x10 C:\WORK\SRC\LIB
file 0x21 6789 C:\WORK\SRC\LIB\UTIL.C
dir 0x10 C:\WORK\DOCS
dir 0x10 C:\WORK\PROJECTS.OLD
file 0x20 1048576 C:\WORK\PROJECTS.OLD\ARCHIVE.ZIP
dir 0x10 C:\WORK\Long Directory Name
file 0x20 4096 C:\WORK\Long Directory Name\notes.txt'
if [[ $build == dos ]]; then
    long_dir_row=' LONGDI~1                     4,096    0.37%'
else
    long_dir_row=' Long Directory Name
                              4,096    0.37%'
fi
example_table="$header
C:\\WORK                       1,234    0.11%
 SRC                         56,789    5.11%
 DOCS                             0    0.00%
 PROJECTS.OLD             1,048,576   94.41%
$long_dir_row
                        -----------
TOTAL:                    1,110,695"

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

new_volume <<'EOF'
cd C:\WORK
file 0x20 0 C:\WORK\EMPTY.TXT
dir 0x10 C:\WORK\EMPTY
dir 0x12 C:\WORK\HIDDEN
file 0x20 10 C:\WORK\HIDDEN\F
EOF
expect_lines "no bytes to report" 4 -- "$KELVO" "$V" <<'EOF'

 No Disk Usage under: C:\WORK
EOF

# A directory D of each attribute, at the top and inside the walk of OUTER.
# Walked, it adds its 100 or 1,000 bytes; passed over at the top, it has no
# row, and inside a walk it counts as one entry of size 0. The start
# directory's total never takes a directory. Bits above the low eight do not
# count.
walked="$header
C:\\WORK                           1    0.09%
 D                              100    9.00%
 OUTER                        1,010   90.91%
                        -----------
TOTAL:                        1,111"
passed_over="$header
C:\\WORK                           1    9.09%
 OUTER                           10   90.91%
                        -----------
TOTAL:                           11"
while read -r attrib outcome; do
    new_volume <<EOF
cd C:\\WORK
file 0x20 1 C:\\WORK\\TOP.TXT
dir $attrib C:\\WORK\\D
file 0x20 100 C:\\WORK\\D\\IN.TXT
dir 0x10 C:\\WORK\\OUTER
file 0x20 10 C:\\WORK\\OUTER\\F.TXT
dir $attrib C:\\WORK\\OUTER\\D
file 0x20 1000 C:\\WORK\\OUTER\\D\\IN.TXT
EOF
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
0x4010 walked
0x8112 passed_over
EOF

new_volume <<'EOF'
cd C:\WORK
file 0x00 1 C:\WORK\PLAIN
file 0x01 2 C:\WORK\READONLY
file 0x02 4 C:\WORK\HIDDEN
file 0x04 8 C:\WORK\SYSTEM
file 0x20 16 C:\WORK\ARCHIVE
file 0x27 32 C:\WORK\ALL
file 0x8020 64 C:\WORK\HIGHBITS
file 0x01 128 C:\WORK\SUB\READONLY
file 0x02 256 C:\WORK\SUB\HIDDEN
file 0x04 512 C:\WORK\SUB\SYSTEM
file 0x07 1024 C:\WORK\SUB\ALL
EOF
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

# Every file has a size of its own power of two, so the total shows which
# were counted: a parent's search must go on after each subdirectory, several
# levels deep, exactly where it stood.
new_volume <<'EOF'
cd C:\WORK
file 0x20 512 C:\WORK\FIRST
file 0x20 1 C:\WORK\TOP\A1
file 0x20 2 C:\WORK\TOP\L1\B1
file 0x20 4 C:\WORK\TOP\L1\L2\C1
file 0x20 8 C:\WORK\TOP\L1\L2\L3\D1
file 0x20 16 C:\WORK\TOP\L1\L2\C2
dir 0x10 C:\WORK\TOP\L1\L2\EMPTY
file 0x20 32 C:\WORK\TOP\L1\L2\C3
file 0x20 64 C:\WORK\TOP\L1\B2
file 0x20 128 C:\WORK\TOP\A2
file 0x20 256 C:\WORK\NEXT\N1
EOF
expect_lines "nested searches resume where they stood" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\WORK                         512   50.05%
 TOP                            255   24.93%
 NEXT                           256   25.02%
                        -----------
TOTAL:                        1,023
EOF

# chain_to LENGTH: adds to the volume a chain of directories below C:\CHAIN
# whose deepest one has a path of exactly LENGTH characters, in names of at
# most the build's longest; sets P to that path.
chain_to() {
    local length=$1 room
    P='C:\CHAIN'
    echo "dir 0x10 $P" >> "$V"
    while ((${#P} < length)); do
        room=$((length - ${#P} - 1))
        ((room > longest_name)) && room=$longest_name
        # Leave no single character: a name needs it and its backslash.
        ((length - ${#P} - 1 - room == 1)) && room=$((room - 1))
        P+=\\$(printf "%${room}s" '' | tr ' ' D)
        echo "dir 0x10 $P" >> "$V"
    done
}

# A chain to the deepest path the build handles, and one a character
# deeper; then the same limit for a subdirectory of a long start directory.
new_volume < /dev/null
chain_to "$longest_path"
printf '%s\n' "file 0x20 7 $P\\F" 'cd C:\' >> "$V"
expect_lines "walk to a path of $longest_path characters" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\                               0    0.00%
 CHAIN                            7   100.00%
                        -----------
TOTAL:                            7
EOF

new_volume < /dev/null
chain_to $((longest_path + 1))
printf '%s\n' "file 0x20 7 $P\\F" 'cd C:\' >> "$V"
expect "walk to a path of $((longest_path + 1)) characters" 2 "ERROR in Process_Dirs" \
    -- "$KELVO" "$V" < /dev/null

new_volume < /dev/null
chain_to $((longest_path - 4))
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
chain_to $((longest_path - 4))
printf '%s\n' "file 0x20 7 $P\\ABCD\\F" "cd $P" >> "$V"
expect "listed subdirectory of $((longest_path + 1)) characters" 2 "ERROR in Process_Dirs" \
    -- "$KELVO" "$V" < /dev/null

# A start directory deeper than the longest path has no path to report.
new_volume < /dev/null
chain_to $((longest_path + 1))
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

# The start row at the root of a drive.
new_volume <<'EOF'
cd C:\
file 0x20 5 C:\CONFIG.SYS
file 0x20 7 C:\SRC\MAIN.C
EOF
expect_lines "start at the root" 0 -- "$KELVO" "$V" <<EOF
$header
C:\\                               5   41.67%
 SRC                              7   58.33%
                        -----------
TOTAL:                           12
EOF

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
