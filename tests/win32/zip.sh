# The zip as a user gets it: packed by cpack from this build
# ($KELVO_PACKAGE_CONFIG, with $CPACK), unpacked into a clean directory, and
# the kelvo.exe in it run under Wine on a small tree and with an argument.
# It holds kelvo.exe, the Windows text and the licence, nothing else.
source "$(dirname "$0")/lib.sh" "$@"
source_dir=$(realpath "$(dirname "$0")/../..")

packed=$scratch/packed unpacked=$scratch/unpacked
mkdir "$packed" "$unpacked"
if ! "$CPACK" --config "$KELVO_PACKAGE_CONFIG" -G ZIP -B "$packed" > "$scratch/cpack.log" 2>&1; then
    cat "$scratch/cpack.log"
    echo "FAIL: cpack could not build the zip"
    exit 1
fi
zip=$(echo "$packed"/kelvo-*-win64.zip)
(cd "$unpacked" && cmake -E tar xf "$zip")
top=$(basename "$zip" .zip)

T=$unpacked
expect "the zip's files" 0 -- sh -c "find . -type f | LC_ALL=C sort" <<EOF
./$top/LICENSE.txt
./$top/kelvo.exe
./$top/kelvo.txt
EOF
expect "kelvo.txt is the Windows text, with CR LF" 0 -- cat "$top/kelvo.txt" \
    < <(crlf < "$source_dir/packaging/windows.txt")

kelvo_exe=("${wine[@]}" "$unpacked/$top/kelvo.exe")
expect "help screen of the unpacked kelvo.exe" 0 -- "${kelvo_exe[@]}" help \
    < <(crlf <<< "$help_screen")

new_tree
mkdir "$T/sub" "$T/a rather long name"
head -c 100 /dev/zero > "$T/file"
head -c 300 /dev/zero > "$T/sub/f"
head -c 600 /dev/zero > "$T/a rather long name/f"
expect "report of the unpacked kelvo.exe" 0 -- "${kelvo_exe[@]}" < <(crlf <<EOF
$header
 $(win_path "$T")
                                100   10.00%
 a rather long name
                                600   60.00%
 sub                            300   30.00%
                        -----------
TOTAL:                        1,000
EOF
)

finish
