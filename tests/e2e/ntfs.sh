# Names of 256 to 765 bytes, as NTFS gives them (255 UTF-16 units, up to
# three bytes of UTF-8 each), on a real NTFS volume: an image made with
# mkntfs, mounted through FUSE by ntfs-3g. Every name counts, and the report
# prints it whole.
# Usage: ntfs.sh KELVO MKNTFS NTFS_3G
source "$(dirname "$0")/lib.sh" "$@"
mkntfs=$2 ntfs_3g=$3

cjk=$(printf '日%.0s' {1..255})     # 765 bytes, the longest
accents=$(printf 'é%.0s' {1..128})  # 256 bytes
emoji=$(printf '😀%.0s' {1..127})   # 508 bytes, two units each
umlauts=$(printf 'ü%.0s' {1..200})  # 400 bytes

image=$scratch/ntfs.img
truncate -s 16M "$image"
"$mkntfs" -F -q -f "$image" > /dev/null 2>&1 || { echo "FAIL: mkntfs could not make $image"; exit 1; }
new_tree
mount_fuse "$T/m" "$ntfs_3g" -o no_detach "$image" "$T/m"
T=$T/m
mkdir -p "$T/$cjk/$cjk" "$T/$accents" "$T/$emoji" || { echo "FAIL: no long names on the volume"; exit 1; }
head -c 1000 /dev/zero > "$T/$cjk/f"
head -c 20 /dev/zero > "$T/$cjk/$cjk/$umlauts"
head -c 3 /dev/zero > "$T/$accents/$accents"
head -c 5 /dev/zero > "$T/$emoji/$emoji"
head -c 7 /dev/zero > "$T/$umlauts"

declare -A row=(
    [$cjk]=" $cjk
                              1,020   98.55%"
    [$accents]=" $accents
                                  3    0.29%"
    [$emoji]=" $emoji
                                  5    0.48%"
)
report_in_search_order " $T
                                  7    0.68%" 'TOTAL:                        1,035' > "$scratch/ntfs.want"
expect "names of 256 to 765 bytes on NTFS" 0 -- "$KELVO" < "$scratch/ntfs.want"

finish
