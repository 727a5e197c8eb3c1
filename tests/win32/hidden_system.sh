# Hidden and system bits, which Wine keeps in the user.DOSATTRIB extended
# attribute (set with setfattr), and read-only, which follows the write
# bits: hidden and system directories are neither listed nor walked, and
# every file counts.
source "$(dirname "$0")/lib.sh" "$@"

if ! can_set_dos_attributes; then
    echo "SKIP: setfattr cannot set user.DOSATTRIB here (the file system keeps no user attributes)"
    exit 77
fi

# A hidden, a system, a hidden-and-system and a read-only subdirectory at the
# top and inside a walk, with hidden and system files beside them. Only the
# plain and the read-only directories are walked; the files are all counted.
new_tree
mkdir -p "$T"/{plain,hidden,system,both,read-only} "$T/plain"/{hidden,system,read-only}
for dir in "$T" "$T/plain"; do
    head -c 1 /dev/zero > "$dir/hidden/f"
    head -c 2 /dev/zero > "$dir/system/f"
    head -c 4 /dev/zero > "$dir/read-only/f"
    dos_attributes 0x2 "$dir/hidden"
    dos_attributes 0x4 "$dir/system"
done
head -c 8 /dev/zero > "$T/both/f"
dos_attributes 0x6 "$T/both"
head -c 16 /dev/zero > "$T/hidden-file"
head -c 32 /dev/zero > "$T/system-file"
head -c 64 /dev/zero > "$T/plain/hidden-file"
head -c 128 /dev/zero > "$T/plain/system-file"
dos_attributes 0x2 "$T/hidden-file" "$T/plain/hidden-file"
dos_attributes 0x4 "$T/system-file" "$T/plain/system-file"
chmod a-w "$T/read-only" "$T/plain/read-only"
crlf > "$scratch/attributes.want" <<EOF
$header
 $(win_path "$T")
                                 48   19.35%
 plain                          196   79.03%
 read-only                        4    1.61%
                        -----------
TOTAL:                          248
EOF
expect "hidden, system and read-only entries" 0 -- "${kelvo_exe[@]}" < "$scratch/attributes.want"

finish
