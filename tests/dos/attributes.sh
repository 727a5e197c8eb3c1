# KELVO.EXE under DOSBox: the attribute bits as DOS keeps them on FAT. A
# directory is walked when its directory bit is set and it is neither hidden
# nor system; read-only and archive bits do not matter. Every file counts.
source "$(dirname "$0")/lib.sh" "$@"

# A directory of each attribute that FAT can hold (attribute_volume).
while read -r attrib outcome; do
    new_volume < <(attribute_volume "$attrib")
    dos_case "directory of attribute $attrib $outcome" 0 -- <<< "${!outcome}"
done <<'EOF'
0x10 walked
0x11 walked
0x30 walked
0x31 walked
0x12 passed_over
0x14 passed_over
0x16 passed_over
0x32 passed_over
0x33 passed_over
EOF

new_volume <<'EOF'
cd C:\WORK
file 0x00 1 C:\WORK\PLAIN
file 0x01 2 C:\WORK\READONLY
file 0x02 4 C:\WORK\HIDDEN
file 0x04 8 C:\WORK\SYSTEM
file 0x20 16 C:\WORK\ARCHIVE
file 0x27 32 C:\WORK\ALL
file 0x01 128 C:\WORK\SUB\READONLY
file 0x02 256 C:\WORK\SUB\HIDDEN
file 0x04 512 C:\WORK\SUB\SYSTEM
file 0x27 1024 C:\WORK\SUB\ALL
EOF
dos_case "hidden, system, read-only and archived files" 0 -- <<EOF
$header
C:\\WORK                          63    3.18%
 SUB                          1,920   96.82%
                        -----------
TOTAL:                        1,983
EOF

run_cases
finish
