# KELVO.EXE under DOSBox with many rows: start directories of 1,000 and of
# 2,000 subdirectories on FAT16 images, a file in every tenth. Output,
# error output and status must be those of kelvo-dos, the stand-in build,
# byte for byte, and that build must print the table.
# Arguments: KELVO.EXE RUNERR.EXE DOSBOX KELVO-DOS.
source "$(dirname "$0")/lib.sh" "$@"
standin=${4-}
if [[ -z $standin ]]; then
    echo "SKIP: no stand-in build to compare with (this DOS build was made on its own)"
    exit 77
fi

# rows_volume COUNT: C:\ROWS with a file of its own and COUNT subdirectories,
# every tenth holding a file past 64 KiB (written into its entry alone).
rows_volume() {
    awk -v count="$1" 'BEGIN {
        print "cd C:\\ROWS"
        print "file 0x20 1000 C:\\ROWS\\README.TXT"
        for (d = 1; d <= count; d++) {
            printf "dir 0x10 C:\\ROWS\\D%d\n", d
            if (d % 10 == 0)
                printf "file 0x20 %d C:\\ROWS\\D%d\\F\n", d * 65537, d
        }
    }'
}

for count in 1000 2000; do
    new_volume < <(rows_volume "$count")
    if ! "$standin" "$V" > "$scratch/want" 2> "$scratch/want-err"; then
        echo "FAIL: $count subdirectories: the stand-in build printed no table"
        failed=$((failed + 1))
        continue
    fi
    dos_case_exact "$count subdirectories" 0 "" "$scratch/want"
done

run_cases
finish
