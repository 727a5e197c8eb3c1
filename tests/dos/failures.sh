# KELVO.EXE under DOSBox: a start directory with more subdirectories than
# its heap holds, and standard output that cannot be written. (A full disk
# cannot be shown: DOSBox reports a write to it as a success.)
source "$(dirname "$0")/lib.sh" "$@"

# many_dirs COUNT: a volume whose start directory C:\MANY holds a file of
# one byte and COUNT empty subdirectories D1, D2, ...
many_dirs() {
    local i
    new_volume < <(
        printf '%s\n' 'cd C:\MANY' 'file 0x20 1 C:\MANY\F'
        for ((i = 1; i <= $1; i++)); do echo "dir 0x10 C:\\MANY\\D$i"; done
    )
}

# The heap holds some two and a half thousand rows of short names.
many_dirs 500
dos_case "500 subdirectories fit" 0 -- < <(
    echo "$header"
    echo 'C:\MANY                           1   100.00%'
    for ((i = 1; i <= 500; i++)); do printf ' %-12s  %20s    0.00%%\n' "D$i" 0; done
    echo '                        -----------'
    echo 'TOTAL:                            1'
)

many_dirs 3500
dos_case "3500 subdirectories do not" 1 $'kelvo: out of memory\r\n' -- < /dev/null

# The heap holds as many subdirectories as it has room for the blocks of
# their rows, between the linker script's dos_heap_start and dos_heap_end
# (read from kelvo.elf beside KELVO.EXE): blocks of 2,048 bytes, 16 of them
# a header, each row the 8 bytes of its total, its name and a zero byte, a
# row that does not fit in a block's room beginning the next. At that count
# the whole table prints; at one more the run ends before its first row,
# with the message and status 1. The figures have 17
# characters (a file of 4 GiB - 1 in each subdirectory) or 21 (more than
# 10^15 bytes in all: 232,831 such files at least).
elf=$(dirname "$1")/kelvo.elf
if ! command -v nm > /dev/null; then
    skip "the heap's boundary: nm (binutils) is not installed"
else
    heap_symbol() { echo $((16#$(nm "$elf" | awk -v name="$1" '$3 == name { print $1 }'))); }
    first=$((($(heap_symbol dos_heap_start) + 7) / 8 * 8))
    most=$(awk -v room=$(($(heap_symbol dos_heap_end) - first)) 'BEGIN {
        blocks = 0; used = 2032
        for (count = 1; ; count++) {
            size = 8 + length("D" count) + 1
            if (used + size > 2032) { blocks++; used = 0 }
            if (blocks * 2048 > room) { print count - 1; exit }
            used += size
        }
    }')
    for count in "$most" $((most + 1)); do
        for files in 1 $(((232831 + count - 1) / count)); do
            width=$((files == 1 ? 17 : 21))
            new_volume < <(many_volume "$count" "$files")
            if ((count == most)); then
                dos_case "$count subdirectories, the most the heap holds, figures of $width" 0 -- \
                    < <(many_report "$count" "$files")
            else
                dos_case "$count subdirectories, one more than the heap holds, figures of $width" 1 \
                    $'kelvo: out of memory\r\n' -- < /dev/null
            fi
        done
    done
fi

# DOSBox enters a directory whose path has 79 to 81 characters but refuses
# to search it (03h, path not found), and enters none deeper: a file there
# cannot be counted, so no total is right.
for length in 79 80 81 82; do
    new_volume <<< 'file 0x20 10 C:\TEN'
    volume_chain "$length" 8
    printf '%s\n' "file 0x20 1 $P\F" 'cd C:\' >> "$V"
    dos_case "a chain to a path of $length characters" 2 "ERROR in Process_Dirs" -- < /dev/null
done
new_volume <<< 'file 0x20 10 C:\TEN'
volume_chain 79 8
printf '%s\n' "file 0x20 1 $P\F" "cd $P" >> "$V"
dos_case "a start directory of 79 characters" 2 "ERROR in Process_Dirs" -- < /dev/null

# Standard output closed: every write to it fails, and neither the report
# nor the help screen nor the empty-result message arrives.
write_error=$'kelvo: write error: Bad file descriptor\r\n'
new_volume <<< "$example_volume"
dos_case "report to a closed standard output" 1 "$write_error" -- /1 < /dev/null
dos_case "help to a closed standard output" 1 "$write_error" -- /1 /? < /dev/null
new_volume <<'EOF'
cd C:\WORK
file 0x20 0 C:\WORK\EMPTY.TXT
EOF
dos_case "no bytes to report, to a closed standard output" 1 "$write_error" -- /1 < /dev/null

run_cases
finish
